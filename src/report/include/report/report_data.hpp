// The figures of the export report as plain records: aggregated per business
// day and per closing from the facts the conversion gathered, never one entry
// per receipt, so a year of a busy register stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/report_facts.hpp"

namespace kfk::report {

/// Lists of findings show at most this many entries, with the total count.
inline constexpr std::size_t LIST_CAP = 200;

struct DayFigures {
    std::string day;  ///< YYYY-MM-DD
    std::size_t closings = 0;
    std::size_t receipts = 0;
    std::size_t lines = 0;
    std::size_t cancelled = 0;
    std::size_t training = 0;
    std::vector<double> gross_by_rate;        ///< aligned with ReportData::rates
    std::vector<double> takings_by_payment;   ///< aligned with ReportData::payment_types
    [[nodiscard]] double gross_total() const;
    [[nodiscard]] double takings_total() const;
};

struct CashCheck {
    std::string file;
    std::string z_nr;
    std::string day;
    std::optional<double> reported;  ///< none: the closing reported no cash amount
    double receipts = 0.0;
    [[nodiscard]] double difference() const { return receipts - reported.value_or(0.0); }
    [[nodiscard]] bool differs() const;
};

/// Missing numbers from..to, both included.
struct NumberGap {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

struct RepeatedNumber {
    std::int64_t number = 0;
    std::size_t times = 0;
};

/// One numbering looked at as a whole: closings of the run, or the receipts
/// of one register.
struct SequenceCheck {
    std::string name;
    std::size_t count = 0;  ///< numbers looked at
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::vector<NumberGap> gaps;
    std::uint64_t missing = 0;
    std::vector<RepeatedNumber> repeats;
    [[nodiscard]] bool clean() const { return gaps.empty() && repeats.empty(); }
};

/// A closing or receipt whose number is missing, empty or not a number.
struct NumberingFinding {
    std::string what;  ///< "Abschluss" or "Beleg"
    std::string file;
    std::string z_nr;
    std::string register_id;
    std::string transaction_id;
    std::string value;
};

struct ReplacedTotal {
    std::string file;
    std::string z_nr;
    std::string day;
    std::string total;
    std::optional<double> reported;
    double recalculated = 0.0;
};

struct SkippedEntry {
    std::string file;
    std::string z_nr;
    std::string kind;
    std::string transaction_id;
    std::string line_id;
    std::string reason;
};

struct FileEntry {
    std::string name;
    std::uintmax_t size = 0;
    std::string sha256;  ///< lower-case hex
};

struct RuleCount {
    std::string title;
    bool error = false;
    std::size_t count = 0;
    std::vector<std::string> first;  ///< the first cases, described
};

struct ValidationSection {
    bool ran = false;
    std::size_t rows = 0;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    std::vector<RuleCount> rules;  ///< the rules that fired
    std::string report_file;
};

struct FlaggedSignature {
    std::string file;
    std::string z_nr;
    std::string bon_id;
    std::string verdict;
    std::string detail;
};

struct TseSection {
    bool ran = false;
    std::size_t valid = 0;
    std::size_t invalid = 0;
    std::size_t not_checkable = 0;
    std::vector<FlaggedSignature> flagged;  ///< at most LIST_CAP
    std::size_t flagged_total = 0;
    std::string log_file;
};

struct MasterInfo {
    std::string company;
    std::string location;
    std::string address;
    std::string register_id;
    std::string register_model;
    std::string register_serial;
    std::string software;
};

struct ReportData {
    MasterInfo master;
    std::size_t closings = 0;
    std::size_t receipts = 0;
    std::size_t lines = 0;
    std::size_t cancelled = 0;
    std::size_t training = 0;
    std::string first_z_nr;
    std::string first_date;
    std::string last_z_nr;
    std::string last_date;

    std::vector<std::string> rates;          ///< highest rate first
    std::vector<std::string> payment_types;  ///< "Bar" first, then by name
    std::vector<DayFigures> days;            ///< ascending
    std::vector<CashCheck> cash_checks;      ///< per closing, in list order
    SequenceCheck closing_numbers;
    std::vector<SequenceCheck> receipt_numbers;  ///< per register
    std::vector<NumberingFinding> numbering_findings;
    std::vector<ReplacedTotal> replaced;
    std::vector<SkippedEntry> skipped;

    std::vector<FileEntry> inputs;
    std::vector<FileEntry> set_files;
    ValidationSection validation;
    TseSection tse;
    std::string program_version;
    std::string created;  ///< local time of creation
};

/// The figures of the closings, in the run's list order.
ReportData build_report_data(const std::vector<ClosingFacts>& closings);

/// Gaps and repeats of a list of numbers (any order).
SequenceCheck check_sequence(std::string name, std::vector<std::int64_t> numbers);

/// The traffic light of the summary and its reasons.
enum class Verdict { green, yellow, red };
struct Assessment {
    Verdict verdict = Verdict::green;
    std::vector<std::string> reasons;  ///< German, worst first
};
Assessment assess(const ReportData& data);

}  // namespace kfk::report
