#include "conversion/lines.hpp"

#include "conversion/line_items.hpp"
#include "conversion/row_fields.hpp"
#include "conversion/run_parser.hpp"
#include "conversion/vat_split.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

using namespace row_fields;

const std::array<std::string_view, 25> BONPOS_TYPES = {
    "Umsatz",
    "Pfand",
    "PfandRueckzahlung",
    "Rabatt",
    "Aufschlag",
    "ZuschussEcht",
    "ZuschussUnecht",
    "TrinkgeldAG",
    "TrinkgeldAN",
    "EinzweckgutscheinKauf",
    "EinzweckgutscheinEinloesung",
    "MehrzweckgutscheinKauf",
    "MehrzweckgutscheinEinloesung",
    "Forderungsentstehung",
    "Forderungsaufloesung",
    "Anzahlungseinstellung",
    "Anzahlungsaufloesung",
    "Anfangsbestand",
    "Privatentnahme",
    "Privateinlage",
    "Geldtransit",
    "Lohnzahlung",
    "Einzahlung",
    "Auszahlung",
    "DifferenzSollIst",
};

bool is_bonpos_type(std::string_view type) {
    for (std::string_view name : BONPOS_TYPES)
        if (type.find(name) != std::string_view::npos) return true;
    return false;
}

namespace {

// Only the first reference of a line is exported; the table has one row per line.
void write_line_reference(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                          std::string_view pos_zeile, const json::Value& line) {
    const json::Value& references = line.at("references");
    const json::Value* first =
        references.is_array() && !references.as_array().empty() ? &references.as_array().front() : nullptr;
    if (!first || !has_key(*first, "type") || !has_key(*first, "id")) {
        log::warning("WARNING: Transaction Data Line Reference missing Variables" + compact_json(line));
        return;
    }
    run.csv.write_row(Table::references, closing.key,
                      {receipt.bon_id, pos_zeile, fix_string(first->at("type")), optional_text_field(first, "name"),
                       optional_text_field(first, "date"), optional_text_field(first, "cash_register_id"),
                       optional_text_field(first, "cash_point_closing"), fix_string(first->at("id"))});
}

bool has_all_keys(const json::Value& entry, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (!has_key(entry, key)) return false;
    return true;
}

// An entry with its own net and VAT is taken as it stands; one that gives the
// gross amount alone is split by its VAT key.
void write_lines_vat(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                     std::string_view pos_zeile, const json::Value& business_case) {
    const json::Value* amounts = business_case.find("amounts_per_vat_id");
    if (!amounts) return;
    for (const json::Value& entry : amounts->as_array()) {
        if (has_all_keys(entry, {"id", "incl_vat", "excl_vat", "vat"})) {
            run.csv.write_row(Table::lines_vat, closing.key,
                              {receipt.bon_id, pos_zeile, fix_string(entry.at("id")),
                               format_float(entry.at("incl_vat"), 2), format_float(entry.at("excl_vat"), 2),
                               format_float(entry.at("vat"), 2)});
        } else if (has_all_keys(entry, {"id", "incl_vat"})) {
            const VatSplit split = calculate_vat(entry.at("id"), entry.at("incl_vat"));
            run.csv.write_row(Table::lines_vat, closing.key,
                              {receipt.bon_id, pos_zeile, fix_string(entry.at("id")),
                               format_float(entry.at("incl_vat"), 2), format_number(split.net, 2),
                               format_number(split.vat, 2)});
        } else {
            log::warning("WARNING:Vat type not complete: " + compact_json(entry));
        }
    }
}

void write_lines_row(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                     std::string_view pos_zeile, const json::Value& line, const json::Value& business_case,
                     const ItemColumns& item) {
    // The report counts the lines the table holds, not those the receipts list.
    if (closing.facts) ++closing.facts->lines;
    run.csv.write_row(
        Table::lines, closing.key,
        {receipt.bon_id, pos_zeile, fix_string(line.find("voucher_id")), text_or(line.find("text"), DEFAULT_ARTICLE_TEXT),
         quote_field(receipt.pos_id), fix_string(business_case.at("type")), optional_text_field(&business_case, "name"),
         flag_or(line.find("in_house"), "1"), flag_or(line.find("storno"), "0"),
         optional_text_field(&business_case, "purchaser_agency_id"), item.number, item.gtin, item.group_id, item.group_name,
         item.quantity, item.factor, item.measure, item.price_per_unit});
}

void report_malformed_line(const json::Value& line) {
    const std::string dump = compact_json(line);
    log::warning("WARNING:Missformated line" + dump);
    data_json_error("WARNING: Missformated line" + dump);
}

void report_missing_business_case_type(const json::Value& business_case) {
    const std::string dump = compact_json(business_case);
    log::warning("WARNING: Business_case missing" + dump);
    data_json_error("WARNING: Business_case missing" + dump);
}

// The export report lists every line left out, with its receipt.
void note_skipped_line(const ClosingState& closing, const ReceiptContext& receipt, const json::Value& line,
                       std::string reason) {
    if (!closing.facts) return;
    const json::Value* id = json::member_or_null(&line, "id");
    closing.facts->skipped.push_back({"Zeile", receipt.bon_id_plain, id ? plain(*id) : std::string(), std::move(reason)});
}

}  // namespace

void write_line(RunState& run, const ClosingState& closing, const ReceiptContext& receipt, const json::Value& line) {
    if (!has_key(line, "id") || !has_key(line, "business_case")) {
        report_malformed_line(line);
        note_skipped_line(closing, receipt, line, "Zeile ohne id oder business_case");
        return;
    }
    const std::string pos_zeile = fix_string(line.at("id"));
    if (line.contains("references")) write_line_reference(run, closing, receipt, pos_zeile, line);

    const json::Value& business_case = line.at("business_case");
    const json::Value* type = business_case.find("type");
    if (!type) {
        report_missing_business_case_type(business_case);
        note_skipped_line(closing, receipt, line, "Gesch\xC3\xA4" "ftsvorfall ohne type");
        return;
    }
    write_lines_vat(run, closing, receipt, pos_zeile, business_case);
    if (!is_bonpos_type(type->as_string())) return;

    const json::Value* item = line.find("item");
    if (!item || !item_is_complete(*item)) {
        write_lines_row(run, closing, receipt, pos_zeile, line, business_case, ItemColumns{});
        return;
    }
    write_lines_row(run, closing, receipt, pos_zeile, line, business_case, item_columns(*item));
    write_itemamounts(run, closing, receipt, pos_zeile, *item);
    write_subitems(run, closing, receipt, pos_zeile, *item);
}

}  // namespace kfk
