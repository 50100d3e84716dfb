/*
 * Copies the wizard's last action and folders out of the application data and back in at a later
 * start, taking over only values that still hold.
 */
#include "wizard/remembered.hpp"

#include <filesystem>
#include <system_error>

namespace kfk::wizard {

namespace {

// The record holds folders as UTF-8 texts.
bool is_folder(const std::string& utf8) {
    if (utf8.empty()) return false;
    std::error_code ec;
    // The u8string makes the path read the bytes as UTF-8 on every platform; with `ec`, a failed
    // query yields false instead of throwing.
    return std::filesystem::is_directory(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())), ec);
}

}  // namespace

Remembered_Settings remembered_from(const JP_App_Data& data) {
    Remembered_Settings kept;
    kept.action = data.selected_action;
    kept.source_folder = data.last_json_path;
    kept.output_folder = data.csv_outdir;
    if (data.csv_filterdir_chosen) kept.filter_folder = data.csv_filterdir;
    kept.outputs_for = data.outputs_preset_for;
    return kept;
}

void restore_remembered(const Remembered_Settings& kept, JP_App_Data& data) {
    if (kept.action && *kept.action >= 0 && *kept.action < ACTION_COUNT) data.selected_action = *kept.action;
    if (is_folder(kept.source_folder)) data.last_json_path = kept.source_folder;
    // Without a usable output folder, the filter folder and `outputs_for` are dropped too.
    if (!is_folder(kept.output_folder)) return;
    data.csv_outdir = kept.output_folder;
    // The filter folder follows the output folder unless a separately chosen one still exists.
    data.csv_filterdir = kept.output_folder;
    data.outputs_preset_for = kept.outputs_for;
    if (is_folder(kept.filter_folder)) {
        data.csv_filterdir = kept.filter_folder;
        data.csv_filterdir_chosen = true;
    }
}

}  // namespace kfk::wizard
