#include "conversion/lines.hpp"

#include <optional>
#include <vector>

#include "conversion/line_items.hpp"
#include "conversion/row_fields.hpp"
#include "conversion/error_lines.hpp"
#include "conversion/vat_split.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

using namespace row_fields;

// The size must match the number of names. With too few names the array is filled up with empty
// views, and since an empty text is found in every string, is_bonpos_type would then accept any
// type.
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

// A type matches when it contains one of the names, so "Umsatz" with a suffix counts too. The
// comparison is case-sensitive, and an empty type matches nothing.
bool is_bonpos_type(std::string_view type) {
    for (std::string_view name : BONPOS_TYPES)
        if (type.find(name) != std::string_view::npos) return true;
    return false;
}

namespace {

// The rows a line gives besides its lines row. They are held back until the
// lines row is written: a reference or VAT row whose POS_ZEILE no lines row
// has is a dangling position to every reader of the set.
struct HeldBackRows {
    /// REF_TYP to REF_BON_ID of the line's reference row, when it has one.
    std::optional<std::array<std::string, 6>> reference;
    /// UST_SCHLUESSEL, POS_BRUTTO, POS_NETTO, POS_UST per usable VAT entry.
    std::vector<std::array<std::string, 4>> vat;
    /// Whether some VAT entry carries an amount other than zero.
    bool has_amount = false;
};

// Only the first reference of a line is exported; the table has one row per line.
void read_line_reference(const json::Value& line, HeldBackRows& rows) {
    const json::Value& references = line.at("references");
    const json::Value* first =
        references.is_array() && !references.as_array().empty() ? &references.as_array().front() : nullptr;
    if (!first || !has_key(*first, "type") || !has_key(*first, "id")) {
        log::warning("WARNING: Transaction Data Line Reference missing Variables" + compact_json(line));
        return;
    }
    rows.reference = {fix_string(first->at("type")), optional_text_field(first, "name"),
                      optional_text_field(first, "date"), optional_text_field(first, "cash_register_id"),
                      optional_text_field(first, "cash_point_closing"), fix_string(first->at("id"))};
}

bool has_all_keys(const json::Value& entry, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (!has_key(entry, key)) return false;
    return true;
}

// A text that reads as no number (or a list where a number belongs) is no
// zero either: what the table would have shown is not known to be nothing.
bool is_zero_amount(const json::Value& v) {
    if (v.is_number()) return v.to_double() == 0.0;
    double d = 0.0;
    return v.is_string() && parse_decimal_text(v.as_string(), d) && d == 0.0;
}

// An entry with its own net and VAT is taken as it stands; one that gives the
// gross amount alone is split by its VAT key.
void read_lines_vat(const json::Value& business_case, HeldBackRows& rows) {
    const json::Value* amounts = business_case.find("amounts_per_vat_id");
    if (!amounts) return;
    for (const json::Value& entry : amounts->as_array()) {
        if (has_all_keys(entry, {"id", "incl_vat", "excl_vat", "vat"})) {
            rows.vat.push_back({fix_string(entry.at("id")), format_float(entry.at("incl_vat"), 2),
                                format_float(entry.at("excl_vat"), 2), format_float(entry.at("vat"), 2)});
            rows.has_amount = rows.has_amount || !is_zero_amount(entry.at("incl_vat")) ||
                              !is_zero_amount(entry.at("excl_vat")) || !is_zero_amount(entry.at("vat"));
        } else if (has_all_keys(entry, {"id", "incl_vat"})) {
            const VatSplit split = calculate_vat(entry.at("id"), entry.at("incl_vat"));
            rows.vat.push_back({fix_string(entry.at("id")), format_float(entry.at("incl_vat"), 2),
                                format_number(split.net, 2), format_number(split.vat, 2)});
            rows.has_amount = rows.has_amount || !is_zero_amount(entry.at("incl_vat")) || split.net != 0.0 ||
                              split.vat != 0.0;
        } else {
            log::warning("WARNING:Vat type not complete: " + compact_json(entry));
        }
    }
}

/// GUTSCHEIN_NR to STK_BR, rendered before anything of the line is written,
/// so that a value the row cannot take leaves none of the line's rows behind.
using LinesRowFields = std::array<std::string, 16>;

LinesRowFields lines_row_fields(const ReceiptContext& receipt, const json::Value& line,
                                const json::Value& business_case, ItemColumns item) {
    return {fix_string(line.find("voucher_id")),
            text_or(line.find("text"), DEFAULT_ARTICLE_TEXT),
            quote_field(receipt.pos_id),
            fix_string(business_case.at("type")),
            optional_text_field(&business_case, "name"),
            flag_or(line.find("in_house"), "1"),
            flag_or(line.find("storno"), "0"),
            optional_text_field(&business_case, "purchaser_agency_id"),
            std::move(item.number),
            std::move(item.gtin),
            std::move(item.group_id),
            std::move(item.group_name),
            std::move(item.quantity),
            std::move(item.factor),
            std::move(item.measure),
            std::move(item.price_per_unit)};
}

// In the order the rows of a line have always had: reference, lines_vat, lines.
void write_position(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                    std::string_view pos_zeile, const HeldBackRows& rows, const LinesRowFields& f) {
    if (const auto& r = rows.reference)
        run.csv.write_row(Table::references, closing.key,
                          {receipt.bon_id, pos_zeile, (*r)[0], (*r)[1], (*r)[2], (*r)[3], (*r)[4], (*r)[5]});
    for (const auto& v : rows.vat)
        run.csv.write_row(Table::lines_vat, closing.key, {receipt.bon_id, pos_zeile, v[0], v[1], v[2], v[3]});
    // The report counts the lines the table holds, not those the receipts list.
    if (closing.facts) ++closing.facts->lines;
    run.csv.write_row(Table::lines, closing.key,
                      {receipt.bon_id, pos_zeile, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
                       f[11], f[12], f[13], f[14], f[15]});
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
    // The id may be the very member that is missing, so it is looked up without throwing and noted
    // as an empty text when absent.
    const json::Value* id = json::member_or_null(&line, "id");
    closing.facts->skipped.push_back({"Zeile", receipt.bon_id_plain, id ? plain(*id) : std::string(), std::move(reason)});
}

// The log only: the console lines stay for faults of the data, and this line
// is sound, it just has no place in the set.
void report_line_without_position(const ClosingState& closing, const ReceiptContext& receipt, const json::Value& line,
                                  const json::Value& type) {
    log::warning("WARNING: Line is no DSFinV-K position, its amounts are not exported: " + compact_json(line));
    note_skipped_line(closing, receipt, line,
                      "Geschäftsvorfall " + plain(type) + " ist keine DSFinV-K-Position, Beträge nicht exportiert");
}

}  // namespace

void write_line(RunState& run, const ClosingState& closing, const ReceiptContext& receipt, const json::Value& line) {
    if (!has_key(line, "id") || !has_key(line, "business_case")) {
        report_malformed_line(line);
        note_skipped_line(closing, receipt, line, "Zeile ohne id oder business_case");
        return;
    }
    const std::string pos_zeile = fix_string(line.at("id"));
    HeldBackRows rows;
    if (line.contains("references")) read_line_reference(line, rows);

    const json::Value& business_case = line.at("business_case");
    const json::Value* type = business_case.find("type");
    if (!type) {
        report_missing_business_case_type(business_case);
        note_skipped_line(closing, receipt, line, "Geschäftsvorfall ohne type");
        return;
    }
    read_lines_vat(business_case, rows);
    if (!is_bonpos_type(type->as_string())) {
        // An info line of the register (a subtotal, say) is no position of
        // DSFinV-K; one that carries amounts loses them, which is worth a word.
        if (rows.has_amount) report_line_without_position(closing, receipt, line, *type);
        return;
    }

    const json::Value* item = line.find("item");
    if (!item || !item_is_complete(*item)) {
        write_position(run, closing, receipt, pos_zeile, rows, lines_row_fields(receipt, line, business_case, {}));
        return;
    }
    write_position(run, closing, receipt, pos_zeile, rows,
                   lines_row_fields(receipt, line, business_case, item_columns(*item)));
    write_itemamounts(run, closing, receipt, pos_zeile, *item);
    write_subitems(run, closing, receipt, pos_zeile, *item);
}

}  // namespace kfk
