/*
 * Judges one row at a time: the field count first, then the encoding of the row, then each value
 * by the type of its column, with findings going to the sink as they arise. Undeclared UTF-8 is
 * the exception: it is counted across rows and told by finish(), which therefore has to follow the
 * last check(). Between rows the checker keeps that count, its first finding and the last valid
 * timestamp of each column.
 */
#include "row_checks.hpp"

#include <fmt/format.h>

namespace kfk::validation {

// Each column starts with an empty last timestamp. Empty values never reach that comparison, so
// the first value of a column is parsed. Plan and sink are held by reference and must outlive the
// checker.
RowChecker::RowChecker(const TablePlan& plan, FindingSink& sink)
    : plan_(plan), sink_(sink), last_timestamp_(plan.columns.size()) {}

bool RowChecker::check(std::span<const std::string_view> fields, std::size_t field_count, std::span<const bool> ascii,
                       std::size_t line) {
    // `fields` may hold fewer entries than the row has, so both sizes must match: the checks below
    // index the plan's columns by field position.
    if (field_count != plan_.columns.size() || fields.size() != field_count) {
        report(sink_, plan_, Rule::field_count, line, -1, {},
               fmt::format("erwartet {}, gefunden {}", plan_.columns.size(), field_count));
        return false;
    }
    check_encoding(fields, ascii, line);
    check_values(fields, ascii, line);
    return true;
}

void report_undeclared_utf8(FindingSink& sink, const TablePlan& plan, std::size_t count, Finding first) {
    if (count == 0) return;
    first.detail = fmt::format("index.xml erklärt {}; {} mit UTF-8-Zeichen", plan.encoding,
                               count == 1 ? std::string("1 Zeile") : fmt::format("{} Zeilen", count));
    add_finding(sink, std::move(first));
}

// Moves the stored finding out and leaves the count as it is, so this is to be called once.
void RowChecker::finish() { report_undeclared_utf8(sink_, plan_, undeclared_utf8_, std::move(first_undeclared_utf8_)); }

// Only the first value of a row that breaks the encoding is reported.
void RowChecker::check_encoding(std::span<const std::string_view> fields, std::span<const bool> ascii,
                                std::size_t line) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // ASCII bytes read the same in UTF-8, so they tell nothing about a wrong declaration.
        if (ascii[i]) continue;
        const bool valid = is_valid_utf8(fields[i]);
        if (plan_.utf8 && !valid) {
            report(sink_, plan_, Rule::utf8_invalid, line, static_cast<int>(i), fields[i]);
            return;
        }
        if (!plan_.utf8 && valid) {
            // Returning after the first hit makes this a count of rows, not of values. The finding
            // owns copies of its texts because it is reported later, in finish().
            if (undeclared_utf8_++ == 0)
                first_undeclared_utf8_ = Finding{.rule = Rule::encoding_undeclared,
                                                 .file = plan_.file,
                                                 .line = line,
                                                 .column = plan_.columns[i].column->name,
                                                 .value = std::string(fields[i]),
                                                 .z_nr = std::string(sink_.row_z_nr),
                                                 .bon_id = std::string(sink_.row_bon_id)};
            return;
        }
    }
}

// Runs for every value of the set: the common outcomes are decided here,
// the rest in the checks below.
void RowChecker::check_values(std::span<const std::string_view> fields, std::span<const bool> ascii,
                              std::size_t line) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view value = fields[i];
        const ColumnPlan& column = plan_.columns[i];
        const int position = static_cast<int>(i);
        if (value.empty()) {
            if (column.key) report(sink_, plan_, Rule::key_empty, line, position, value);
            continue;
        }
        switch (column.type) {
            case ColumnType::alphanumeric:
                // A UTF-8 value has no more characters than bytes.
                if (value.size() > column.max_length) check_length(position, value, ascii[i], line);
                break;
            case ColumnType::numeric:
                // A verdict other than ok is not yet a finding; check_number() decides in
                // check_numeric() and may still accept the value.
                if (check_plain_number(value, plan_.notation, column.accuracy, column.implied_accuracy) !=
                    NumberVerdict::ok)
                    check_numeric(position, value, line);
                break;
            case ColumnType::date: check_date(position, value, line); break;
        }
        if (column.timestamp && !same_text(value, last_timestamp_[i])) check_timestamp(position, value, line);
    }
}

// MaxLength counts characters.
void RowChecker::check_length(int i, std::string_view value, bool ascii, std::size_t line) {
    const std::size_t max_length = plan_.columns[i].max_length;
    // Without declared UTF-8 each byte counts as one character.
    const std::size_t length = plan_.utf8 && !ascii ? utf8_length(value) : value.size();
    if (length > max_length)
        report(sink_, plan_, Rule::too_long, line, i, value, fmt::format("{} Zeichen, erlaubt {}", length, max_length));
}

void RowChecker::check_numeric(int i, std::string_view value, std::size_t line) {
    const ColumnDescription& column = *plan_.columns[i].column;
    switch (check_number(value, plan_.notation, column.accuracy, column.implied_accuracy)) {
        case NumberVerdict::ok: break;
        case NumberVerdict::not_a_number: report(sink_, plan_, Rule::not_a_number, line, i, value); break;
        case NumberVerdict::too_many_decimals:
            report(sink_, plan_, Rule::too_many_decimals, line, i, value,
                   fmt::format("erlaubt {} Nachkommastellen", column.accuracy));
            break;
    }
}

void RowChecker::check_date(int i, std::string_view value, std::size_t line) {
    const std::string& format = plan_.columns[i].column->date_format;
    // A column without a date format accepts any value.
    if (!format.empty() && !matches_date_format(value, format))
        report(sink_, plan_, Rule::date_format, line, i, value, "Format " + format);
}

// A value like the last valid one of its column was not checked again.
void RowChecker::check_timestamp(int i, std::string_view value, std::size_t line) {
    if (is_iso8601_date_time(value) || (plan_.columns[i].date_allowed && is_iso8601_date(value))) {
        // Stored on success alone, so a faulty value that repeats is reported for each of its
        // rows.
        last_timestamp_[static_cast<std::size_t>(i)].assign(value);
        return;
    }
    report(sink_, plan_, Rule::timestamp_not_iso, line, i, value);
}

}  // namespace kfk::validation
