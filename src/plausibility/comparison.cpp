#include "plausibility/comparison.hpp"

#include <set>
#include <string>
#include <string_view>

#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/recalculation.hpp"
#include "plausibility/sums.hpp"

namespace kfk {

using namespace sums;  // the building blocks of the recalculation

namespace {

// What a comparison is about, as its log lines name it.
struct Subject {
    std::string_view name;        // "full amount"
    std::string_view equal_info;  // logged when the values agree; empty for none
};

// Compares structurally and exactly; on a difference warns and stores the
// recalculated value under `key` of `holder`.
void replace_if_different(json::Object& holder, std::string_view key, json::Value recalculated,
                          const json::Value& absent_default, const Subject& subject) {
    const json::Value* found = holder.find(key);
    const json::Value& reported = found ? *found : absent_default;
    if (recalculated == reported) {
        if (!subject.equal_info.empty()) log::info(subject.equal_info);
        return;
    }
    const std::string name(subject.name);
    log::warning("WARNING: Mismatch of recalculated " + name + " and reported " + name +
                 ". Recalculated: " + compact_json(recalculated) + ", Reported: " + compact_json(reported));
    log::warning(std::string(REPLACED_TOTAL_RECORD) + name + " with recalculated " + name + " to avoid mismatch.");
    holder.set(key, std::move(recalculated));
}

json::Object& payment_of(json::Value& cash_statement) { return cash_statement.at("payment").as_object(); }

const json::Value& empty_list() {
    static const json::Value empty{json::Array{}};
    return empty;
}

const json::Value& zero() {
    static const json::Value value{0};
    return value;
}

const json::Value& id_of(const json::Value& entry) {
    static const json::Value none;
    const json::Value* id = member_or_null(&entry, "id");
    return id ? *id : none;
}

json::Value undocumented_vat_definition(const json::Value& id) {
    return json::Object{{"id", id}, {"percentage", 0.0}, {"description", "MwSt unbekannt. Vom Kunden zu definieren."}};
}

}  // namespace

void comparison_of_recalculated_to_reported_full_amount(const json::Value& closing, json::Value& cash_statement) {
    const double recalculated = round_to_cents(recalculate_full_amount(transactions_of(closing)));
    replace_if_different(payment_of(cash_statement), "full_amount", recalculated, zero(),
                         {"full amount", "INFO: Recalculated full amount matches reported full amount."});
}

void comparison_of_recalculated_to_reported_cash_amount(const json::Value& closing, json::Value& cash_statement) {
    const double recalculated = round_to_cents(recalculate_cash_amount(transactions_of(closing)));
    replace_if_different(payment_of(cash_statement), "cash_amount", recalculated, zero(),
                         {"cash amount", "INFO: Recalculated cash amount matches reported cash amount."});
}

void comparison_of_recalculated_to_reported_business_cases(const json::Value& closing, json::Value& cash_statement) {
    replace_if_different(cash_statement.as_object(), "business_cases", recalculate_business_cases(closing),
                         empty_list(), {"business cases", {}});
}

json::Array comparison_of_recalculated_payment_types_to_reported_payment_types(const json::Value& closing,
                                                                                json::Value& cash_statement) {
    json::Array recalculated = recalculate_payment_types(transactions_of(closing));
    replace_if_different(payment_of(cash_statement), "payment_types", recalculated, empty_list(),
                         {"payment types", {}});
    return recalculated;
}

void comparison_of_recalculated_cash_per_currency_to_reported_cash_per_currency(
    const json::Value&, json::Value& cash_statement, const json::Array& recalculated_payment_types) {
    replace_if_different(payment_of(cash_statement), "cash_amounts_by_currency",
                         recreate_cash_per_currency_based_on_payment_types(recalculated_payment_types), empty_list(),
                         {"cash amounts by currency", {}});
}

void check_for_mismatch_of_calculated_to_reported_amounts(json::Value& closing, json::Value& cash_statement) {
    comparison_of_recalculated_to_reported_full_amount(closing, cash_statement);
    comparison_of_recalculated_to_reported_cash_amount(closing, cash_statement);
    comparison_of_recalculated_to_reported_business_cases(closing, cash_statement);
    const json::Array payment_types =
        comparison_of_recalculated_payment_types_to_reported_payment_types(closing, cash_statement);
    comparison_of_recalculated_cash_per_currency_to_reported_cash_per_currency(closing, cash_statement,
                                                                              payment_types);
}

void check_for_undocumented_vat_id(json::Value& closing) {
    json::Array& definitions = vat_definitions_of(closing);
    std::set<json::Value, JsonKeyLess> known;
    for (const json::Value& definition : definitions) known.insert(id_of(definition));

    for (const json::Value& transaction : transactions_of(closing)) {
        if (!is_receipt(transaction) || !object_member(transaction, "data")) continue;
        const json::Array* lines = list_member(member_or_null(&transaction, "data"), "lines");
        if (!lines) continue;
        // Cancelled lines count too: their VAT id still has to be defined for
        // the line rows that are written.
        for (const json::Value& line : *lines) {
            const json::Array* entries = list_member(member_or_null(&line, "business_case"), "amounts_per_vat_id");
            if (!entries) {
                log::debug("DEBUG EXCEPTION: Missing 'amounts_per_vat_id' in line item " + text_or_unknown(&line, "id"));
                if (log::root().enabled_for(log::DEBUG)) log::debug(compact_json(line));
                continue;
            }
            for (const json::Value& entry : *entries) {
                const json::Value& id = id_of(entry);
                if (!known.insert(id).second) continue;
                log::warning("WARNING: Undocumented VAT ID found in transaction. Line Item ID: " +
                             text_or_unknown(&line, "id") + ", Undocumented VAT ID: " + plain(id) +
                             ". Adding it to the VAT definitions with 0% rate.");
                definitions.push_back(undocumented_vat_definition(id));
            }
        }
    }
}

}  // namespace kfk
