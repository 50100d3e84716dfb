// The remembered settings in the user's configuration: a file in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config) on Linux, the
// registry on Windows; wxConfig picks the place.
#pragma once

#include <memory>

#include <wx/confbase.h>

#include "wizard/app_info.hpp"
#include "wizard/remembered.hpp"

namespace kfk::wizard {

/// The wizard's own configuration, named after the program.
std::unique_ptr<wxConfigBase> make_wizard_config(const App_Info& info);

/// Reads what an earlier start kept; missing entries stay unset.
Remembered_Settings load_remembered(wxConfigBase& config);
/// Replaces what was kept and writes it out at once.
void save_remembered(wxConfigBase& config, const Remembered_Settings& kept);

}  // namespace kfk::wizard
