#include "validation/table_check.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "postprocessing/csv_table.hpp"
#include "validation/record_scanner.hpp"
#include "validation/value_checks.hpp"

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

// DSFinV-K's date-time columns; index.xml declares them AlphaNumeric.
constexpr std::array<std::string_view, 6> TIMESTAMP_COLUMNS = {"Z_ERSTELLUNG", "BON_START",   "BON_ENDE",
                                                               "TSE_TA_START", "TSE_TA_ENDE", "REF_DATUM"};
constexpr std::array<std::string_view, 3> CLOSING_KEY = {"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR"};
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct ColumnPlan {
    const ColumnDescription* column = nullptr;
    bool key = false;        // may not be empty
    bool timestamp = false;  // should hold an ISO 8601 date-time
    bool date_allowed = false;  // ... or a date alone
};

struct TablePlan {
    std::string file;  // the table's name in the report
    TableRole role = TableRole::other;
    CsvDialect dialect{};
    CsvLineEnd record_end = CsvLineEnd::crlf;
    NumberNotation notation{};
    bool utf8 = false;
    std::string encoding{};
    std::vector<ColumnPlan> columns{};
    // Positions of the DSFinV-K key columns among the declared ones; -1: absent.
    std::array<int, 3> closing{-1, -1, -1};
    int bon_id = -1;
    int pos_zeile = -1;
    int tse_id = -1;
    int own_vat_key = -1;  // UST_SCHLUESSEL of vat.csv itself
    std::vector<int> vat_keys{};
};

int position_of(const TableDescription& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].name == name) return static_cast<int>(i);
    return -1;
}

bool has_closing_key(const TablePlan& plan) {
    return std::all_of(plan.closing.begin(), plan.closing.end(), [](int p) { return p >= 0; });
}

std::string_view line_end_name(CsvLineEnd end) {
    switch (end) {
        case CsvLineEnd::crlf: return "CR LF";
        case CsvLineEnd::lf: return "LF";
        case CsvLineEnd::cr: return "CR";
        case CsvLineEnd::end_of_input: break;
    }
    return "Dateiende";
}

// The notation this reader follows, or why it cannot follow the declared one.
std::optional<std::string> read_notation(const TableDescription& table, TablePlan& plan) {
    if (table.fixed_length) return "Tabellen fester Satzlänge (FixedLength) werden nicht geprüft";
    if (table.columns.empty()) return "keine Spalten (VariableLength) erklärt";
    if (table.encoding == "UTF16" || table.encoding == "UTF7")
        return fmt::format("Zeichensatz {} wird nicht geprüft", table.encoding);
    if (table.column_delimiter.size() != 1)
        return fmt::format("ColumnDelimiter \"{}\" ist nicht ein Zeichen", table.column_delimiter);
    if (table.text_encapsulator.size() > 1)
        return fmt::format("TextEncapsulator \"{}\" ist nicht ein Zeichen", table.text_encapsulator);
    if (table.decimal_symbol.size() != 1)
        return fmt::format("DecimalSymbol \"{}\" ist nicht ein Zeichen", table.decimal_symbol);
    if (table.digit_grouping_symbol.size() > 1)
        return fmt::format("DigitGroupingSymbol \"{}\" ist nicht ein Zeichen", table.digit_grouping_symbol);
    if (table.record_delimiter == "\r\n") plan.record_end = CsvLineEnd::crlf;
    else if (table.record_delimiter == "\n") plan.record_end = CsvLineEnd::lf;
    else if (table.record_delimiter == "\r") plan.record_end = CsvLineEnd::cr;
    else return "RecordDelimiter ist weder CR LF noch LF noch CR";
    plan.dialect.separator = table.column_delimiter[0];
    plan.dialect.quote = table.text_encapsulator.empty() ? '\0' : table.text_encapsulator[0];
    plan.notation.decimal = table.decimal_symbol[0];
    plan.notation.grouping = table.digit_grouping_symbol.empty() ? '\0' : table.digit_grouping_symbol[0];
    plan.utf8 = table.encoding == "UTF8";
    plan.encoding = table.encoding;
    return std::nullopt;
}

void plan_columns(const TableDescription& table, TablePlan& plan) {
    for (std::size_t k = 0; k < CLOSING_KEY.size(); ++k) plan.closing[k] = position_of(table, CLOSING_KEY[k]);
    plan.bon_id = position_of(table, "BON_ID");
    plan.pos_zeile = position_of(table, "POS_ZEILE");
    plan.tse_id = position_of(table, "TSE_ID");
    if (plan.role == TableRole::vat) plan.own_vat_key = position_of(table, "UST_SCHLUESSEL");
    if (plan.role != TableRole::vat)
        for (const std::string_view name : {"UST_SCHLUESSEL", "ZI_UST_SCHLUESSEL"})
            if (const int p = position_of(table, name); p >= 0) plan.vat_keys.push_back(p);
    for (const ColumnDescription& column : table.columns) {
        ColumnPlan& c = plan.columns.emplace_back(ColumnPlan{.column = &column});
        const std::string_view name = column.name;
        // DSFinV-K's keys: the closing key everywhere, the receipt key
        // wherever BON_ID stands; POS_ZEILE only in lines, since elsewhere an
        // empty one marks a row of the whole receipt.
        c.key = column.primary_key || std::find(CLOSING_KEY.begin(), CLOSING_KEY.end(), name) != CLOSING_KEY.end() ||
                name == "BON_ID" || (name == "POS_ZEILE" && plan.role == TableRole::lines) ||
                (name == "UST_SCHLUESSEL" && plan.role == TableRole::vat) ||
                (name == "TSE_ID" && plan.role == TableRole::tse);
        c.timestamp = std::find(TIMESTAMP_COLUMNS.begin(), TIMESTAMP_COLUMNS.end(), name) != TIMESTAMP_COLUMNS.end();
        // A reference to an external document (delivery note, invoice)
        // carries that document's date, which has no time.
        c.date_allowed = name == "REF_DATUM";
    }
}

// Keys of neighbouring rows are compared for every row; in place, eight
// bytes at a time, this costs less than a call of memcmp.
bool same_text(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    std::size_t n = a.size();
    for (; n >= 8; p += 8, q += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++p, ++q, --n)
        if (*p != *q) return false;
    return true;
}

void append_number(std::string& key, std::uint32_t number) {
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    key.append(bytes, sizeof number);
}

class TableChecker {
public:
    TableChecker(TablePlan& plan, LinkIndex& links, FindingSink& sink) : plan_(plan), links_(links), sink_(sink) {}

    void report(Rule rule, std::size_t line, int column, std::string_view value, std::string detail = {}) {
        add_finding(sink_, Finding{.rule = rule,
                                   .file = plan_.file,
                                   .line = line,
                                   .column = column >= 0 ? plan_.columns[column].column->name : std::string(),
                                   .value = std::string(value),
                                   .detail = std::move(detail)});
    }

    void report_unchecked_links() {
        const auto unchecked = [&](bool applies, bool read, std::string_view target) {
            if (applies && !read)
                report(Rule::link_unchecked, 0, -1, {},
                       fmt::format("{} fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten", target));
        };
        const bool closing = has_closing_key(plan_);
        unchecked(closing && plan_.role != TableRole::cashpointclosing, links_.closings_read, "cashpointclosing.csv");
        unchecked(closing && plan_.bon_id >= 0 && plan_.role != TableRole::transactions, links_.receipts_read,
                  "transactions.csv");
        unchecked(closing && plan_.bon_id >= 0 && plan_.pos_zeile >= 0 && plan_.role != TableRole::lines,
                  links_.lines_read, "lines.csv");
        unchecked(closing && !plan_.vat_keys.empty(), links_.vat_read, "vat.csv");
        unchecked(plan_.tse_id >= 0 && plan_.role != TableRole::tse, links_.tse_read, "tse.csv");
    }

    void check_row(std::span<const std::string_view> fields, std::span<const bool> ascii, std::size_t line) {
        if (fields.size() != plan_.columns.size()) {
            report(Rule::field_count, line, -1, {},
                   fmt::format("erwartet {}, gefunden {}", plan_.columns.size(), fields.size()));
            return;
        }
        check_encoding(fields, ascii, line);
        for (std::size_t i = 0; i < fields.size(); ++i)
            check_value(static_cast<int>(i), fields[i], ascii[i], line);
        if (has_closing_key(plan_)) check_links(fields, line);
    }

private:
    // Only the first value of a record that breaks the encoding is reported.
    void check_encoding(std::span<const std::string_view> fields, std::span<const bool> ascii, std::size_t line) {
        bool reported = false;
        for (std::size_t i = 0; i < fields.size() && !reported; ++i) {
            if (ascii[i]) continue;
            const bool valid = is_valid_utf8(fields[i]);
            if (plan_.utf8 && !valid) {
                report(Rule::utf8_invalid, line, static_cast<int>(i), fields[i]);
                reported = true;
            } else if (!plan_.utf8 && valid) {
                report(Rule::encoding_undeclared, line, static_cast<int>(i), fields[i],
                       fmt::format("index.xml erklärt {}", plan_.encoding));
                reported = true;
            }
        }
    }

    void check_value(int i, std::string_view value, bool ascii, std::size_t line) {
        const ColumnPlan& plan = plan_.columns[i];
        const ColumnDescription& column = *plan.column;
        if (value.empty()) {
            if (plan.key) report(Rule::key_empty, line, i, value);
            return;
        }
        switch (column.type) {
            case ColumnType::alphanumeric:
                if (column.max_length) {
                    const std::size_t length = plan_.utf8 && !ascii ? utf8_length(value) : value.size();
                    if (length > *column.max_length)
                        report(Rule::too_long, line, i, value,
                               fmt::format("{} Zeichen, erlaubt {}", length, *column.max_length));
                }
                break;
            case ColumnType::numeric:
                switch (check_number(value, plan_.notation, column.accuracy, column.implied_accuracy)) {
                    case NumberVerdict::ok: break;
                    case NumberVerdict::not_a_number: report(Rule::not_a_number, line, i, value); break;
                    case NumberVerdict::too_many_decimals:
                        report(Rule::too_many_decimals, line, i, value,
                               fmt::format("erlaubt {} Nachkommastellen", column.accuracy));
                        break;
                }
                break;
            case ColumnType::date:
                if (!column.date_format.empty() && !matches_date_format(value, column.date_format))
                    report(Rule::date_format, line, i, value, "Format " + column.date_format);
                break;
        }
        if (plan.timestamp && !is_iso8601_date_time(value) && !(plan.date_allowed && is_iso8601_date(value)))
            report(Rule::timestamp_not_iso, line, i, value);
    }

    // The number of the row's closing: a known one, or one numbered after
    // them, reported when cashpointclosing.csv was read and lacks it.
    std::uint32_t closing_of(std::span<const std::string_view> fields, std::size_t line) {
        if (!is_cached_closing(fields)) {
            key_.clear();
            for (std::size_t k = 0; k < plan_.closing.size(); ++k) {
                const std::string_view part = fields[plan_.closing[k]];
                key_.append(part).push_back('\x1F');
                cached_closing_[k].assign(part);
            }
            closing_cached_ = true;
            if (const auto known = links_.closings.find(key_)) {
                closing_id_ = *known;
                closing_known_ = true;
            } else {
                closing_id_ = links_.closings.size() + links_.unknown_closings.insert(key_).first;
                closing_known_ = false;
            }
        }
        // An empty key part is reported as such, not once more as a link.
        const bool complete = std::none_of(plan_.closing.begin(), plan_.closing.end(),
                                           [&](int p) { return fields[p].empty(); });
        if (!closing_known_ && complete && links_.closings_read && plan_.role != TableRole::cashpointclosing)
            report(Rule::closing_unknown, line, plan_.closing[0], joined(fields, plan_.closing));
        return closing_id_;
    }

    // Rows come grouped by closing: most name the one before them.
    bool is_cached_closing(std::span<const std::string_view> fields) const {
        if (!closing_cached_) return false;
        for (std::size_t k = 0; k < plan_.closing.size(); ++k)
            if (!same_text(fields[plan_.closing[k]], cached_closing_[k])) return false;
        return true;
    }

    static std::string joined(std::span<const std::string_view> fields, std::span<const int> positions) {
        std::string text;
        for (const int p : positions) {
            if (!text.empty()) text += ';';
            text.append(fields[p]);
        }
        return text;
    }

    std::uint32_t receipt_of(std::uint32_t closing, std::string_view bon_id, std::size_t line, bool& known) {
        if (!receipt_cached_ || closing != cached_receipt_closing_ || !same_text(bon_id, cached_bon_id_)) {
            receipt_cached_ = true;
            cached_receipt_closing_ = closing;
            cached_bon_id_.assign(bon_id);
            const std::optional<std::uint32_t> next =
                receipt_known_ ? std::optional<std::uint32_t>(receipt_id_ + 1) : std::nullopt;
            if (const auto found = links_.receipts.find(closing, bon_id, next)) {
                receipt_id_ = *found;
                receipt_known_ = true;
            } else {
                receipt_id_ = links_.unknown_receipts.insert(closing, bon_id).first;
                receipt_known_ = false;
            }
        }
        known = receipt_known_;
        if (!known && !bon_id.empty() && links_.receipts_read)
            report(Rule::receipt_unknown, line, plan_.bon_id, bon_id);
        return receipt_id_;
    }

    void check_links(std::span<const std::string_view> fields, std::size_t line) {
        if (plan_.role == TableRole::cashpointclosing) {
            key_.clear();
            for (const int p : plan_.closing) key_.append(fields[p]).push_back('\x1F');
            if (!links_.closings.insert(key_).second)
                report(Rule::key_duplicate, line, plan_.closing[0], joined(fields, plan_.closing),
                       "Z_KASSE_ID, Z_ERSTELLUNG, Z_NR");
            return;
        }
        const std::uint32_t closing = closing_of(fields, line);
        switch (plan_.role) {
            case TableRole::vat:
                if (const int p = plan_.own_vat_key; p >= 0) {
                    key_.clear();
                    append_number(key_, closing);
                    links_.vat_keys.insert(key_.append(fields[p]));
                }
                break;
            case TableRole::tse: links_.tse_ids.insert(fields[plan_.tse_id]); break;
            case TableRole::transactions: {
                if (!links_.receipts.insert(closing, fields[plan_.bon_id]).second)
                    report(Rule::key_duplicate, line, plan_.bon_id, fields[plan_.bon_id],
                           "Z_KASSE_ID, Z_ERSTELLUNG, Z_NR, BON_ID");
                break;
            }
            default: break;
        }
        if (plan_.role != TableRole::transactions && plan_.bon_id >= 0) check_receipt_links(closing, fields, line);
        for (const int p : plan_.vat_keys) {
            if (fields[p].empty()) continue;
            if (links_.vat_read && !is_known_vat_key(closing, fields[p]))
                report(Rule::vat_key_unknown, line, p, fields[p]);
        }
        if (plan_.role != TableRole::tse && plan_.tse_id >= 0 && !fields[plan_.tse_id].empty() && links_.tse_read &&
            !is_known_tse(fields[plan_.tse_id]))
            report(Rule::tse_unknown, line, plan_.tse_id, fields[plan_.tse_id]);
    }

    // A closing has a few VAT keys and one or two TSEs, named by row after
    // row: the last answer is kept. vat.csv and tse.csv, which fill these
    // sets, do not look them up.
    bool is_known_vat_key(std::uint32_t closing, std::string_view vat_key) {
        if (vat_cached_ && closing == cached_vat_closing_ && same_text(vat_key, cached_vat_key_)) return cached_vat_known_;
        key_.clear();
        append_number(key_, closing);
        cached_vat_known_ = links_.vat_keys.find(key_.append(vat_key)).has_value();
        cached_vat_closing_ = closing;
        cached_vat_key_.assign(vat_key);
        vat_cached_ = true;
        return cached_vat_known_;
    }

    bool is_known_tse(std::string_view tse_id) {
        if (tse_cached_ && same_text(tse_id, cached_tse_id_)) return cached_tse_known_;
        cached_tse_known_ = links_.tse_ids.find(tse_id).has_value();
        cached_tse_id_.assign(tse_id);
        tse_cached_ = true;
        return cached_tse_known_;
    }

    void check_receipt_links(std::uint32_t closing, std::span<const std::string_view> fields, std::size_t line) {
        bool known = false;
        const std::uint32_t receipt = receipt_of(closing, fields[plan_.bon_id], line, known);
        if (plan_.pos_zeile < 0) return;
        const std::string_view position = fields[plan_.pos_zeile];
        if (plan_.role == TableRole::lines) {
            if (!position.empty() && !links_.lines.insert(receipt, position))
                report(Rule::key_duplicate, line, plan_.pos_zeile, position,
                       "Z_KASSE_ID, Z_ERSTELLUNG, Z_NR, BON_ID, POS_ZEILE");
            return;
        }
        // An empty POS_ZEILE belongs to the whole receipt; a row of an
        // unknown receipt was reported as such.
        if (position.empty() || !known || !links_.lines_read) return;
        if (!links_.lines.contains(receipt, position)) report(Rule::line_unknown, line, plan_.pos_zeile, position);
    }

    TablePlan& plan_;
    LinkIndex& links_;
    FindingSink& sink_;
    std::string key_;
    std::array<std::string, 3> cached_closing_{};
    bool closing_cached_ = false;
    std::uint32_t closing_id_ = 0;
    bool closing_known_ = false;
    bool receipt_cached_ = false;
    std::uint32_t cached_receipt_closing_ = 0;
    std::string cached_bon_id_;
    std::uint32_t receipt_id_ = 0;
    bool receipt_known_ = false;
    bool vat_cached_ = false;
    std::uint32_t cached_vat_closing_ = 0;
    std::string cached_vat_key_;
    bool cached_vat_known_ = false;
    bool tse_cached_ = false;
    std::string cached_tse_id_;
    bool cached_tse_known_ = false;
};

// Visits every record of the table. Notations whose separator or
// encapsulator is no plain ASCII character, or a line end, are left to the
// shared reader, which is slower but takes any single byte.
template <typename Visit>
void read_records(const fs::path& file, const CsvDialect& dialect, Visit visit) {
    if (RecordScanner::follows(dialect)) {
        RecordScanner scanner(file, dialect);
        while (const TableRecord* record = scanner.next()) visit(*record);
        return;
    }
    scan_csv_records(file, dialect, [&](const CsvRawRecord& raw) {
        const auto flags = std::make_unique<bool[]>(raw.fields.size());
        for (std::size_t i = 0; i < raw.fields.size(); ++i) flags[i] = is_ascii(raw.fields[i]);
        visit(TableRecord{.fields = raw.fields,
                          .ascii = std::span<const bool>(flags.get(), raw.fields.size()),
                          .line_number = raw.line_number,
                          .line_end = raw.line_end,
                          .open_quote = raw.open_quote,
                          .empty_line = raw.empty_line});
    });
}

bool starts_with_byte_order_mark(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char bytes[3] = {};
    in.read(bytes, 3);
    return in.gcount() == 3 && std::string_view(bytes, 3) == BYTE_ORDER_MARK;
}

// Marks a target table as read before its rows come, when it has the
// columns its links need.
void mark_target(const TablePlan& plan, LinkIndex& links) {
    const bool closing = has_closing_key(plan);
    switch (plan.role) {
        case TableRole::cashpointclosing: links.closings_read = closing; break;
        case TableRole::vat:
            links.vat_read = closing && plan.own_vat_key >= 0;
            break;
        case TableRole::tse: links.tse_read = closing && plan.tse_id >= 0; break;
        case TableRole::transactions: links.receipts_read = closing && plan.bon_id >= 0; break;
        case TableRole::lines: links.lines_read = closing && plan.bon_id >= 0 && plan.pos_zeile >= 0; break;
        case TableRole::other: break;
    }
}

bool is_header(std::span<const std::string_view> fields, const TablePlan& plan) {
    if (fields.size() != plan.columns.size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] != plan.columns[i].column->name) return false;
    return true;
}

void check_header(TableChecker& checker, std::span<const std::string_view> fields, const TablePlan& plan,
                  std::size_t line) {
    for (std::size_t i = 0; i < std::max(fields.size(), plan.columns.size()); ++i) {
        const std::string_view found = i < fields.size() ? fields[i] : std::string_view();
        const std::string_view declared =
            i < plan.columns.size() ? std::string_view(plan.columns[i].column->name) : std::string_view();
        if (found == declared) continue;
        checker.report(Rule::header_mismatch, line, -1, found,
                       declared.empty() ? fmt::format("Spalte {} ist nicht erklärt", i + 1)
                                        : fmt::format("Spalte {} erklärt als {}", i + 1, declared));
        return;
    }
}

}  // namespace

TableRole role_of(std::string_view url) {
    std::string name = fs::path(url).filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "cashpointclosing.csv") return TableRole::cashpointclosing;
    if (name == "vat.csv") return TableRole::vat;
    if (name == "tse.csv") return TableRole::tse;
    if (name == "transactions.csv") return TableRole::transactions;
    if (name == "lines.csv") return TableRole::lines;
    return TableRole::other;
}

void check_table(const fs::path& file, const TableDescription& table, LinkIndex& links, FindingSink& sink) {
    TablePlan plan{.file = table.url, .role = role_of(table.url)};
    tally_of(sink.result, plan.file);
    TableChecker checker(plan, links, sink);
    if (const auto unsupported = read_notation(table, plan)) {
        checker.report(Rule::notation_unsupported, 0, -1, {}, *unsupported);
        return;
    }
    plan_columns(table, plan);
    mark_target(plan, links);
    checker.report_unchecked_links();

    const bool byte_order_mark = starts_with_byte_order_mark(file);
    if (byte_order_mark) checker.report(Rule::byte_order_mark, 1, -1, {});
    const std::size_t header_record = table.range_from >= 2 ? table.range_from - 1 : 0;
    std::size_t record = 0;
    std::size_t rows = 0;
    std::size_t beyond_range = 0;
    std::vector<std::string_view> first_fields;
    std::unique_ptr<bool[]> first_ascii;
    read_records(file, plan.dialect, [&](const TableRecord& raw) {
        ++record;
        std::span<const std::string_view> fields = raw.fields;
        std::span<const bool> ascii = raw.ascii;
        if (record == 1 && byte_order_mark && !fields.empty()) {
            first_fields.assign(fields.begin(), fields.end());
            first_fields[0].remove_prefix(std::min(first_fields[0].size(), BYTE_ORDER_MARK.size()));
            fields = first_fields;
            first_ascii = std::make_unique<bool[]>(ascii.size());
            std::copy(ascii.begin(), ascii.end(), first_ascii.get());
            first_ascii[0] = is_ascii(first_fields[0]);
            ascii = std::span<const bool>(first_ascii.get(), ascii.size());
        }
        if (raw.line_end != CsvLineEnd::end_of_input && raw.line_end != plan.record_end)
            checker.report(Rule::record_delimiter, raw.line_number, -1, line_end_name(raw.line_end),
                           fmt::format("erklärt {}", line_end_name(plan.record_end)));
        if (raw.open_quote) checker.report(Rule::open_encapsulator, raw.line_number, -1, {});
        if (record == header_record) {
            check_header(checker, fields, plan, raw.line_number);
            return;
        }
        if (record < table.range_from) return;
        if (table.range_to && record > *table.range_to) {
            ++beyond_range;
            return;
        }
        if (record == 1 && is_header(fields, plan)) {
            checker.report(Rule::range_mismatch, raw.line_number, -1, {},
                           "die Kopfzeile liegt im Datenbereich (Range From 1)");
            return;
        }
        ++rows;
        if (raw.empty_line) {
            checker.report(Rule::field_count, raw.line_number, -1, {}, "Leerzeile");
            return;
        }
        if (!raw.open_quote) checker.check_row(fields, ascii, raw.line_number);
    });
    tally_of(sink.result, plan.file).rows += rows;
    sink.result.rows += rows;
    if (header_record && record < header_record)
        checker.report(Rule::header_mismatch, header_record, -1, {}, "Kopfzeile fehlt");
    if (beyond_range)
        checker.report(Rule::range_mismatch, 0, -1, {},
                       fmt::format("{} Sätze nach Satz {} (Range) werden nicht eingelesen", beyond_range,
                                   *table.range_to));
}

}  // namespace kfk::validation
