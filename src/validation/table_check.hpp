// Validation of one table of a set: the file against its Table element, each
// value against its column, and each row against the tables it links to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <string_view>

#include "validation/finding_sink.hpp"
#include "validation/key_set.hpp"
#include "validation/set_description.hpp"

namespace kfk::validation {

/// The tables other tables link to (DSFinV-K's relations; index.xml declares
/// none). They are read first, in this order, so that their keys are known.
enum class TableRole { other, cashpointclosing, vat, tse, transactions, lines };

/// The role of a table by its file name.
TableRole role_of(std::string_view url);

/// The keys of the tables read so far. A target that was not read (missing,
/// unreadable, without its key columns) leaves its links unchecked.
/// Receipts that rows name although transactions.csv does not hold them are
/// numbered from here, so that their lines still link to each other.
inline constexpr std::uint32_t FIRST_UNKNOWN_RECEIPT = 0x80000000u;

/// The lines of the set: POS_ZEILE 1 to 64 of a known receipt as one bit of
/// that receipt's word (rows come grouped by receipt, so look-ups walk the
/// words in order), every other line as a key.
class LineKeys {
public:
    /// False when the line is there already.
    bool insert(std::uint32_t receipt, std::string_view position);
    bool contains(std::uint32_t receipt, std::string_view position) const;

private:
    static bool as_bit(std::uint32_t receipt, std::string_view position, std::uint64_t& bit);

    std::vector<std::uint64_t> small_;
    PairKeys other_;
};

struct LinkIndex {
    KeySet closings;
    bool closings_read = false;
    KeySet vat_keys;
    bool vat_read = false;
    KeySet tse_ids;
    bool tse_read = false;
    PairKeys receipts;
    bool receipts_read = false;
    LineKeys lines;
    bool lines_read = false;
    // Closings and receipts that rows name although their own table does
    // not hold them: numbered after the known ones, so that the rows below
    // them still link to each other.
    KeySet unknown_closings;
    PairKeys unknown_receipts{FIRST_UNKNOWN_RECEIPT};
};

/// Checks the table's file (which exists) against its description.
void check_table(const std::filesystem::path& file, const TableDescription& table, LinkIndex& links,
                 FindingSink& sink);

}  // namespace kfk::validation
