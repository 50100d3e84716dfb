// The tables of a set on several threads. The tables others link to come
// first, each adding its keys to the index; the rest only read the index and
// are checked side by side. A large table is read in parts, cut at line
// ends; what each part found is taken in in order, so that the report is the
// one of a check table after table whatever the number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "validation/finding_sink.hpp"
#include "validation/set_description.hpp"
#include "validation/set_file.hpp"
#include "validation/table_check.hpp"

namespace kfk::validation {

/// How the tables are spread: threads, and the least bytes of a part.
struct Spread {
    unsigned threads = 1;
    std::uint64_t part_bytes = 0;
};

/// Where a table tells its closings; nullptr: it tells none.
using CoverageOf = std::function<TableCoverage*(const TableDescription&)>;

/// What a check that ran out of memory reading `file` tells.
std::string out_of_memory_text(const std::filesystem::path& file);

/// Reports that the file named is no regular file, and not read.
void report_not_regular(FindingSink& sink, std::string file, SetFileKind kind);

/// Checks the table, a file in the set folder, on this thread.
void check_one_table(const std::filesystem::path& folder, const TableDescription& table, LinkIndex& links,
                     FindingSink& sink, bool index_shared, TableCoverage* coverage);

/// Checks a table others link to, in parts when it is large: each part's keys
/// are added to the index in order once the parts before it are in.
void check_target(const std::filesystem::path& folder, const TableDescription& table, LinkIndex& links,
                  FindingSink& sink, const Spread& spread, TableCoverage* coverage);

/// Checks tables that only read the index side by side, large ones in parts.
void check_side_by_side(const std::filesystem::path& folder, const std::vector<const TableDescription*>& tables,
                        LinkIndex& links, FindingSink& sink, const Spread& spread, const CoverageOf& coverage_of);

}  // namespace kfk::validation
