// The rules a DSFinV-K set is judged by, each with its severity: an error
// where audit software refuses or misreads the value, a warning where it
// reads it but the data is doubtful.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kfk::validation {

enum class Severity { error, warning };

enum class Rule {
    // The set and its description
    index_missing,
    index_malformed,
    dtd_missing,
    dtd_invalid,
    table_file_missing,
    csv_not_listed,
    notation_unsupported,
    external_reference,
    not_a_regular_file,
    table_listed_twice,
    // One table as a file
    record_too_long,
    utf8_invalid,
    encoding_undeclared,
    byte_order_mark,
    record_delimiter,
    header_mismatch,
    range_mismatch,
    field_count,
    open_encapsulator,
    // One value against its column
    too_long,
    not_a_number,
    too_many_decimals,
    date_format,
    key_empty,
    timestamp_not_iso,
    // Between tables
    closing_unknown,
    receipt_unknown,
    line_unknown,
    vat_key_unknown,
    tse_unknown,
    key_duplicate,
    link_unchecked,
    agency_unknown,
    terminal_unknown,
    // What DSFinV-K defines for the content of a row
    receipt_type_unknown,
    receipt_type_empty,
    business_case_type_unknown,
    payment_type_unknown,
    flag_invalid,
    currency_invalid,
    country_invalid,
    vat_rate_mismatch,
    booking_day_invalid,
    receipt_name_missing,
    net_vat_gross,
    closing_without_rows,
    closing_figures_partial,
    receipt_without_rows,
    closing_without_master_data,
    presence_unchecked,
    receipt_sum_mismatch,
    receipt_sum_unchecked,
    closing_payments_mismatch,
    business_cases_vat_mismatch,
    sum_unchecked,
    content_unchecked,
    tse_key_invalid,
    tse_key_not_certificate,
    tse_serial_mismatch,
};

inline constexpr std::size_t RULE_COUNT = static_cast<std::size_t>(Rule::tse_serial_mismatch) + 1;

/// What a rule judges, counted apart in the summary: the set against its
/// index.xml, the relations DSFinV-K makes between the tables, and what
/// DSFinV-K defines for the content (mandatory data, sums, value lists).
enum class RuleKind { index, links, content };

struct RuleInfo {
    Severity severity;
    RuleKind kind;
    std::string_view title;   ///< German, as the report shows it
    std::string_view advice;  ///< the "Was tun" line: what the adviser does about it
};

const RuleInfo& rule_info(Rule rule);

/// One breach of a rule. `line` 0: the file as a whole; `column` and `value`
/// may be empty.
struct Finding {
    Rule rule;
    std::string file{};
    std::size_t line = 0;
    std::string column{};
    std::string value{};
    std::string detail{};
    std::string z_nr{};    ///< the row's closing, when the table has Z_NR
    std::string bon_id{};  ///< the row's receipt, when the table has BON_ID
};

/// "FEHLER" or "WARNUNG".
std::string_view severity_word(Severity severity);

/// One line of the report for a finding, without line end.
std::string describe_finding(const Finding& finding);

/// The case alone, as the summary lists it below its rule's title.
std::string describe_case(const Finding& finding);

}  // namespace kfk::validation
