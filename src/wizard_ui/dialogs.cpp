/*
 * Connects the wizard to the system's file and folder choosers and to the programs that open
 * documents. Callers go through one shared set of functions, which starts out with the native
 * versions and can be replaced member by member. The two functions for opening a path add a
 * fallback: if the launch fails, a message box names the path.
 */
#include "wizard_ui/dialogs.hpp"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <fmt/format.h>

#include "wizard/texts.hpp"
#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

namespace {

// The dialog lives on the stack, so the path is copied out before it is destroyed. Cancelling
// gives no value, which differs from an empty path.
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
// command line built from it. wx's own error box is silenced here: the
// caller tells the user in German where the file or folder lies.
bool launch_document(const wxString& path) {
    wxLogNull quiet;
    // Accepts files and folders alike; a missing path fails here before anything is launched.
    if (!wxFileName::Exists(path)) return false;
    return wxLaunchDefaultApplication(path);
}

bool launch_browser(const wxString& path) {
    wxLogNull quiet;
    if (!wxFileName::Exists(path)) return false;
    // The browser needs a file URL, and FileNameToURL() also escapes characters that a URL cannot
    // hold.
    return wxLaunchDefaultBrowser(wxFileName::FileNameToURL(wxFileName(path)));
}

}  // namespace

// The order must match the members of Wizard_Dialogs, since they are filled by position.
Wizard_Dialogs native_dialogs() { return {show_file_dialog, show_dir_dialog, launch_document, launch_browser}; }

Wizard_Dialogs& wizard_dialogs() {
    // Built on the first call and then shared; the reference lets a replaced member take effect
    // for all later callers.
    static Wizard_Dialogs dialogs = native_dialogs();
    return dialogs;
}

bool open_or_show_path(wxWindow* parent, const wxString& absolute_path, std::string_view what) {
    // Called without a test for an empty function, so a replacement set must supply open_document.
    if (wizard_dialogs().open_document(absolute_path)) return true;
    wxMessageDialog box(parent,
                        wxs(fmt::format(fmt::runtime(texts::run::cannot_open), what, to_utf8(absolute_path))),
                        wxs(texts::run::cannot_open_title), wxOK | wxICON_INFORMATION);
    box.ShowModal();
    return false;
}

bool open_in_browser_or_show_path(wxWindow* parent, const wxString& absolute_path, std::string_view what) {
    // This member may be empty, as its default in Wizard_Dialogs is, and calling an empty
    // std::function throws. An empty one counts as a failed launch and leads to the message.
    const auto& open = wizard_dialogs().open_in_browser;
    if (open && open(absolute_path)) return true;
    wxMessageDialog box(parent,
                        wxs(fmt::format(fmt::runtime(texts::run::cannot_open_browser), what, to_utf8(absolute_path))),
                        wxs(texts::run::cannot_open_title), wxOK | wxICON_INFORMATION);
    box.ShowModal();
    return false;
}

}  // namespace kfk::wizard
