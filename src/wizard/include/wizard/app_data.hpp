// The wizard's shared state record: the pages fill it in, the file check and
// the conversion job read it. Plain data without any GUI type, so the rules
// that fill it can be tested without a display.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wizard/file_check.hpp"

namespace kfk::wizard {

/// Common base of the wizard's plain records; it has no behaviour.
struct Namespace {};

/// A calendar date with a time of day, in local time (no time zone attached).
using Date_Time = std::chrono::local_seconds;

/// Action choices of page `action`; the value is `selected_action`.
enum Action : int { convert_one = 0, convert_many = 1, convert_one_filter = 2, convert_many_filter = 3 };
inline constexpr int ACTION_COUNT = 4;

/// Filter choices of page `filter`; the value is `selected_filter`.
enum Filter : int { no_filter = 0, filter_zno = 1, filter_date = 2 };
inline constexpr int FILTER_COUNT = 3;

/// One record per wizard, owned by the application and shared by reference with
/// every window. It is never reset, so values survive navigation.
struct JP_App_Data : Namespace {
    int selected_action = convert_one;
    int selected_filter = no_filter;
    std::string json_file;
    std::string json_path;
    std::string json_full;
    std::string json_indir;
    /// The folder the last accepted input came from, also from an earlier
    /// start: where the source pages' choosers open while no input is named.
    std::string last_json_path;
    std::vector<std::filesystem::path> json_inlist;
    std::vector<std::filesystem::path> json_todo;
    std::vector<std::filesystem::path> json_broken;
    /// What the last file check found of the files it left out (with the
    /// reason) and of those it repaired: the report names them.
    std::vector<Broken_File> json_defects;
    std::vector<Repaired_File> json_repaired;
    std::string csv_outdir;
    std::string csv_filterdir;
    /// The input (file or folder) the two output folders were last preset
    /// from: a source page presets them again only when its input changes, so
    /// folders the user chose survive going back and forward.
    std::string outputs_preset_for;
    /// The user chose the filter folder; until then it follows `csv_outdir`.
    bool csv_filterdir_chosen = false;
    std::string filter_zno_start;
    std::string filter_zno_end;
    std::optional<Date_Time> filter_date_start;
    std::optional<Date_Time> filter_date_end;
    /// Checkbox "TSE-Signaturen prüfen" of page `convert`.
    bool verify_tse = false;
    /// TAR exports of the TSE chosen on page `convert`: the set is compared with them.
    std::vector<std::filesystem::path> tse_exports;
    /// Checkbox "Übergabe-Archiv (ZIP) schreiben" of page `convert`.
    bool write_zip = false;
};

}  // namespace kfk::wizard
