/*
 * Checks the totals reported in a cash statement against figures recalculated from the closing's
 * transactions, and overwrites a reported value that differs. Every comparison ends in
 * replace_if_different, which treats a missing value as zero or an empty list, warns, and then
 * stores the recalculated value. The figures come either from the functions that take the closing
 * or from a RecalculationSource, of which RecalculationPerFigure is the one defined here. Cash per
 * currency is derived from the recalculated payment types, so these must be worked out first. The
 * check for undocumented VAT ids is separate and changes the closing's VAT definitions instead.
 */
#include "plausibility/comparison.hpp"

#include <string>
#include <string_view>

#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/day_sums.hpp"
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
    // A missing key is compared as absent_default. If that equals the recalculated value, the
    // function returns without adding the key.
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
    // Must stay the last step: `reported` may refer to the very value that set overwrites, and
    // both log lines above still read `recalculated` before it is moved away.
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

// The five comparisons on their recalculated figures. Each figure is taken
// before its comparison starts, as its recalculation ran first.

void compare_full_amount(json::Value& cash_statement, double recalculated) {
    // The day's sum arrives unrounded and is rounded only here. Without that, 0.1 + 0.2 would give
    // 0.30000000000000004 and differ from a reported 0.3.
    replace_if_different(payment_of(cash_statement), "full_amount", round_to_cents(recalculated), zero(),
                         {"full amount", "INFO: Recalculated full amount matches reported full amount."});
}

void compare_cash_amount(json::Value& cash_statement, double recalculated) {
    replace_if_different(payment_of(cash_statement), "cash_amount", round_to_cents(recalculated), zero(),
                         {"cash amount", "INFO: Recalculated cash amount matches reported cash amount."});
}

// The list is compared and replaced as a whole, so a difference in one business case rewrites all
// of them. Agreement is not logged, because equal_info is empty.
void compare_business_cases(json::Value& cash_statement, json::Array recalculated) {
    replace_if_different(cash_statement.as_object(), "business_cases", std::move(recalculated), empty_list(),
                         {"business cases", {}});
}

// Takes the list by reference and stores a copy, since the callers still need it for the cash per
// currency.
void compare_payment_types(json::Value& cash_statement, const json::Array& recalculated) {
    replace_if_different(payment_of(cash_statement), "payment_types", recalculated, empty_list(),
                         {"payment types", {}});
}

void compare_cash_per_currency(json::Value& cash_statement, json::Array recalculated) {
    replace_if_different(payment_of(cash_statement), "cash_amounts_by_currency", std::move(recalculated),
                         empty_list(), {"cash amounts by currency", {}});
}

}  // namespace

void comparison_of_recalculated_to_reported_full_amount(const json::Value& closing, json::Value& cash_statement) {
    compare_full_amount(cash_statement, recalculate_full_amount(transactions_of(closing)));
}

void comparison_of_recalculated_to_reported_cash_amount(const json::Value& closing, json::Value& cash_statement) {
    compare_cash_amount(cash_statement, recalculate_cash_amount(transactions_of(closing)));
}

void comparison_of_recalculated_to_reported_business_cases(const json::Value& closing, json::Value& cash_statement) {
    compare_business_cases(cash_statement, recalculate_business_cases(closing));
}

json::Array comparison_of_recalculated_payment_types_to_reported_payment_types(const json::Value& closing,
                                                                                json::Value& cash_statement) {
    json::Array recalculated = recalculate_payment_types(transactions_of(closing));
    compare_payment_types(cash_statement, recalculated);
    return recalculated;
}

// The closing is not read; the figures rest entirely on the payment types passed in. Callers hand
// over the list returned by the payment type comparison, not the reported one.
void comparison_of_recalculated_cash_per_currency_to_reported_cash_per_currency(
    const json::Value&, json::Value& cash_statement, const json::Array& recalculated_payment_types) {
    compare_cash_per_currency(cash_statement,
                              recreate_cash_per_currency_based_on_payment_types(recalculated_payment_types));
}

void check_for_mismatch_of_calculated_to_reported_amounts(json::Value& closing, json::Value& cash_statement) {
    RecalculationPerFigure recalculations(closing);
    check_for_mismatch_of_calculated_to_reported_amounts(cash_statement, recalculations);
}

void check_for_mismatch_of_calculated_to_reported_amounts(json::Value& cash_statement,
                                                          RecalculationSource& recalculations) {
    // A source may log while it recalculates. Asking for each figure right before its comparison
    // keeps those log lines directly ahead of the comparison's own.
    compare_full_amount(cash_statement, recalculations.full_amount());
    compare_cash_amount(cash_statement, recalculations.cash_amount());
    compare_business_cases(cash_statement, recalculations.business_cases());
    // Kept in a local because two comparisons use it while the source is asked only once.
    const json::Array payment_types = recalculations.payment_types();
    compare_payment_types(cash_statement, payment_types);
    compare_cash_per_currency(cash_statement, recreate_cash_per_currency_based_on_payment_types(payment_types));
}

// Whether this runs before the business cases are recalculated shows in their names: an id added
// here takes the description of its new definition, while an id still undefined is named "VAT "
// plus the id.
void check_for_undocumented_vat_id(json::Value& closing) {
    json::Array& definitions = vat_definitions_of(closing);
    UndocumentedVatIds ids(definitions);
    for (const json::Value& transaction : transactions_of(closing)) {
        add_transaction(ids, transaction);
        // Appending after each transaction means that ids from earlier transactions are already
        // defined if a later one throws. The loop walks the transactions, a different list, so the
        // growing definitions do not disturb it.
        define_found_vat_ids(ids, definitions);
    }
}

// ---------------------------------------------------------------- RecalculationPerFigure

const json::Value* RecalculationPerFigure::first_entry_with_non_number_amount() {
    return find_entry_with_non_number_amount(closing_);
}

// Nothing is cached in this class: each figure is recalculated from closing_ on every call, so
// asking twice repeats the work and its log lines.
double RecalculationPerFigure::full_amount() { return recalculate_full_amount(transactions_of(closing_)); }

double RecalculationPerFigure::cash_amount() { return recalculate_cash_amount(transactions_of(closing_)); }

json::Array RecalculationPerFigure::business_cases() { return recalculate_business_cases(closing_); }

json::Array RecalculationPerFigure::payment_types() { return recalculate_payment_types(transactions_of(closing_)); }

// Adds to the definitions list inside closing_. A BusinessCaseSums built earlier on the same
// closing holds pointers into that list and must not be used afterwards.
void RecalculationPerFigure::complete_vat_definitions() { check_for_undocumented_vat_id(closing_); }

}  // namespace kfk
