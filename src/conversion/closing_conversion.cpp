/*
 * Converts one closing document into rows by calling the writers of the single tables in a fixed
 * order. The row key is filled first, because the writers put it into their rows, and the totals
 * are recalculated before anything is written from them. RunState carries what outlives the
 * closing, ClosingState what belongs to this one. If the run collects report facts, they are
 * gathered along the way; a null facts pointer switches that off. A closing without mandatory keys
 * yields no rows, and one without payment types only part of them.
 */
#include "closing_conversion.hpp"

#include <optional>
#include <string>

#include "conversion/cash_cross_check.hpp"
#include "conversion/closing_totals.hpp"
#include "conversion/master_data.hpp"
#include "conversion/receipts.hpp"
#include "conversion/report_facts.hpp"
#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/recalculation.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

// Replaces each "2.00" in the text, also inside a longer one: "2.00" becomes "2.0.0" and "2.001"
// becomes "2.0.01". The step of 5 is the length of the inserted text, so the search goes on behind
// it.
std::string normalised_taxonomy_version(const json::Value& version) {
    std::string text = plain_field(version);
    for (std::size_t pos = 0; (pos = text.find("2.00", pos)) != std::string::npos; pos += 5)
        text.replace(pos, 4, "2.0.0");
    return text;
}

// Z_ERSTELLUNG and Z_KASSE_ID of the closing; the register id also becomes the
// run's default terminal id. Without creation_date neither is read, and the
// key columns stay empty rather than repeating an earlier closing's values.
void read_closing_key(RunState& run, ClosingState& st, const fs::path& path) {
    const json::Value& head = st.closing.at("head");
    const json::Value* creation_date = head.find("creation_date");
    if (!creation_date || !head.contains("company")) return;
    st.key.erstellung = fix_string(*creation_date);
    st.plain_key.erstellung = plain(*creation_date);
    // A missing register id does not stop the closing. The creation date is already in both keys
    // by then, and since at_path runs first, a failure there leaves the id fields and the run's
    // default terminal id untouched.
    try {
        const json::Value& id = head.at_path({"company", "location", "cash_register", "id"});
        st.key.kasse_id = fix_string(id);
        st.plain_key.kasse_id = plain(id);
        run.default_pos_id = plain(id);
        run.closing_set_default_pos_id = true;
    } catch (const std::exception& e) {
        say(std::string("DEBUG: EXCEPTION: 1: ") + describe_closing_error(e, st.origin, &head));
        log::warning("WARNING:Z Kassen Id missing in Jsonfile:  " + path.string());
    }
}

// The report's record of a closing that was left out whole or in part.
void note_skipped_closing(ClosingFacts* facts, std::string reason) {
    if (facts) facts->skipped.push_back({"Abschluss", {}, {}, std::move(reason)});
}

}  // namespace

// Tests only that the keys are present, not what they hold. convert_closing depends on it for its
// later at() calls on these keys.
bool has_mandatory_keys(const json::Value& closing) {
    for (std::string_view key : MANDATORY_CLOSING_KEYS)
        if (!closing.contains(key)) return false;
    return true;
}

void convert_closing(RunState& run, json::Value& document, const fs::path& path) {
    json::Value& closing = document.at("cash_point_closing");
    if (run.facts) run.facts->file = path.string();
    if (!has_mandatory_keys(closing)) {
        log::warning("WARNING:cash_point_closing missing values: " + path.string());
        note_skipped_closing(run.facts, "Pflichtangaben des Kassenabschlusses fehlen, nichts konvertiert");
        return;
    }
    ClosingState st{closing, {}, {}, {}};
    st.origin = {&path, &document};
    st.facts = run.facts;
    const json::Value& number = closing.at("number");
    st.key.z_nr = fix_string(number);
    st.plain_key.z_nr = plain(number);
    st.taxonomy_version = normalised_taxonomy_version(closing.at("taxonomy_version"));
    if (st.facts) st.facts->z_nr = st.plain_key.z_nr;

    std::optional<ReportedTotals> reported;
    // Has to happen before the recalculation, which can replace totals in the statement;
    // afterwards the register's own figures would be gone. The snapshot exists exactly when
    // st.facts is set, which is why it may be dereferenced under the same condition below.
    if (st.facts) reported = snapshot_reported_totals(closing.at("cash_statement"));
    check_if_recalculation_of_business_case_and_full_amount_is_required(closing, closing.at("cash_statement"));
    if (st.facts) note_replaced_totals(*st.facts, *reported, closing.at("cash_statement"));

    read_closing_key(run, st, path);
    const MasterData master = gather_master_data(run, st);
    std::optional<ClosingFactsGatherer> facts_of_receipts;
    if (st.facts) facts_of_receipts.emplace(*st.facts, closing);

    write_business_cases(run, st);
    write_cash_per_currency(run, st);
    // Business cases and cash per currency are already written at this point and stay in the set.
    // Payment rows, transactions and master data are left out, while the report still gets all
    // receipts in one go through add_all instead of one by one.
    if (!closing.at_path({"cash_statement", "payment"}).contains("payment_types")) {
        log::info("INFO: No key zahlart in cash_statement['payment']['payment_types'], skipped...");
        note_skipped_closing(st.facts, "keine Zahlarten im Kassenabschluss, Belege nicht konvertiert");
        if (facts_of_receipts) {
            facts_of_receipts->add_all(closing);
            facts_of_receipts->finish();
        }
        return;
    }
    // These three calls belong together: the first resets the cash sum, the second adds to it
    // while writing the payment rows, and the third compares it.
    begin_cash_cross_check(run, st);
    write_payment_types(run, st);
    finish_cash_cross_check(st);

    if (const json::Value* transactions = closing.find("transactions")) {
        for (const json::Value& transaction : transactions->as_array()) {
            write_transaction(run, st, transaction);
            if (facts_of_receipts) facts_of_receipts->add(transaction);
        }
    }
    if (facts_of_receipts) facts_of_receipts->finish();

    say("PRINTING FILES!!!!!!!!!!!!:\n");
    // The master data was gathered before the first row but is written last, so a closing that
    // ends early or throws on the way leaves no master data rows.
    write_stammdatenmodul_csv(run, st, master);
}

}  // namespace kfk
