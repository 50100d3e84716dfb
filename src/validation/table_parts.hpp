// A table checked in steps, so that a large one can be read in parts on
// several threads: its start (the plan and what concerns the table before
// its rows), the rows of one part of the file, and its end (what concerns
// the whole file, counted over all parts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "link_checks.hpp"
#include "sum_checks.hpp"
#include "table_plan.hpp"
#include "validation/record_scanner.hpp"

namespace kfk::validation {

/// A fault of the whole file, reported once with its count.
struct FileWideFault {
    std::size_t count = 0;
    Finding first{};
};

/// What the rows of a part told beyond their findings.
struct PartScan {
    std::size_t records = 0;
    std::size_t rows = 0;
    std::size_t beyond_range = 0;
    std::size_t left_out = 0;
    FileWideFault wrong_ends;
    FileWideFault undeclared_utf8;
    std::uint64_t end = 0;      // where the part's last record ended
    std::size_t end_line = 1;   // the line there
};

/// Which part of the file is read: all of it, or a range. A part after the
/// first starts after the header and the first record, so it holds data
/// rows only.
struct TablePart {
    ScanRange range{};
    bool first = true;
    bool whole = true;
    PartKeys* keys = nullptr;  // a part of a target table: its keys go there
    // The receipt sums of transactions_vat.csv, kept from part to part: the
    // part's own, or the table's for a part read once more after the ones
    // before; none: the part's own, finished with the part (a whole table).
    ReceiptSumChecker* receipt_sums = nullptr;
};

/// The table's plan; the reason when its notation cannot be followed.
std::optional<std::string> plan_table(const TableDescription& table, TablePlan& plan);

/// What the table tells before its rows; `coverage` gets the flags of what it
/// can tell. Marks a target as read unless `index_shared`.
void start_table(const TablePlan& plan, LinkIndex& links, FindingSink& sink, bool index_shared,
                 TableCoverage* coverage);

/// Checks the rows of one part of the table.
PartScan scan_table_part(SetFile file, const TableDescription& table, const TablePlan& plan, LinkIndex& links,
                         FindingSink& sink, bool index_shared, TableCoverage* coverage, const TablePart& part);

/// Adds what a later part told to what the parts before it told.
void add_part_scan(PartScan& so_far, const PartScan& part);

/// What concerns the whole file, once its rows are checked; `in_parts`: the
/// file was read in parts, whose undeclared UTF-8 and receipt sums (the
/// table's checker) are reported here.
void finish_table(const TableDescription& table, const TablePlan& plan, const PartScan& scan, LinkIndex& links,
                  FindingSink& sink, bool index_shared, TableCoverage* coverage, ReceiptSumChecker* in_parts);

/// Whether the table may be read in parts: its rules judge each row on its
/// own, against the index, or in sums that add up part by part; no rule
/// keeps the table's own keys; and its Range is the usual one.
bool splittable(const TableDescription& table, const TablePlan& plan);

}  // namespace kfk::validation
