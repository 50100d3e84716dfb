// The cross-check of a DSFinV-K set with its TSEs' own TAR exports: every
// signed transaction of the set has its Finish log with equal values, every
// Finish log in the set's range has its row, every log message carries a
// valid signature. The TAR's bytes are the reference; the set's rows are
// what is judged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tse/export_findings.hpp"
#include "tse/export_reader.hpp"
#include "tse/records.hpp"

namespace kfk::tse {

/// How the set and the export of one TSE compare.
struct TseComparison {
    std::string serial_hex;
    std::size_t rows = 0;           ///< signed rows of the set
    std::size_t equal = 0;          ///< rows whose values all equal their log's
    std::size_t differing = 0;      ///< rows with at least one value that differs
    std::size_t without_log = 0;    ///< rows whose Finish log the export lacks
    std::size_t logs_without_row = 0;
    std::size_t logs_out_of_scope = 0;  ///< Finish logs the set makes no claim about
};

struct CrossCheckResult {
    std::vector<std::filesystem::path> tars;
    std::size_t messages = 0;
    std::vector<TseExport> exports;
    std::vector<TseComparison> comparisons;  ///< per TSE of the set that an export holds
    std::vector<ExportFinding> findings;
};

/// Per TSE serial of the set (lower-case hex), the TANR range of its rows.
std::map<std::string, TanrRange> set_tanr_ranges(const std::vector<ClosingTse>& set);

/// Compares the set's rows with what the exports hold.
CrossCheckResult compare_with_exports(const std::vector<ClosingTse>& set, ExportReading reading);

/// Reads the set in `set_folder` and the archives and compares them; throws
/// TarError or std::runtime_error with a German description when an input
/// cannot be read.
CrossCheckResult cross_check_set(const std::filesystem::path& set_folder, const std::vector<std::filesystem::path>& tars);

/// 1 when a value differs, a row lacks its log, a Finish log in range lacks
/// its row or a signature is invalid; else 0.
int cross_check_exit_status(const CrossCheckResult& result);

/// Where the full list goes beside the set: "_TSE-Abgleich.log" for a
/// folder named "CSVs", "_TSE-Abgleich_<folder>.log" for any other.
std::filesystem::path cross_check_log_path(const std::filesystem::path& set_folder);

/// The report: counts per TSE, the chain, and the findings (at most
/// `listed`, all of them when `listed` is at least their number); lines
/// ended by "\n".
std::string cross_check_report(const CrossCheckResult& result, std::size_t listed, const std::filesystem::path& log_file);

/// One finding as the lists show it: "FEHLER: TSE 0123…, TANR 7, Z_NR 41,
/// BON_ID 1201: …" (no line end).
std::string describe_export_finding(const ExportFinding& finding);

/// Writes the full report with CR LF line ends, whole or not at all
/// (write_side_file); throws an error naming the file when it cannot.
void write_cross_check_log(const std::filesystem::path& file, const CrossCheckResult& result);

/// The cross-check of the set in `set_folder`, for the command line: the
/// summary on standard output, the full list in `log`; the exit status.
int cross_check_from_cli(const std::filesystem::path& set_folder, const std::vector<std::filesystem::path>& tars,
                         const std::filesystem::path& log);

}  // namespace kfk::tse
