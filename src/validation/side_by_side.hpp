// The tables of a set on several threads. The tables others link to come
// first, each adding its keys to the index; the rest only read the index and
// are checked side by side. A large table is read in parts, cut at line
// ends; what each part found is taken in in order, so that the report is the
// one of a check table after table whatever the number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "validation/finding_sink.hpp"
#include "validation/set_description.hpp"
#include "validation/set_file.hpp"
#include "validation/table_check.hpp"
#include "table_plan.hpp"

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

/// A table as the threads share it: whole, or in parts that start after a
/// line feed, each with its first line.
struct SpreadTable {
    struct Split {
        TablePlan plan;
        std::vector<std::uint64_t> begins;
        std::vector<std::size_t> first_lines;

        /// Where the rows of a part stop: at the next part's start.
        [[nodiscard]] std::uint64_t stop(std::size_t part) const {
            return part + 1 < begins.size() ? begins[part + 1] : UINT64_MAX;
        }
    };
    const TableDescription* table = nullptr;
    std::uint64_t bytes = 0;  // the file's size, for the order of the work
    std::optional<Split> split;
};

/// The table with its parts when it is large and its rules allow them; its
/// lines are not counted yet.
SpreadTable spread_table(const std::filesystem::path& folder, const TableDescription& table, const Spread& spread);

/// Counts the lines before each part on `threads` threads. A table whose
/// lines cannot be counted (a read that fails) is read whole, so that what
/// failed is told where a check table after table would tell it.
void number_parts(const std::filesystem::path& folder, const std::vector<SpreadTable*>& tables,
                  unsigned threads) noexcept;

/// Checks a table others link to, in parts when it has them: each part's
/// keys are added to the index in order once the parts before it are in.
void check_target(const std::filesystem::path& folder, SpreadTable& table, LinkIndex& links, FindingSink& sink,
                  const Spread& spread, TableCoverage* coverage);

/// Checks tables that only read the index side by side, in their parts.
void check_side_by_side(const std::filesystem::path& folder, std::vector<SpreadTable>& tables, LinkIndex& links,
                        FindingSink& sink, const Spread& spread, const CoverageOf& coverage_of);

}  // namespace kfk::validation
