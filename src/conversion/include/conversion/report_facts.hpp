// What the export report needs to know of each closing, gathered while the
// closing is converted: from the values the register reported before they
// were replaced, and from its receipts, summed per closing so that a year of
// closings stays small. The run hands the records over in list order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.hpp"

namespace kfk {

/// Gross turnover of one VAT rate; `percent` orders the rates.
struct RateTurnover {
    std::string label;  ///< UST_BESCHR, "19 %" without one, "USt-Schlüssel 9 (unbekannt)"
    double percent = 0.0;
    double gross = 0.0;
    std::string vat_id;  ///< UST_SCHLUESSEL
    bool known = true;   ///< false: the closing does not describe its key
    double net = 0.0;    ///< excl_vat of the same receipts, as the register gave it
    double vat = 0.0;    ///< their vat
};

/// A VAT key as the register describes it in a closing (vat.csv).
struct VatKey {
    std::string vat_id;
    std::string label;
    double percent = 0.0;
};

/// A payment type's takings: "Bar" for cash, every other type by its name.
struct PaymentTakings {
    std::string name;
    double amount = 0.0;
};

struct CurrencyAmounts {
    std::string currency;  ///< currency_code
    std::optional<double> reported;
    double recalculated = 0.0;
};

/// A total the register reported that the run replaced by its recalculation.
struct ReplacedTotalFact {
    std::string total;  ///< German name of the total
    std::optional<double> reported;  ///< sum of the reported value; none when it was missing
    double recalculated = 0.0;
    std::string reported_text;  ///< compact JSON as reported ("" when missing)
    std::string recalculated_text;
    /// Cash per currency: the amounts of each currency apart, since francs and
    /// euros never add up to one figure. Empty for every other total.
    std::vector<CurrencyAmounts> by_currency;
};

/// A receipt, a line or a whole closing the run could not convert.
struct SkippedFact {
    std::string kind;  ///< "Abschluss", "Beleg", "Zeile"
    std::string transaction_id;
    std::string line_id;
    std::string reason;
};

/// The numbers of one kind (BON_NR or BON_ID) that a closing's receipts of
/// every type carry, in row order: the whole ones for the numbering checks,
/// and how many are not whole numbers.
struct ReceiptNumbers {
    std::vector<std::int64_t> whole;
    std::size_t not_whole = 0;
};

/// A receipt whose number or id is missing, empty or not a whole number.
struct NumberFinding {
    std::string register_id;
    std::string transaction_id;
    std::string value;  ///< the number as written, "" when missing
    std::string field = "BON_NR";  ///< "BON_NR" or "BON_ID"
};

/// A closing keeps at most this many findings of each field: a register whose
/// ids are no numbers at all would otherwise list every receipt.
inline constexpr std::size_t NUMBER_FINDINGS_KEPT = 200;

/// Receipts of one kind and their gross (amounts_per_vat_id incl_vat).
struct CountedAmount {
    std::size_t count = 0;
    double gross = 0.0;
};

/// The receipts of one terminal (closing_cash_register.slave_id) of a register.
struct TerminalFigures {
    std::string terminal;
    std::size_t receipts = 0;
    double gross = 0.0;  ///< receipts of type "Beleg"
};

/// A receipt whose TSE log time lies more than TSE_TIME_TOLERANCE_S from its
/// own time, at its start or its end; `seconds` the larger difference.
struct TseTimeCase {
    std::string transaction_id;
    std::int64_t seconds = 0;
};

inline constexpr std::int64_t TSE_TIME_TOLERANCE_S = 5 * 60;
/// A closing keeps at most this many cases of TSE times far from the receipt's.
inline constexpr std::size_t TSE_TIME_CASES_KEPT = 200;

struct ClosingFacts {
    std::string file;
    std::string z_nr;  ///< as written; may be empty or not a number
    std::string creation_date;
    /// Z_ERSTELLUNG as nanoseconds since 1970 in UTC, for ordering the
    /// closings; none when it is no ISO 8601 date-time.
    std::optional<std::int64_t> creation_utc_ns;
    std::string business_date;  ///< YYYY-MM-DD; creation date's day when absent
    std::string register_id;

    // Master data for the report's head.
    std::string company;
    std::string location;
    std::string location_address;
    std::string register_brand_model;
    std::string register_serial;
    std::string software;
    std::string base_currency;  ///< base_currency_code

    std::size_t receipts = 0;  ///< transactions of the closing
    std::size_t lines = 0;      ///< rows of the lines table
    std::size_t cancelled = 0;  ///< receipts with storno true
    std::size_t training = 0;   ///< receipts of type AVTraining

    CountedAmount cancelled_gross;  ///< receipts with storno true
    CountedAmount voids;            ///< receipts of type AVBelegstorno
    CountedAmount training_gross;   ///< receipts of type AVTraining
    CountedAmount benefits;         ///< receipts of type AVSachbezug
    CountedAmount cancelled_lines;  ///< lines with storno true, gross of their business case
    std::size_t tse_errors = 0;     ///< receipts whose TSE gave an error_description
    std::size_t tse_time_far = 0;   ///< receipts of a TseTimeCase, every one counted
    std::int64_t tse_time_largest_s = 0;
    std::vector<TseTimeCase> tse_time_cases;  ///< the first TSE_TIME_CASES_KEPT
    std::vector<TerminalFigures> terminals;   ///< in order of first appearance

    std::vector<RateTurnover> turnover;  ///< receipts of type "Beleg", highest rate first
    std::vector<VatKey> vat_keys;        ///< the keys the register describes, not those the run entered
    std::vector<PaymentTakings> payments;  ///< same receipts, "Bar" first then by name

    /// The cash check: the cash amount the closing reported, before any
    /// replacement, against the "Bar" payments of its receipts.
    std::optional<double> reported_cash;
    double receipts_cash = 0.0;

    std::vector<ReplacedTotalFact> replaced;
    std::vector<SkippedFact> skipped;
    ReceiptNumbers bon_numbers;  ///< BON_NR of every receipt
    ReceiptNumbers bon_ids;      ///< BON_ID of every receipt
    std::vector<NumberFinding> number_findings;

    /// The input file as the run read it, digested from the bytes in memory
    /// (on the thread that converted it) so that the report need not read
    /// every input once more. Empty path: not taken.
    std::string input_path;
    std::uintmax_t input_size = 0;
    std::string input_sha256;
};

/// Receives the facts of every converted closing, in list order.
struct ReportFactsCollector {
    std::vector<ClosingFacts> closings;
};

/// The totals of a cash statement that the recalculation may replace, as the
/// register reported them.
struct ReportedTotals {
    std::optional<json::Value> full_amount;
    std::optional<json::Value> cash_amount;
    std::optional<json::Value> business_cases;
    std::optional<json::Value> payment_types;
    std::optional<json::Value> cash_amounts_by_currency;
};

/// Copies the replaceable totals of `cash_statement` before the recalculation.
ReportedTotals snapshot_reported_totals(const json::Value& cash_statement);

/// Notes every total that differs now from the snapshot: the run replaced it.
void note_replaced_totals(ClosingFacts& facts, const ReportedTotals& before, const json::Value& cash_statement);

/// Size and SHA-256 of the input file `path` whose bytes were read.
void note_input_file(ClosingFacts& facts, const std::filesystem::path& path, std::string_view bytes);

struct RateOf;

/// A closing's facts gathered as its transactions pass by: the master data
/// and VAT rates first, then each transaction, then the lists put in order.
/// The run feeds each transaction right after writing its rows, while it is
/// still in the cache, instead of reading the whole closing once more.
class ClosingFactsGatherer {
public:
    /// Master data and VAT rates of `cash_point_closing`, after its totals were completed.
    ClosingFactsGatherer(ClosingFacts& facts, const json::Value& closing);
    ~ClosingFactsGatherer();
    ClosingFactsGatherer(const ClosingFactsGatherer&) = delete;
    ClosingFactsGatherer& operator=(const ClosingFactsGatherer&) = delete;

    void add(const json::Value& transaction);
    /// Every transaction of the closing.
    void add_all(const json::Value& closing);
    void finish();

private:
    ClosingFacts& facts_;
    std::unique_ptr<RateOf> rates_;
};

/// Key, master data, receipts, turnover, payments and numbering of a closing
/// (`cash_point_closing`), after its totals were completed.
void gather_closing_facts(ClosingFacts& facts, const json::Value& closing);

}  // namespace kfk
