// Recalculation of missing closing totals from the receipts.
#pragma once

#include <optional>

#include "core/json_value.hpp"
#include "plausibility/sums.hpp"

namespace kfk {

/// How the check of a closing walks its transactions: once, gathering every
/// figure in it, or once per recalculation, as each recalculation does on
/// its own. Both give the same figures, log records and console lines; the
/// walk per recalculation is the plain form the single walk is held to, and
/// what the single walk falls back on when a value stops it.
enum class TransactionWalks { single, one_per_recalculation };

/// Completes and checks the closing's totals in memory: recalculates what the
/// closing lacks and compares what it reports. Changes `cash_statement` (and
/// the register's VAT definitions) in place; never the input file.
/// Gives whether the totals were recalculated, or no value when the closing
/// has no transactions to recalculate from.
std::optional<bool> check_if_recalculation_of_business_case_and_full_amount_is_required(
    json::Value& closing, json::Value& cash_statement, TransactionWalks walks = TransactionWalks::single);

/// The business day's gross total: the line-based totals of the receipts that
/// carry a TSE signature and a reported gross amount. Not rounded.
double recalculate_full_amount(const json::Array& transactions);

/// The business day's cash takings: the "Bar" payments of all receipts. Not rounded.
double recalculate_cash_amount(const json::Array& transactions);

/// One business case "Umsatz" per VAT id used in the receipts' lines, with
/// gross, net and tax rounded to cents.
json::Array recalculate_business_cases(const json::Value& closing);

/// The receipts' payments summed per (name, type), sorted by name.
json::Array recalculate_payment_types(const json::Array& transactions);

/// One cash-per-currency entry per cash payment type, in list order.
json::Array recreate_cash_per_currency_based_on_payment_types(const json::Array& payment_types);

/// The first value a recalculation would add or divide that is present but
/// not a JSON number, or a number beyond the range of a double, returned as
/// the entry that holds it; nullptr when every such value is a finite number.
const json::Value* find_entry_with_non_number_amount(const json::Value& closing);

}  // namespace kfk
