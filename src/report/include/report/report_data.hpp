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
    std::string day;  ///< YYYY-MM-DD (a month's figures: YYYY-MM)
    std::size_t closings = 0;
    std::size_t receipts = 0;
    std::size_t lines = 0;
    std::size_t cancelled = 0;
    std::size_t training = 0;
    std::size_t tse_errors = 0;  ///< receipts whose TSE gave an error text
    std::vector<double> gross_by_rate;        ///< aligned with ReportData::rates
    std::vector<double> net_by_rate;          ///< the same receipts' excl_vat, aligned likewise
    std::vector<double> vat_by_rate;          ///< and their vat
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

/// Missing numbers from..to, both included, seen at the closing `z_nr` of
/// `date` (its business day): the closing of the number after the gap. For
/// closing numbers `from_date` is the business day of the closing before it.
struct NumberGap {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string z_nr;
    std::string date;
    std::string from_date;
    [[nodiscard]] std::uint64_t size() const {
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from) + 1;
    }
};

/// A number given more than once in one series, with the closing of each
/// time. `fall_from` is set where the number came after a higher one inside
/// the same closing: a fall that does not start a new series.
struct RepeatedNumber {
    std::int64_t number = 0;
    std::size_t times = 0;
    std::vector<std::string> z_nrs;
    std::optional<std::int64_t> fall_from;
};

/// A fall of the number from one closing to the next: a new start of the
/// series, with the closing that starts it.
struct Restart {
    std::int64_t number = 0;
    std::int64_t previous = 0;
    std::string z_nr;
    std::string date;
};

/// One numbering of one register (Z_KASSE_ID), read in the order of the
/// closings' Z_ERSTELLUNG and then of the rows.
struct SequenceCheck {
    std::string name;
    std::string register_id;
    std::size_t count = 0;  ///< whole numbers looked at
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::vector<NumberGap> gaps;
    std::uint64_t missing = 0;
    std::vector<RepeatedNumber> repeats;
    std::vector<Restart> restarts;
    /// Numbers that are not whole numbers. When no number of the series is
    /// one, the series is named and not counted.
    std::size_t not_whole = 0;
    [[nodiscard]] bool counted() const { return count > 0 || not_whole == 0; }
    [[nodiscard]] bool clean() const { return gaps.empty() && repeats.empty(); }
};

/// A closing or receipt whose number is missing, empty or not a number.
struct NumberingFinding {
    std::string what;  ///< "Abschluss" or "Beleg"
    std::string field;  ///< "Z_NR", "BON_NR" or "BON_ID"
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
    /// Cash per currency: each currency apart, never added up.
    std::vector<CurrencyAmounts> by_currency;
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

/// What a tax adviser hands to the auditor with the data medium: the files of
/// the set by their path inside it ("index.xml", "Dokumente/<name>"), sorted
/// by that path in byte order, and one digest over their list. The run's log
/// and the archive are named apart: neither is a file of the set.
struct HandoverFacts {
    std::vector<FileEntry> files;
    std::string list_sha256;  ///< SHA-256 of handover_list_text(files)
    std::optional<FileEntry> log;      ///< "_Parsing.log", which every later run extends
    std::optional<FileEntry> archive;  ///< the hand-over ZIP beside the set, when one was written
};

/// An input file that the check before the conversion left out, and why.
struct LeftOutFile {
    std::string name;
    std::string reason;
};

/// An input file that the check repaired: the original as it was kept
/// (".broken") and the repaired file that was converted, with their digests.
struct RepairedFile {
    FileEntry original;
    FileEntry repaired;
};

struct RuleCount {
    std::string title;
    bool error = false;
    std::size_t count = 0;
    std::vector<std::string> first;  ///< the first cases, described
    std::string advice{};            ///< what to do about it, one line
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
    std::string detail;  ///< the reason and what the check names of the case
    std::string reason;  ///< the kind of finding alone
};

/// One kind of finding of the TSE check (its verdict and reason) and how often.
struct TseFindingKind {
    std::string verdict;
    std::string reason;
    std::size_t count = 0;
};

/// Where a counter of a TSE falls or repeats. Signature counters rise for
/// start, update and system log entries too, and transaction numbers are
/// shared by every client of a TSE, so a jump of either is no finding.
struct TseCounterBreak {
    std::string tse;
    std::string counter;  ///< "Transaktionsnummer" or "Signaturzähler"
    std::string file;
    std::string z_nr;
    std::string bon_id;
    std::uint64_t value = 0;
    std::string previous_bon_id;
    std::uint64_t previous_value = 0;
};

struct TseSection {
    bool ran = false;
    std::size_t valid = 0;
    std::size_t invalid = 0;
    std::size_t not_checkable = 0;
    std::vector<FlaggedSignature> flagged;  ///< every one, in input order; the page shows LIST_CAP
    std::size_t flagged_total = 0;
    std::string log_file;
    std::vector<TseFindingKind> kinds;  ///< in order of first appearance
    std::vector<TseCounterBreak> breaks;
};

/// The set against its TSEs' own TAR exports, per TSE and finding.
struct TseExportSection {
    struct Tse {
        std::string serial;  ///< lower-case hex
        std::size_t messages = 0;
        std::size_t valid = 0, invalid = 0, unchecked = 0;
        std::string chain;  ///< the certificate chain and the root's fingerprint, or why it fails
        bool in_set = false;  ///< a TSE of the set: the figures below count
        std::size_t rows = 0, equal = 0, differing = 0, without_log = 0, logs_without_row = 0, logs_out_of_scope = 0;
    };
    bool ran = false;
    std::size_t tars = 0;
    std::size_t messages = 0;
    std::vector<Tse> tses;
    std::vector<std::string> findings;  ///< every one, described; the page shows LIST_CAP
    std::size_t failing = 0;            ///< findings that make the cross-check fail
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

/// Master data of a register as it held over a range of closings: a new
/// range starts where the model, serial, software or location changes.
struct MasterRange {
    std::string register_id;
    std::string model;
    std::string serial;
    std::string software;
    std::string location;
    std::string first_z_nr;
    std::string first_date;
    std::string last_z_nr;
    std::string last_date;
    std::size_t closings = 0;
};

/// Storno, training and benefit in kind receipts of the whole set.
struct ReceiptKinds {
    CountedAmount cancelled;  ///< storno true
    CountedAmount voids;      ///< AVBelegstorno
    CountedAmount training;   ///< AVTraining
    CountedAmount benefits;   ///< AVSachbezug
    CountedAmount cancelled_lines;  ///< lines with storno true
};

/// The receipts of one terminal of one register.
struct TerminalRow {
    std::string register_id;
    std::string terminal;  ///< "" where the receipts name none
    std::size_t receipts = 0;
    double gross = 0.0;
};

/// A receipt whose TSE time lies far from its own, with its closing.
struct TseTimeRow {
    std::string file;
    std::string z_nr;
    std::string date;
    std::string transaction_id;
    std::int64_t seconds = 0;
};

/// The TSE's times against the receipts' own, and its error texts.
struct TseTimes {
    // Not `far`: windows.h defines that as an empty macro.
    std::size_t far_apart = 0;  ///< receipts more than TSE_TIME_TOLERANCE_S apart
    std::int64_t largest_seconds = 0;
    std::vector<TseTimeRow> cases;  ///< the first of each closing, in list order
};

/// A closing's cash difference and the sum of the differences up to it, in
/// the order of the closings' creation.
struct CashTrendPoint {
    std::string register_id;
    std::string z_nr;
    std::string date;
    double difference = 0.0;
    double running = 0.0;
};

struct ReportData {
    MasterInfo master;
    std::vector<MasterRange> master_ranges;  ///< per register, in the order of the closings' creation
    /// The currency of most closings (base_currency_code), shown first.
    std::string main_currency;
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
    std::vector<DayFigures> months;          ///< the days summed per month, `day` as "YYYY-MM"
    ReceiptKinds kinds;
    std::vector<TerminalRow> terminals;  ///< per register, terminals in order of first appearance
    TseTimes tse_times;
    std::vector<CashTrendPoint> cash_trend;  ///< per register, in the order of creation
    std::vector<CashCheck> cash_checks;      ///< per closing, in list order
    std::vector<SequenceCheck> closing_numbers;  ///< per register
    std::vector<SequenceCheck> receipt_numbers;  ///< BON_NR per register
    std::vector<SequenceCheck> receipt_ids;      ///< BON_ID per register
    std::vector<NumberingFinding> numbering_findings;
    std::vector<ReplacedTotal> replaced;
    std::vector<SkippedEntry> skipped;
    /// Input files the check left out; they are missing from the export.
    std::vector<LeftOutFile> left_out;
    std::vector<RepairedFile> repaired_inputs;

    std::vector<FileEntry> inputs;
    std::vector<FileEntry> set_files;  ///< every file below "CSVs" and "Dokumente" but the log
    HandoverFacts handover;
    ValidationSection validation;
    TseSection tse;
    TseExportSection tse_export;
    std::string program_version;
    std::string created;      ///< local time of creation, as German texts write it
    std::string created_iso;  ///< the same as ISO 8601 with the offset, "2024-05-01T22:00:00+0200"
};

/// The figures of the closings, in the run's list order.
ReportData build_report_data(const std::vector<ClosingFacts>& closings);

/// Receipt kinds, terminals, TSE times and the cash trend of the closings.
void collect_receipt_figures(ReportData& data, const std::vector<ClosingFacts>& closings);


/// Gaps and repeats of a set of numbers (any order), without regard to
/// closings or new starts.
SequenceCheck check_sequence(std::string name, std::vector<std::int64_t> numbers);

/// The traffic light of the summary and its reasons.
enum class Verdict { green, yellow, red };
struct Assessment {
    Verdict verdict = Verdict::green;
    std::vector<std::string> reasons;  ///< German, worst first
};
Assessment assess(const ReportData& data);

}  // namespace kfk::report
