// The filtered export: a second, complete CSV set holding only the closings
// of a range of closing numbers or of creation dates.
#pragma once

#include <filesystem>
#include <string>

#include "core/run_result.hpp"

namespace kfk {

struct SubParserArgs {
    /// Folder of the finished CSV set; it is only read.
    std::filesystem::path csv_in_dir;
    /// "ZNR" or "Date".
    std::string filter_mode;
    /// Bounds in the given order: whole numbers ("ZNR") or texts holding day,
    /// month and year such as 31/12/2023 ("Date").
    std::string n1;
    std::string n2;
    /// Base folder of the subset folder "CSVs_Z{}-Z{}" or "CSVs_{}_{}".
    std::filesystem::path csv_out_dir;
};

/// Writes the rows of the closings in range, file by file in the order of the
/// set, into the subset folder, with the asset files beside them. Gives
/// (true, "\nGefilterte CSVs in: " + folder, folder), or on the first file
/// that fails (false, "WARNING:Could not subset the following file: " + name,
/// folder). Throws std::invalid_argument for invalid arguments or bounds,
/// before any file of the subset is written.
RunResult run_sub_parser(const SubParserArgs& args);

}  // namespace kfk
