// Sizes and SHA-256 digests of the files a report names, so that the handed-
// over export can be proven unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "report/report_data.hpp"

namespace kfk::report {

/// Lower-case hex SHA-256 of a file's bytes; throws std::runtime_error with a
/// German description when it cannot be read.
std::string sha256_of_file(const std::filesystem::path& file);

/// The files as given, each with its size and digest. A digest the run took
/// of a file while converting it (`closings`) is used, not read again.
std::vector<FileEntry> describe_files(const std::vector<std::filesystem::path>& files,
                                      const std::vector<ClosingFacts>& closings = {});

/// Every regular file below the folders, named by its path relative to
/// `base`, sorted by that name; digested on `jobs` threads (0: every core).
std::vector<FileEntry> describe_folders(const std::filesystem::path& base,
                                        const std::vector<std::filesystem::path>& folders, int jobs = 0);

}  // namespace kfk::report
