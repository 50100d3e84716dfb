// The business day's figures, gathered transaction by transaction: one
// accumulator per recalculation, fed with the transactions in their order,
// and the figure it gives once every transaction is in. A recalculation walks
// the transactions with its own accumulator; the check of a closing can feed
// all of them from a single walk, since none of them looks at another.
//
// Feeding logs what the recalculation logs while it walks (skipped entries,
// receipts whose amounts disagree); the figure functions log the closing line.
#pragma once

#include <string_view>

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/json_value.hpp"
#include "plausibility/sums.hpp"

namespace kfk::sums {

/// The day's gross total: the line-based totals of the signed receipts.
struct FullAmountSum {
    double total = 0.0;
};
void add_transaction(FullAmountSum& sum, const json::Value& transaction);
/// Logs the day's total and gives it, not rounded.
double full_amount_of(const FullAmountSum& sum);

/// The day's cash takings: the "Bar" payments of the receipts.
struct CashAmountSum {
    double total = 0.0;
};
void add_transaction(CashAmountSum& sum, const json::Value& transaction);
/// Logs the day's cash takings and gives them, not rounded.
double cash_amount_of(const CashAmountSum& sum);

/// The day's line-based gross per VAT id, and the VAT definitions that name
/// and split it.
struct BusinessCaseSums {
    /// Maps the register's VAT definitions by id (a later one wins); raises
    /// json::KeyError when the closing has none. The map points into the
    /// definitions list, which must not change while the sums are used.
    explicit BusinessCaseSums(const json::Value& closing);
    std::map<json::Value, const json::Value*, JsonKeyLess> definitions;
    VatTotals day_totals;
    /// The receipt at hand's gross per VAT id, from its lines and as reported;
    /// kept only for their room.
    ReceiptVatTotals line_based;
    ReceiptVatTotals reported;
};
void add_transaction(BusinessCaseSums& sums, const json::Value& transaction);
/// One business case "Umsatz" per VAT id, ascending by id.
json::Array business_cases_of(const BusinessCaseSums& sums);

struct PaymentTotal {
    json::Value name;
    json::Value type;
    double amount = 0.0;
    json::Value foreign_currency_code;
    double foreign_currency_amount = 0.0;
};

/// A payment's name and type as they stand in the receipt: the index is
/// searched with them, and copies are made only for a new entry.
using PaymentKeyView = std::pair<const json::Value*, const json::Value*>;

struct PaymentKeyLess {
    using is_transparent = void;
    bool operator()(const std::pair<json::Value, json::Value>& a, const std::pair<json::Value, json::Value>& b) const;
    bool operator()(const std::pair<json::Value, json::Value>& a, const PaymentKeyView& b) const;
    bool operator()(const PaymentKeyView& a, const std::pair<json::Value, json::Value>& b) const;
};

/// The receipts' payments per (name, type), in the order the keys first appear.
struct PaymentTypeSums {
    std::vector<PaymentTotal> totals;
    std::map<std::pair<json::Value, json::Value>, std::size_t, PaymentKeyLess> index;
};
void add_transaction(PaymentTypeSums& sums, const json::Value& transaction);
/// The payment types sorted by name, logged.
json::Array payment_types_of(const PaymentTypeSums& sums);

/// VAT ids used in receipt lines that the register does not define, each
/// warned about once, in the order they are first met.
struct UndocumentedVatIds {
    explicit UndocumentedVatIds(const json::Array& definitions);
    std::set<json::Value, JsonKeyLess> known;
    std::vector<json::Value> found;
};
void add_transaction(UndocumentedVatIds& ids, const json::Value& transaction);
/// Appends a definition with a rate of 0 percent for every id found so far,
/// and forgets them.
/// The description of a VAT definition entered for an id the register did
/// not define.
inline constexpr std::string_view UNDOCUMENTED_VAT_DESCRIPTION = "MwSt unbekannt. Vom Kunden zu definieren.";

void define_found_vat_ids(UndocumentedVatIds& ids, json::Array& definitions);

/// The first VAT definition whose rate is present but no usable number.
const json::Value* first_non_number_in_vat_definitions(const json::Value& closing);
/// The first entry of a receipt whose amount is present but no usable number;
/// nullptr for every other transaction.
const json::Value* first_non_number_in_transaction(const json::Value& transaction);

}  // namespace kfk::sums
