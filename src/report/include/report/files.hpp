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

/// The files as given, each with its size and digest.
std::vector<FileEntry> describe_files(const std::vector<std::filesystem::path>& files);

/// Every regular file below the folders, named by its path relative to
/// `base`, sorted by that name.
std::vector<FileEntry> describe_folders(const std::filesystem::path& base,
                                        const std::vector<std::filesystem::path>& folders);

}  // namespace kfk::report
