// The item of a line: its columns in the lines row, its itemamounts rows and
// the subitems rows of a composite item.
#pragma once

#include <string>
#include <string_view>

#include "conversion/closing_state.hpp"
#include "conversion/lines.hpp"

namespace kfk {

/// The eight item columns of a lines row, rendered; all empty for a line
/// without a complete item.
struct ItemColumns {
    std::string number;          // ART_NR
    std::string gtin;            // GTIN
    std::string group_id;        // WARENGR_ID
    std::string group_name;      // WARENGR
    std::string quantity;        // MENGE
    std::string factor;          // FAKTOR
    std::string measure;         // EINHEIT
    std::string price_per_unit;  // STK_BR
};

/// An item is complete when it has `number`, `quantity` and `price_per_unit`.
bool item_is_complete(const json::Value& item);

/// The item columns of a complete item, with the factor and unit defaults.
ItemColumns item_columns(const json::Value& item);

/// itemamounts rows: the base amounts, then discounts, then extra amounts.
void write_itemamounts(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                       std::string_view pos_zeile, const json::Value& item);

/// subitems rows: one per usable sub-item, with the values of its last VAT entry.
void write_subitems(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                    std::string_view pos_zeile, const json::Value& item);

}  // namespace kfk
