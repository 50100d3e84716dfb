/*
 * Turns a table's description into the plan its row checks work from. read_notation accepts or
 * refuses the declared encoding and delimiters, and plan_columns then resolves column names to
 * positions and sets what each column is checked for. plan.columns is filled in the declared
 * order, so a position found in the description also indexes the plan's columns. plan.role has to
 * be set before plan_columns runs, because several look-ups depend on it. Each ColumnPlan points
 * into the TableDescription, which must therefore outlive the plan and keep its columns in place.
 */
#include "table_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kfk::validation {

namespace {

// DSFinV-K's date-time columns; index.xml declares them AlphaNumeric.
constexpr std::array<std::string_view, 6> TIMESTAMP_COLUMNS = {"Z_ERSTELLUNG", "BON_START",   "BON_ENDE",
                                                               "TSE_TA_START", "TSE_TA_ENDE", "REF_DATUM"};
constexpr std::array<std::string_view, 3> CLOSING_KEY = {"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR"};

// Searches the description, so it works while plan.columns is still empty. The first column of
// that name wins, and the match is case-sensitive.
int position_of(const TableDescription& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Searches the plan instead of the description, so it finds nothing until plan_columns has run.
int column_position(const TablePlan& plan, std::string_view name) {
    for (std::size_t i = 0; i < plan.columns.size(); ++i)
        if (plan.columns[i].column->name == name) return static_cast<int>(i);
    return -1;
}

// Position 0 is a valid column, hence the test against 0 and not for a non-zero value.
bool has_closing_key(const TablePlan& plan) {
    return std::all_of(plan.closing.begin(), plan.closing.end(), [](int p) { return p >= 0; });
}

// The column is either negative, which leaves the finding's column name empty, or a valid index
// into plan.columns; the upper bound is not tested here.
void report(FindingSink& sink, const TablePlan& plan, Rule rule, std::size_t line, int column,
            std::string_view value, std::string detail) {
    add_finding(sink, Finding{.rule = rule,
                              .file = plan.file,
                              .line = line,
                              .column = column >= 0 ? plan.columns[column].column->name : std::string(),
                              .value = std::string(value),
                              .detail = std::move(detail)});
}

// The notation this reader follows, or why it cannot follow the declared one.
std::optional<std::string> read_notation(const TableDescription& table, TablePlan& plan) {
    // Every refusal returns before the plan is written to, so a table that cannot be followed
    // leaves the plan as it was.
    if (table.fixed_length) return "Tabellen fester Satzlänge (FixedLength) werden nicht geprüft";
    if (table.columns.empty()) return "keine Spalten (VariableLength) erklärt";
    if (table.encoding == "UTF16" || table.encoding == "UTF7")
        return fmt::format("Zeichensatz {} wird nicht geprüft", table.encoding);
    // size() counts bytes, so a delimiter that takes two bytes in UTF-8 is refused as well. The
    // encapsulator and the grouping symbol below may also be empty, which the plan records as
    // '\0'.
    if (table.column_delimiter.size() != 1)
        return fmt::format("ColumnDelimiter \"{}\" ist nicht ein Zeichen", table.column_delimiter);
    if (table.text_encapsulator.size() > 1)
        return fmt::format("TextEncapsulator \"{}\" ist nicht ein Zeichen", table.text_encapsulator);
    if (table.decimal_symbol.size() != 1)
        return fmt::format("DecimalSymbol \"{}\" ist nicht ein Zeichen", table.decimal_symbol);
    if (table.digit_grouping_symbol.size() > 1)
        return fmt::format("DigitGroupingSymbol \"{}\" ist nicht ein Zeichen", table.digit_grouping_symbol);
    // The escapes are compared as real control characters, so the description must already hold
    // the decoded delimiter.
    if (table.record_delimiter == "\r\n") plan.record_end = CsvLineEnd::crlf;
    else if (table.record_delimiter == "\n") plan.record_end = CsvLineEnd::lf;
    else if (table.record_delimiter == "\r") plan.record_end = CsvLineEnd::cr;
    else return "RecordDelimiter ist weder CR LF noch LF noch CR";
    plan.dialect.separator = table.column_delimiter[0];
    plan.dialect.quote = table.text_encapsulator.empty() ? '\0' : table.text_encapsulator[0];
    plan.notation.decimal = table.decimal_symbol[0];
    plan.notation.grouping = table.digit_grouping_symbol.empty() ? '\0' : table.digit_grouping_symbol[0];
    // Any encoding name other than UTF8 that got this far leaves this flag false; the name itself
    // is kept beside it.
    plan.utf8 = table.encoding == "UTF8";
    plan.encoding = table.encoding;
    return std::nullopt;
}

void plan_columns(const TableDescription& table, TablePlan& plan) {
    for (std::size_t k = 0; k < CLOSING_KEY.size(); ++k) plan.closing[k] = position_of(table, CLOSING_KEY[k]);
    plan.bon_id = position_of(table, "BON_ID");
    plan.pos_zeile = position_of(table, "POS_ZEILE");
    plan.tse_id = position_of(table, "TSE_ID");
    plan.agency = position_of(table, "AGENTUR_ID");
    // These positions are set for their own role only, so a column of the same name in another
    // table stays at -1 and takes no part in the receipt sums.
    if (plan.role == TableRole::transactions) {
        plan.receipt_gross = position_of(table, "UMS_BRUTTO");
        plan.receipt_type = position_of(table, "BON_TYP");
    }
    if (plan.role == TableRole::cashpointclosing) {
        plan.payments = position_of(table, "Z_SE_ZAHLUNGEN");
        plan.cash = position_of(table, "Z_SE_BARZAHLUNGEN");
    }
    // Looked up without regard to the role: a table counts as having payments by its columns
    // alone.
    plan.payment_type = position_of(table, "ZAHLART_TYP");
    plan.payment_amount = position_of(table, "BASISWAEH_BETRAG");
    if (plan.role == TableRole::vat) plan.vat_name = position_of(table, "UST_BESCHR");
    plan.vat_gross = position_of(table, "Z_UMS_BRUTTO");
    // BON_BRUTTO is a fallback only. A table that declares both columns is summed by Z_UMS_BRUTTO.
    if (plan.vat_gross < 0) plan.vat_gross = position_of(table, "BON_BRUTTO");
    plan.terminal = position_of(table, plan.role == TableRole::lines ? "POS_TERMINAL_ID" : "TERMINAL_ID");
    if (plan.role == TableRole::vat) plan.own_vat_key = position_of(table, "UST_SCHLUESSEL");
    // In the vat table UST_SCHLUESSEL is the table's own key, not a link, so its vat_keys stays
    // empty. Elsewhere the list holds zero, one or two positions.
    if (plan.role != TableRole::vat)
        for (const std::string_view name : {"UST_SCHLUESSEL", "ZI_UST_SCHLUESSEL"})
            if (const int p = position_of(table, name); p >= 0) plan.vat_keys.push_back(p);
    for (const ColumnDescription& column : table.columns) {
        // The reference is good only until the next emplace_back, which may move the vector's
        // elements; nothing in the loop body may append again. A missing MaxLength becomes
        // SIZE_MAX, so a length compare needs no special case.
        ColumnPlan& c = plan.columns.emplace_back(
            ColumnPlan{.column = &column,
                       .type = column.type,
                       .max_length = column.max_length.value_or(SIZE_MAX),
                       .accuracy = column.accuracy,
                       .implied_accuracy = column.implied_accuracy});
        const std::string_view name = column.name;
        // DSFinV-K's keys: the closing key everywhere, the receipt key
        // wherever BON_ID stands; POS_ZEILE only in lines, since elsewhere an
        // empty one marks a row of the whole receipt.
        c.key = column.primary_key || std::find(CLOSING_KEY.begin(), CLOSING_KEY.end(), name) != CLOSING_KEY.end() ||
                name == "BON_ID" || (name == "POS_ZEILE" && plan.role == TableRole::lines) ||
                (name == "UST_SCHLUESSEL" && plan.role == TableRole::vat) ||
                (name == "TSE_ID" && plan.role == TableRole::tse);
        // Decided by the name alone, whatever type the column declares.
        c.timestamp = std::find(TIMESTAMP_COLUMNS.begin(), TIMESTAMP_COLUMNS.end(), name) != TIMESTAMP_COLUMNS.end();
        // A reference to an external document (delivery note, invoice)
        // carries that document's date, which has no time.
        c.date_allowed = name == "REF_DATUM";
    }
}

}  // namespace kfk::validation
