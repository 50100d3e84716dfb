// What a validation found: per table and per rule, with the first cases of
// each. Apart from the check itself, so that what collects findings (the
// finding sink) and what shows them (the report) need not know how a set is
// checked.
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

/// A link a table could not check: told once per target after the last table.
struct UncheckedLink {
    std::string target;
    std::string reason;
    std::string table;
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
    std::vector<UncheckedLink> unchecked_links;  ///< not yet told
};

}  // namespace kfk::validation
