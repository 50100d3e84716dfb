#include "closing_conversion.hpp"

#include <optional>
#include <string>

#include "conversion/cash_cross_check.hpp"
#include "conversion/closing_totals.hpp"
#include "conversion/master_data.hpp"
#include "conversion/receipts.hpp"
#include "conversion/report_facts.hpp"
#include "core/console.hpp"
#include "core/csv_set.hpp"
#include "core/log.hpp"
#include "core/output_capture.hpp"
#include "core/render.hpp"
#include "plausibility/one_walk.hpp"
#include "plausibility/recalculation.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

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

bool has_payment_types(const json::Value& cash_statement) {
    return cash_statement.at("payment").contains("payment_types");
}

// The closing's own tables: master data, business cases, cash per currency and
// payment types, from the checked totals.
MasterData write_closing_tables(RunState& run, ClosingState& st) {
    const MasterData master = gather_master_data(run, st);
    write_business_cases(run, st);
    write_cash_per_currency(run, st);
    begin_cash_cross_check(run, st);
    write_payment_types(run, st);
    finish_cash_cross_check(st);
    return master;
}

// A closing whose receipts are converted, in one walk over them: a decoded
// closing is larger than a core's share of the processor's caches when every
// core converts, so each receipt is read for the check's figures and written
// while it is in them. The check's
// figures go into tables and log records that come before the receipts', so
// the receipts' rows are held and their log records and console lines kept
// until the check and those tables are done; then the closing reads exactly
// as if it had been checked first. When the check or those tables fail, the
// receipts were never written: their rows and records are taken back (the
// failure ends the run, which reads nothing else the closing left).
void convert_with_receipts(RunState& run, ClosingState& st, const fs::path& path, bool totals_missing,
                           const std::optional<ReportedTotals>& reported) {
    json::Value& closing = st.closing;
    json::Value& cash_statement = closing.at("cash_statement");
    std::unique_ptr<RecalculationFromOneWalk> figures = RecalculationFromOneWalk::start(closing);
    CapturedOutput key_said;
    CapturedOutput receipts_said;
    HeldRows held(run.csv);
    {
        // The receipts take their terminal default from the closing's key.
        const CaptureScope capture(key_said);
        read_closing_key(run, st, path);
    }
    {
        const CaptureScope capture(receipts_said);
        for (const json::Value& transaction : closing.at("transactions").as_array()) {
            if (figures && !figures->add(transaction)) figures.reset();
            write_transaction(run, st, transaction);
        }
    }
    held.seal();
    finish_closing_check(closing, cash_statement, totals_missing, figures.get());
    if (st.facts) note_replaced_totals(*st.facts, *reported, cash_statement);
    key_said.repeat();
    const MasterData master = write_closing_tables(run, st);
    held.keep();
    receipts_said.repeat();
    if (st.facts) {
        ClosingFactsGatherer facts_of_receipts(*st.facts, closing);
        facts_of_receipts.add_all(closing);
        facts_of_receipts.finish();
    }
    say("PRINTING FILES!!!!!!!!!!!!:\n");
    write_stammdatenmodul_csv(run, st, master);
}

}  // namespace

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

    json::Value& cash_statement = closing.at("cash_statement");
    std::optional<ReportedTotals> reported;
    if (st.facts) reported = snapshot_reported_totals(cash_statement);
    const std::optional<bool> totals_missing = begin_closing_check(closing, cash_statement);
    // The check never removes payment types, so with them the receipts are
    // written. Holding them back costs nothing where the rows wait in memory
    // anyway; a set's rows would pile up instead of going to its files.
    if (totals_missing && has_payment_types(cash_statement) && run.csv.keeps_records()) {
        convert_with_receipts(run, st, path, *totals_missing, reported);
        return;
    }
    if (totals_missing)
        finish_closing_check(closing, cash_statement, *totals_missing,
                             RecalculationFromOneWalk::gather(closing).get());
    if (st.facts) note_replaced_totals(*st.facts, *reported, cash_statement);

    read_closing_key(run, st, path);
    const MasterData master = gather_master_data(run, st);
    std::optional<ClosingFactsGatherer> facts_of_receipts;
    if (st.facts) facts_of_receipts.emplace(*st.facts, closing);

    write_business_cases(run, st);
    write_cash_per_currency(run, st);
    if (!has_payment_types(cash_statement)) {
        log::info("INFO: No key zahlart in cash_statement['payment']['payment_types'], skipped...");
        note_skipped_closing(st.facts, "keine Zahlarten im Kassenabschluss, Belege nicht konvertiert");
        if (facts_of_receipts) {
            facts_of_receipts->add_all(closing);
            facts_of_receipts->finish();
        }
        return;
    }
    // No transactions (or none readable as a list): nothing to walk.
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
    write_stammdatenmodul_csv(run, st, master);
}

}  // namespace kfk
