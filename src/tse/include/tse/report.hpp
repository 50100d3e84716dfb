// The German report of a signature check: counts per verdict and per TSE,
// the first breaks of the counters, and the transactions that are not valid.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/side_files.hpp"
#include "tse/check_run.hpp"

namespace kfk::tse {

/// Name of the report file, written beside the "CSVs" folder.
inline const std::string CHECK_LOG_NAME =
    side_file_name(SideFile::tse_check_log, SideFilePlace{{}, std::string(CONVERSION_SET_NAME)});
/// How many flagged transactions the console lists.
inline constexpr std::size_t CONSOLE_LISTED = 20;

/// The report with at most `listed` flagged transactions (all of them when
/// `listed` is at least their number), lines ended by "\n". `log_file` is
/// named where the list is cut short.
std::string check_report(const CheckResult& result, std::size_t listed, const std::filesystem::path& log_file);

/// Writes the full report to `file` with CR LF line ends, whole or not at all
/// (write_side_file); throws an error naming the file when it cannot be
/// written or something else than a plain file stands in its place.
void write_check_log(const std::filesystem::path& file, const CheckResult& result);

/// 1 when a signature is invalid, else 0 (not checkable alone is a warning).
int check_exit_status(const CheckResult& result);

}  // namespace kfk::tse
