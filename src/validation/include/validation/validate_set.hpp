// Validation of a DSFinV-K set: every rule its own index.xml declares, and
// the links DSFinV-K makes between its tables. Works on any set folder,
// written by this program or by another one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "validation/validation_result.hpp"

namespace kfk::validation {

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
/// cannot be read; the report is then as it was before. The tables are checked
/// on `jobs` threads (0: every usable core), a large one in parts; the report
/// and the result are the same for every number.
ValidationResult validate_set(const std::filesystem::path& set_folder, int jobs = 0);

/// The same with the report at `report_file` (a side file of the set placed
/// elsewhere, for a set on a medium that takes no files).
ValidationResult validate_set(const std::filesystem::path& set_folder, int jobs,
                              const std::filesystem::path& report_file);

/// On several threads a table of at least twice this size is read in parts
/// of at least this size, one per thread at most.
inline constexpr std::uint64_t TABLE_PART_BYTES = std::uint64_t{4} << 20;

/// The same with the least size of a part other than TABLE_PART_BYTES, so
/// that tests see small tables read in parts.
ValidationResult validate_set(const std::filesystem::path& set_folder, int jobs,
                              const std::filesystem::path& report_file, std::uint64_t part_bytes);


/// The summary for the console: per table rows, errors and warnings; per
/// rule that fired its count and first cases; the verdict and the report path.
std::string validation_summary(const ValidationResult& result);

/// The verdict in one line, such as "Export entspricht index.xml (1.234
/// Zeilen geprüft)." or "Export verletzt index.xml: 3 Fehler, 1 Warnung ...";
/// a set whose errors are all of DSFinV-K's links and content "entspricht
/// index.xml, verletzt aber Regeln der DSFinV-K".
std::string validation_verdict(const ValidationResult& result);

/// Whether the set has an error against its own index.xml (not only against
/// DSFinV-K's links and content, which index.xml does not declare).
bool breaks_its_index(const ValidationResult& result);

}  // namespace kfk::validation
