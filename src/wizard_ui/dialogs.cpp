#include "wizard_ui/dialogs.hpp"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

namespace kfk::wizard {

namespace {

std::optional<wxString> show_file_dialog(const File_Chooser_Request& r) {
    wxFileDialog dialog(r.parent, r.message, r.start_dir, r.start_file, r.wildcard, r.style);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath();
}

std::optional<wxString> show_dir_dialog(const Dir_Chooser_Request& r) {
    wxDirDialog dialog(r.parent, r.message, r.start_dir, r.style);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath();
}

// The path goes to the system's launcher as one argument: no shell and no
// command line built from it. A missing document or a missing viewer must not
// disturb the wizard, so wx's own error reporting is silenced here.
bool launch_document(const wxString& path) {
    wxLogNull quiet;
    if (!wxFileName::FileExists(path)) return false;
    return wxLaunchDefaultApplication(path);
}

}  // namespace

Wizard_Dialogs native_dialogs() { return {show_file_dialog, show_dir_dialog, launch_document}; }

Wizard_Dialogs& wizard_dialogs() {
    static Wizard_Dialogs dialogs = native_dialogs();
    return dialogs;
}

}  // namespace kfk::wizard
