// The validation and the TSE check as the report shows them.
#pragma once

#include <filesystem>

#include "tse/export_check.hpp"

#include "report/report_data.hpp"
#include "tse/check_run.hpp"
#include "validation/validate_set.hpp"

namespace kfk::report {

/// Counts per rule that fired and its first cases.
ValidationSection validation_section(const validation::ValidationResult& result);

/// Counts per verdict, the kinds of finding with their counts, every signature
/// that is not valid, and where a TSE's counters fall or repeat; the list is
/// made on `jobs` threads (0: every core).
TseSection tse_section(const tse::CheckResult& result, int jobs = 1);
TseExportSection tse_export_section(const tse::CrossCheckResult& result, const std::filesystem::path& log_file);

}  // namespace kfk::report
