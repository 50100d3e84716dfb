// Comparison of a closing's reported totals with their recalculation from the
// receipts; a differing reported value is replaced in memory.
#pragma once

#include <string_view>

#include "core/json_value.hpp"
#include "plausibility/recalculation_source.hpp"

namespace kfk {

/// The log record of a reported total replaced by its recalculation begins
/// with this; one such record per replaced value.
inline constexpr std::string_view REPLACED_TOTAL_RECORD = "WARNING: Will replace reported ";

/// Runs the five comparisons in order: full amount, cash amount, business
/// cases, payment types, cash per currency.
void check_for_mismatch_of_calculated_to_reported_amounts(json::Value& closing, json::Value& cash_statement);
/// The same five comparisons on figures taken from `recalculations`, each
/// figure asked for once, when its comparison begins.
void check_for_mismatch_of_calculated_to_reported_amounts(json::Value& cash_statement,
                                                          RecalculationSource& recalculations);

void comparison_of_recalculated_to_reported_full_amount(const json::Value& closing, json::Value& cash_statement);
void comparison_of_recalculated_to_reported_cash_amount(const json::Value& closing, json::Value& cash_statement);
void comparison_of_recalculated_to_reported_business_cases(const json::Value& closing, json::Value& cash_statement);
/// Gives the recalculated payment types, whether or not they replaced the reported ones.
json::Array comparison_of_recalculated_payment_types_to_reported_payment_types(const json::Value& closing,
                                                                                json::Value& cash_statement);
void comparison_of_recalculated_cash_per_currency_to_reported_cash_per_currency(
    const json::Value& closing, json::Value& cash_statement, const json::Array& recalculated_payment_types);

/// Appends every VAT id used in a receipt line but missing from the register's
/// VAT definitions to them, with a rate of 0 percent, warning once per id.
void check_for_undocumented_vat_id(json::Value& closing);

}  // namespace kfk
