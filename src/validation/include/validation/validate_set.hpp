// Validation of a DSFinV-K set: every rule its own index.xml declares, and
// the links DSFinV-K makes between its tables. Works on any set folder,
// written by this program or by another one.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "validation/rules.hpp"

namespace kfk::validation {

/// Cases of a rule shown in the summary; the report file holds all.
inline constexpr std::size_t CASES_SHOWN = 10;

struct TableTally {
    std::string file;
    std::size_t rows = 0;  ///< data records read
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

struct RuleTally {
    std::size_t count = 0;
    std::vector<Finding> first;  ///< the first CASES_SHOWN cases
};

struct ValidationResult {
    std::filesystem::path set_folder;
    std::filesystem::path report_file;
    std::vector<TableTally> tables;  ///< index.xml's tables in its order, then other files with findings
    std::array<RuleTally, RULE_COUNT> rules{};
    std::size_t rows = 0;
    std::size_t rows_left_out = 0;  ///< rejected for their structure, judged by no later rule
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

/// The set folder meant by a folder given by the user: its "CSVs" subfolder
/// when it holds one, else the folder itself.
std::filesystem::path find_set_folder(const std::filesystem::path& folder);

/// Where the full report goes, always beside the set folder, never inside it
/// (the set is what the auditor receives): "_Validierung.log" for a folder
/// named "CSVs", "_Validierung_<folder name>.log" for any other.
std::filesystem::path validation_report_path(const std::filesystem::path& set_folder);

/// Validates the set in `set_folder` and writes the full list of findings,
/// followed by the summary, into validation_report_path(). Throws an error
/// with a German description when the report cannot be written (a link or
/// anything but a plain file in its place is refused) or a file of the set
/// cannot be read; the report is then as it was before. The tables no other
/// table links to are checked side by side on `jobs` threads (0: every usable
/// core); the report and the result are the same for every number.
ValidationResult validate_set(const std::filesystem::path& set_folder, int jobs = 0);

/// The same with the report at `report_file` (a side file of the set placed
/// elsewhere, for a set on a medium that takes no files).
ValidationResult validate_set(const std::filesystem::path& set_folder, int jobs,
                              const std::filesystem::path& report_file);

/// A count as German texts write it: "1.234.567".
std::string grouped_count(std::size_t n);

/// The summary for the console: per table rows, errors and warnings; per
/// rule that fired its count and first cases; the verdict and the report path.
std::string validation_summary(const ValidationResult& result);

/// The verdict in one line, such as "Export entspricht index.xml (1.234
/// Zeilen geprüft)." or "Export verletzt index.xml: 3 Fehler, 1 Warnung ...".
std::string validation_verdict(const ValidationResult& result);

}  // namespace kfk::validation
