// Numbering tests over rows read back from a CSV set: gaps and repetitions in
// closing numbers, receipt ids, receipt numbers and line numbers. Registers
// may reset their counters, so every test cuts the rows into segments where
// the closing number falls and looks at each segment by itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utc_instant.hpp"

namespace kfk {

inline constexpr std::string_view SEGNRCONSTANT = "Segmentnumber: ";
inline constexpr std::string_view ZNRCONSTANT = "; Z_NR: ";

/// A row of cashpointclosing.csv.
struct ClosingRow {
    UtcInstant z_erstellung{};
    std::int32_t z_nr = 0;
};

/// A row of transactions.csv.
struct TransactionRow {
    UtcInstant z_erstellung{};
    std::int32_t z_nr = 0;
    std::int64_t bon_id = 0;
    std::int64_t bon_nr = 0;
    std::string bon_typ;
};

/// The column whose numbering a test looks at.
enum class TestedColumn { z_nr, bon_id, bon_nr, pos_zeile };

/// What every test needs of a row; `number` is the value of the tested column.
struct NumberedRow {
    UtcInstant z_erstellung{};
    std::int32_t z_nr = 0;
    std::int64_t bon_id = 0;
    std::int64_t number = 0;
};

/// A row of lines.csv; `number` is its POS_ZEILE. Lines are the longest table
/// of a set, so they are read in the form the test takes and filtered in place.
using LineRow = NumberedRow;

/// Text keys with number lists, in order of first insertion. Assigning an
/// existing key replaces its numbers and keeps its position.
struct KeyedNumbers {
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> entries;
    std::unordered_map<std::string, std::size_t> positions;
};
void assign_entry(KeyedNumbers& map, std::string key, std::vector<std::int64_t> numbers);

/// Missing numbers and repeated numbers of one test.
struct ConformityResult {
    KeyedNumbers missing;
    KeyedNumbers duplicated;
};

/// More missing numbers than this in one group are no gap to report number by
/// number but a corrupted value (a receipt id of 9000000000000000000 beside
/// 1201); listing them would exhaust the memory.
inline constexpr std::uint64_t MAX_LISTED_MISSING_NUMBERS = 1'000'000;

/// The numbers absent from `numbers`: from 1 (one_based) or the smallest
/// number up to the largest, ascending; empty when none is missing. Under
/// one_based numbers below 1 play no part. Throws FiscalAuditError when more
/// than MAX_LISTED_MISSING_NUMBERS are missing.
std::vector<std::int64_t> list_missing_numbers(std::vector<std::int64_t> numbers, bool one_based);

/// Segment number of every row: 0 for the first; each row whose Z_NR is below
/// that of the row before it begins the next segment.
std::vector<std::int64_t> test_for_reset(const std::vector<NumberedRow>& rows);

/// Indices of the rows whose pair (segment, tested number) occurs more than
/// once: every occurrence, in row order.
std::vector<std::size_t> find_duplicated_numbers(const std::vector<NumberedRow>& rows,
                                                 const std::vector<std::int64_t>& segments);

/// Gap test of one column: groups as the column demands, missing numbers per
/// group, keyed by segment and closing number (by creation time, closing and
/// receipt for line numbers).
KeyedNumbers index_conformity_test(const std::vector<NumberedRow>& rows, TestedColumn column, bool one_based);

/// Text of a number list as printed for the closing numbers: right-aligned to
/// the widest number shown, blank-separated in brackets, more than 1000 shown
/// as the first three, "..." and the last three, broken into lines of at most
/// 75 characters with a blank at the start of each further line.
std::string format_number_array(const std::vector<std::int64_t>& numbers);

ConformityResult conformity_of_z_nr(const std::vector<ClosingRow>& closings);
ConformityResult conformity_of_bon_id(const std::vector<TransactionRow>& transactions);
/// Receipt numbers of "Beleg" and "AVBelegabbruch" receipts; whether every
/// closing is tested from 1 is decided on the two lowest closing numbers.
KeyedNumbers conformity_of_bon_nr(const std::vector<TransactionRow>& transactions);
/// Line numbers of the lines of receipts: a line counts when the transaction
/// with its creation time, closing number and receipt id is a "Beleg". Every
/// receipt is tested from 1.
KeyedNumbers conformity_of_pos_zeile(std::vector<LineRow> lines, const std::vector<TransactionRow>& transactions);

}  // namespace kfk
