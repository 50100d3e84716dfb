/*
 * Turns the item of a receipt line into the item columns of its lines row and into rows of the
 * itemamounts and subitems tables. write_line first asks whether the item is complete, has the
 * columns rendered before anything of the line is written, and calls the two writers after the
 * lines row is out, so that their rows refer to a POS_ZEILE that exists. An entry or sub-item
 * without its needed keys is logged and left out, while its neighbours are still written.
 */
#include "conversion/line_items.hpp"

#include "conversion/row_fields.hpp"
#include "conversion/error_lines.hpp"
#include "conversion/vat_split.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "core/console.hpp"

namespace kfk {

using namespace row_fields;

namespace {

// Ties a list of the item to its rows: `key` finds it in the item, `typ` tells its rows apart in
// the shared table, and `warning` precedes the dump of an entry without an id.
struct ItemAmountList {
    std::string_view key;
    std::string_view typ;
    std::string_view warning;
};

// The warning texts differ by the blank around the colon; both are kept as
// readers of existing logs know them.
constexpr ItemAmountList ITEM_AMOUNT_LISTS[] = {
    {"base_amounts_per_vat_id", "base", "WARNING: Preisfindung Fehler bei :"},
    {"discounts_per_vat_id", "discount", "WARNING: Preisfindung Fehler bei :"},
    {"extra_amounts_per_vat_id", "extra", "WARNING: Preisfindung Fehler bei: "},
};

/// The four VAT columns of a sub-item row.
struct SubitemVat {
    // Rendered texts, ready for the row; all four stay empty when a sub-item's list of amounts is
    // empty.
    std::string id;
    std::string incl_vat;
    std::string excl_vat;
    std::string vat;
};

// An entry with `excl_vat` brings its own net and VAT; any other is split by
// its VAT key and needs `id` and `incl_vat` for that.
SubitemVat subitem_vat(const json::Value& entry) {
    // Such an entry must have `vat` as well, but may lack `id` and `incl_vat`.
    if (entry.contains("excl_vat")) {
        return {optional_text_field(&entry, "id"), optional_number(entry.find("incl_vat"), 2),
                format_float(entry.at("excl_vat"), 2), format_float(entry.at("vat"), 2)};
    }
    const json::Value& id = entry.at("id");
    const json::Value& incl_vat = entry.at("incl_vat");
    // With id 1 (factor 1.19) a gross amount of 11.90 gives 10.00 net and 1.90 VAT.
    const VatSplit split = calculate_vat(id, incl_vat);
    return {fix_string(id), format_float(incl_vat, 2), format_number(split.net, 2), format_number(split.vat, 2)};
}

// Covers the keys that write_subitems reads with at(); the other columns of the row are optional.
bool subitem_is_usable(const json::Value& sub_item) {
    return has_key(sub_item, "number") && has_key(sub_item, "quantity") && has_key(sub_item, "amounts_per_vat_id");
}

// The parent's number can be read with at() because write_line passes on complete items only.
void report_unusable_subitem(const ReceiptContext& receipt, const json::Value& item, const json::Value& sub_item) {
    const std::string message = "subitem field missing id: \ntransaction_id: \t" +
                                std::string(input_value(receipt.bon_id_plain)) + "\nitem: \t" +
                                std::string(input_value(plain(item.at("number")))) + "\nsubitem:\t" +
                                compact_json(sub_item);
    log::warning(message);
    data_json_error(message);
}

}  // namespace

// These are the keys item_columns reads with at(). A line whose item lacks one still gets its
// lines row, but from a default ItemColumns and without itemamounts or subitems rows.
bool item_is_complete(const json::Value& item) {
    return item.find("number") && item.find("quantity") && item.find("price_per_unit");
}

ItemColumns item_columns(const json::Value& item) {
    const json::Value* factor = item.find("quantity_factor");
    // The values must keep the field order of ItemColumns: they are all texts, so two swapped ones
    // would still compile and land in the wrong columns.
    return {fix_string(item.at("number")),
            optional_text_field(&item, "gtin"),
            optional_text_field(&item, "group_id"),
            optional_text_field(&item, "group_name"),
            format_float(item.at("quantity"), 3),
            factor ? format_float(*factor, 3) : format_number(DEFAULT_QUANT_FACTOR, 3),
            text_or(item.find("quantity_measure"), DEFAULT_QUANT_MEASUR),
            format_float(item.at("price_per_unit"), 2)};
}

// One row per entry: two base amounts and one discount give three rows. Amounts are taken as they
// stand; unlike for sub-items, a missing net or VAT is not worked out from the gross amount.
void write_itemamounts(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                       std::string_view pos_zeile, const json::Value& item) {
    for (const ItemAmountList& list : ITEM_AMOUNT_LISTS) {
        const json::Value* entries = item.find(list.key);
        if (!entries) continue;
        for (const json::Value& entry : entries->as_array()) {
            if (!has_key(entry, "id")) {
                log::warning(std::string(list.warning) + compact_json(entry));
                continue;
            }
            run.csv.write_row(Table::itemamounts, closing.key,
                              {receipt.bon_id, pos_zeile, list.typ, fix_string(entry.at("id")),
                               optional_number(entry.find("incl_vat"), 2), optional_number(entry.find("excl_vat"), 2),
                               optional_number(entry.find("vat"), 2)});
        }
    }
}

void write_subitems(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                    std::string_view pos_zeile, const json::Value& item) {
    const json::Value* sub_items = item.find("sub_items");
    if (!sub_items) return;
    for (const json::Value& sub_item : sub_items->as_array()) {
        if (!subitem_is_usable(sub_item)) {
            report_unusable_subitem(receipt, item, sub_item);
            continue;
        }
        // Every entry is worked out (its faults count), but the row carries
        // the values of the last one only: the table has one row per sub-item.
        SubitemVat vat;
        for (const json::Value& entry : sub_item.at("amounts_per_vat_id").as_array()) vat = subitem_vat(entry);
        // The texts are rendered before write_row is entered, so a value that cannot be rendered
        // leaves no row of this sub-item, though those of earlier ones are already written. A
        // missing quantity_factor gets no default here, unlike in item_columns.
        run.csv.write_row(Table::subitems, closing.key,
                          {receipt.bon_id, pos_zeile, fix_string(sub_item.at("number")), optional_text_field(&sub_item, "gtin"),
                           optional_text_field(&sub_item, "name"), optional_text_field(&sub_item, "group_id"),
                           optional_text_field(&sub_item, "group_name"), format_float(sub_item.at("quantity"), 3),
                           optional_number(sub_item.find("quantity_factor"), 3),
                           optional_text_field(&sub_item, "quantity_measure"), vat.id, vat.incl_vat, vat.excl_vat, vat.vat});
    }
}

}  // namespace kfk
