// The TSE data of an existing DSFinV-K set, as the signature check needs it:
// the values of tse.csv, transactions_tse.csv, cashregister.csv, slaves.csv
// and transactions.csv, with the set's escaping of the process data undone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tse/records.hpp"

namespace kfk::tse {

/// The process data a TSE_VORGANGSDATEN field (quotes already undone) may
/// stand for. The set writes a line feed as a backslash and "n" and leaves a
/// backslash as it is, so a field holding "\n" reads either way: `literal`
/// keeps the two characters, `line_feeds` (only then present) turns every
/// "\n" into a line feed.
struct ProcessDataReadings {
    std::string literal;
    std::optional<std::string> line_feeds;
};

ProcessDataReadings process_data_readings(std::string_view field);

/// Reads the set in `set_folder` (the folder holding the CSV files): one
/// record per closing (Z_KASSE_ID, Z_ERSTELLUNG, Z_NR) that has rows in
/// transactions_tse.csv, in the order of their first row there, with the
/// closing's modules, client ids and transactions. A file missing from the
/// set gives no rows (the validation names it). Throws std::runtime_error
/// with a German description when a file cannot be read or lacks a column.
std::vector<ClosingTse> read_set_tse(const std::filesystem::path& set_folder);

}  // namespace kfk::tse
