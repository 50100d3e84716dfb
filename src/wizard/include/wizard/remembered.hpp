// What the wizard keeps from one start to the next: the last action and the
// folders (where the input came from, the output folder and a filter folder
// the user chose, with the input those two belong to). Nothing else is kept.
// Plain data; the GUI stores it in the user's configuration.
#pragma once

#include <optional>
#include <string>

#include "wizard/app_data.hpp"

namespace kfk::wizard {

struct Remembered_Settings {
    std::optional<int> action;
    std::string source_folder;
    std::string output_folder;
    /// Empty while the filter folder follows the output folder.
    std::string filter_folder;
    /// The input the two output folders belong to: the same input next time
    /// finds them again, another one starts from its own folder.
    std::string outputs_for;
};

/// What to keep of the record when the wizard closes.
Remembered_Settings remembered_from(const JP_App_Data& data);

/// Puts the kept values into a fresh record at start. An action out of range
/// and a folder that no longer exists are left out without a word; the
/// output folders belong to their input only while the output folder exists.
void restore_remembered(const Remembered_Settings& kept, JP_App_Data& data);

}  // namespace kfk::wizard
