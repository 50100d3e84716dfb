// The per-closing step: decide whether the totals are missing, recalculate
// them, then compare every reported total and complete the VAT definitions.

#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/comparison.hpp"
#include "plausibility/one_walk.hpp"
#include "plausibility/recalculation.hpp"

namespace kfk {

using namespace sums;  // the building blocks of the recalculation

namespace {

bool is_zero(const json::Value& amount) { return amount.is_number() && amount.to_double() == 0.0; }

bool is_empty_list(const json::Value& v) { return v.is_array() && v.as_array().empty(); }

void store_recalculated_totals(json::Value& cash_statement, RecalculationSource& recalculations) {
    json::Object& payment = cash_statement.at("payment").as_object();
    payment.set("cash_amount", recalculations.cash_amount());
    payment.set("full_amount", recalculations.full_amount());
    cash_statement.as_object().set("business_cases", recalculations.business_cases());
    const json::Array& payment_types = payment.set("payment_types", recalculations.payment_types()).as_array();
    json::Array cash_per_currency = recreate_cash_per_currency_based_on_payment_types(payment_types);
    payment.set("cash_amounts_by_currency", std::move(cash_per_currency));
    log::info("INFO: Recalculated payment types:");
    log::info(compact_json(*payment.find("payment_types")));
}

// Everything after the closing was found to have transactions.
bool recalculate_and_compare(json::Value& cash_statement, bool totals_missing, RecalculationSource& recalculations) {
    // A text, null or bool where an amount or a rate belongs would stop the
    // whole run in the middle of a sum, and a number beyond the range of a
    // double would make the totals infinite. It is a fault of this one
    // closing: keep its totals as reported and go on.
    if (const json::Value* entry = recalculations.first_entry_with_non_number_amount()) {
        log::warning("WARNING: Recalculation skipped, value is not a number: " + compact_json(*entry));
        recalculations.complete_vat_definitions();
        return false;
    }

    bool recalculation_executed = false;
    if (totals_missing) {
        log::info("INFO: Recalculating business cases, full and cash amounts.");
        recalculation_executed = true;
        store_recalculated_totals(cash_statement, recalculations);
    } else {
        say("INFO: No recalculation of business cases, full and cash amounts required.");
    }

    check_for_mismatch_of_calculated_to_reported_amounts(cash_statement, recalculations);
    recalculations.complete_vat_definitions();
    return recalculation_executed;
}

}  // namespace

std::optional<bool> check_if_recalculation_of_business_case_and_full_amount_is_required(json::Value& closing,
                                                                                         json::Value& cash_statement,
                                                                                         TransactionWalks walks) {
    const bool business_cases_empty = is_empty_list(cash_statement.at("business_cases"));
    if (business_cases_empty)
        log::info("INFO: No business cases found, will try to recalculate them based on the transactions.");
    const json::Value& payment = cash_statement.at("payment");
    const bool full_amount_zero = is_zero(payment.at("full_amount"));
    if (full_amount_zero) log::info("INFO: Full amount is 0.00, will try to recalculate it based on the transactions.");
    const bool cash_amount_zero = is_zero(payment.at("cash_amount"));
    if (cash_amount_zero) log::info("INFO: Cash amount is 0.00, will try to recalculate it based on the transactions.");

    if (transactions_of(closing).empty()) {
        log::warning(
            "WARNING: Transactions does not exist, could be an empty business day. No recalculation possible.");
        return std::nullopt;
    }
    log::info("INFO: Found transactions");

    const bool totals_missing = business_cases_empty && full_amount_zero && cash_amount_zero;
    if (walks == TransactionWalks::single) {
        if (std::unique_ptr<RecalculationFromOneWalk> gathered = RecalculationFromOneWalk::gather(closing))
            return recalculate_and_compare(cash_statement, totals_missing, *gathered);
    }
    RecalculationPerFigure per_figure(closing);
    return recalculate_and_compare(cash_statement, totals_missing, per_figure);
}

}  // namespace kfk
