// The signature check of an existing DSFinV-K set, for the command line.
#pragma once

#include <filesystem>

#include "tse/check_run.hpp"
#include "tse/closing_check.hpp"

namespace kfk::tse {

/// Verifies the transactions of the set in `set_folder` on `threads` threads
/// (0: one per core).
CheckResult check_set(const std::filesystem::path& set_folder, unsigned threads = 0);

/// Where the full list of a set's check goes, beside the set folder and never
/// inside it: "_TSE-Pruefung.log" for a folder named "CSVs", as after a
/// conversion, "_TSE-Pruefung_<folder name>.log" for any other.
std::filesystem::path set_check_log_path(const std::filesystem::path& set_folder);

/// Checks the set and writes the full list to set_check_log_path().
LoggedCheck check_and_log_set(const std::filesystem::path& set_folder);
/// The same with the list at `log_file`.
LoggedCheck check_and_log_set(const std::filesystem::path& set_folder, const std::filesystem::path& log_file);

/// The check of an existing set: prints the report to standard output, writes
/// the full list beside the set folder and gives the exit status (1 when a
/// signature is invalid).
int check_existing_set(const std::filesystem::path& set_folder);
/// The same with the full list at `log_file`.
int check_existing_set(const std::filesystem::path& set_folder, const std::filesystem::path& log_file);

}  // namespace kfk::tse
