// Building blocks of the closing-total recalculation: reading amounts out of
// receipts, VAT ids as map keys, cent rounding, and the two sums that are
// taken over the lines of one receipt.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.hpp"

// The helpers live in their own namespace so that their short names never
// collide at link time with helpers of other subsystems.
namespace kfk::sums {

/// Orders JSON values the way VAT ids and payment-type names are ordered:
/// numbers by value first (1 and 1.0 are the same key), then texts by code
/// point, then everything else by its compact JSON.
struct JsonKeyLess {
    bool operator()(const json::Value& a, const json::Value& b) const;
};

/// Gross amounts per VAT id; iteration runs ascending by id.
using VatTotals = std::map<json::Value, double, JsonKeyLess>;

/// Cent rounding: correctly rounded decimal of the binary value, ties to even.
double round_to_cents(double amount);

/// The number under `key` of an entry as a double; 0 when the key is absent.
/// A value that is present but not a JSON number raises json::TypeError; one
/// beyond the range of a double raises NonFiniteNumber.
double amount_of(const json::Value& entry, std::string_view key);

using json::member_or_null;

/// An object member that is present and itself an object.
const json::Value* object_member(const json::Value& holder, std::string_view key);

/// The list under `key` when `holder` is an object that has a list there.
const json::Array* list_member(const json::Value* holder, std::string_view key);

/// The member under `key`, or `fallback` when it is absent.
json::Value value_or(const json::Value& holder, std::string_view key, json::Value fallback);

/// A value that is this text.
bool is_text(const json::Value* v, std::string_view text);

/// A currency code counts as given unless it is null or the empty text.
bool is_given_currency_code(const json::Value& code);

/// A transaction whose head `type` is the text "Beleg".
bool is_receipt(const json::Value& transaction);

/// A line counts as cancelled only when its `storno` is JSON true.
bool is_cancelled(const json::Value& line);

/// Plain rendering of `key` of an object for log lines, "Unknown" when absent.
std::string text_or_unknown(const json::Value* holder, std::string_view key);

/// A per-VAT map as a JSON object keyed by the id's text ({"1":119.0}).
std::string render_vat_totals(const VatTotals& totals);

/// The closing's transaction list; an absent key counts as an empty list.
const json::Array& transactions_of(const json::Value& closing);

/// The register's VAT definitions; a closing without them can't be compared,
/// so their absence raises json::KeyError.
json::Array& vat_definitions_of(json::Value& closing);
const json::Array& vat_definitions_of(const json::Value& closing);

/// A receipt's gross total from its lines, cancelled lines left out, rounded
/// to cents after every line.
double recalculate_full_amount_based_on_line_items(const json::Value& receipt_data);

/// A receipt's gross per VAT id from its lines, as the map the business-case
/// recalculation adds up.
VatTotals line_totals_per_vat_id(const json::Value& receipt_data);

/// One VAT id's gross in a receipt; the id is the receipt's own value.
struct ReceiptVatTotal {
    const json::Value* id;
    double gross;
};
using ReceiptVatTotals = std::vector<ReceiptVatTotal>;

/// line_totals_per_vat_id into a list the caller keeps from receipt to
/// receipt, in the map's order and with its figures: a receipt has one to
/// three VAT ids, and a map for each receipt costs more than its sums.
void line_totals_per_vat_id(const json::Value& receipt_data, ReceiptVatTotals& totals);

/// Whether two values are the same key for JsonKeyLess.
bool same_key(const json::Value& a, const json::Value& b);

/// The same as a list of objects `id`, `incl_vat`, ascending by id.
json::Array recalculate_business_case_based_on_business_case_of_line_items(const json::Value& receipt_data);

}  // namespace kfk::sums
