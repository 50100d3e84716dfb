#include "wizard_ui/settings_store.hpp"

#include <filesystem>
#include <system_error>

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

namespace {

// The entries' names; the values are UTF-8 texts as the record holds them.
const wxString ACTION = "Aktion";
const wxString SOURCE = "Ordner/Quelle";
const wxString OUTPUT = "Ordner/Ausgabe";
const wxString FILTER = "Ordner/Filter";
const wxString OUTPUTS_FOR = "Ordner/AusgabeFuer";

std::string read_text(wxConfigBase& config, const wxString& key) {
    wxString value;
    return config.Read(key, &value) ? to_utf8(value) : std::string();
}

}  // namespace

std::unique_ptr<wxConfigBase> make_wizard_config(const App_Info& info) {
#ifdef __WINDOWS__
    return std::make_unique<wxConfig>(wxs(info.name), wxEmptyString);
#else
    // The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config),
    // with a folder of the program's own, which wxFileConfig does not make.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    const std::filesystem::path folder =
        std::filesystem::path(to_utf8(wxStandardPaths::Get().GetUserConfigDir())) / info.name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::make_unique<wxFileConfig>(wxs(info.name), wxEmptyString, wxs(folder / (info.name + ".conf")),
                                          wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
#endif
}

Remembered_Settings load_remembered(wxConfigBase& config) {
    Remembered_Settings kept;
    long action = 0;
    if (config.Read(ACTION, &action)) kept.action = static_cast<int>(action);
    kept.source_folder = read_text(config, SOURCE);
    kept.output_folder = read_text(config, OUTPUT);
    kept.filter_folder = read_text(config, FILTER);
    kept.outputs_for = read_text(config, OUTPUTS_FOR);
    return kept;
}

void save_remembered(wxConfigBase& config, const Remembered_Settings& kept) {
    if (kept.action) config.Write(ACTION, static_cast<long>(*kept.action));
    config.Write(SOURCE, wxs(kept.source_folder));
    config.Write(OUTPUT, wxs(kept.output_folder));
    config.Write(FILTER, wxs(kept.filter_folder));
    config.Write(OUTPUTS_FOR, wxs(kept.outputs_for));
    // Settings that cannot be written cost the user a few clicks next time,
    // not an error box while the wizard closes.
    wxLogNull quiet;
    config.Flush();
}

}  // namespace kfk::wizard
