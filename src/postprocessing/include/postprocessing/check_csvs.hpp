// The completeness verdict on a finished CSV set.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kfk {

/// Content lines of a CSV file: physical lines (ending at LF, CR LF or a lone
/// CR) that hold more than white space and do not begin with "#". Throws
/// std::system_error when the file cannot be read.
std::size_t count_content_lines(const std::filesystem::path& file);
std::size_t count_content_lines_in(std::string_view text);

/// Counts the content lines of the 20 files, prints the (file, count) pairs in
/// ascending order of count and returns the German verdict on the files left
/// with their header row alone. `sub` selects the wording for a filtered set.
/// Throws when a file of the set is missing or unreadable.
std::string check_csvs(const std::filesystem::path& csv_dir, bool sub);

}  // namespace kfk
