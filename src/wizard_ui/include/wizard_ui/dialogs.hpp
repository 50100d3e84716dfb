// The modal choosers and the document launcher sit behind replaceable
// functions: tests answer them without a user, and the pages do not care
// where the answer comes from.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <wx/string.h>
#include <wx/window.h>

namespace kfk::wizard {

struct File_Chooser_Request {
    wxWindow* parent = nullptr;
    wxString message;
    wxString start_dir;
    wxString start_file;
    wxString wildcard;
    long style = 0;
};

struct Dir_Chooser_Request {
    wxWindow* parent = nullptr;
    wxString message;
    wxString start_dir;
    long style = 0;
};

/// Told when a launch that had begun turns out to have failed (the system's
/// opener found no program for the file); called on the GUI thread.
using Launch_Failed = std::function<void()>;

struct Wizard_Dialogs {
    /// The confirmed path, or none when the user cancelled.
    std::function<std::optional<wxString>(const File_Chooser_Request&)> choose_file;
    std::function<std::optional<wxString>(const Dir_Chooser_Request&)> choose_dir;
    /// Opens a document with the user's default application; false when that
    /// failed at once, `failed` when it fails later.
    std::function<bool(const wxString& absolute_path, const Launch_Failed& failed)> open_document;
    /// Opens a local page in the user's default browser, likewise.
    std::function<bool(const wxString& absolute_path, const Launch_Failed& failed)> open_in_browser{};
};

/// The real dialogs (wxFileDialog, wxDirDialog) and launchers: xdg-open on
/// Linux, whose exit status tells whether a program opened the file, the
/// system's own elsewhere.
Wizard_Dialogs native_dialogs();
/// The functions in force; tests replace members and restore them afterwards.
Wizard_Dialogs& wizard_dialogs();

/// Opens a file or folder with the user's default application; when nothing
/// opens, at once or after the opener gave up, tells the user where it lies
/// (`what`: "Das Dokument", ...), so it can be reached by hand. Returns
/// whether the opening began.
bool open_or_show_path(wxWindow* parent, const wxString& absolute_path, std::string_view what);

/// Opens a local page in the default browser; when none starts, tells the
/// user where the file lies. Returns whether it opened.
bool open_in_browser_or_show_path(wxWindow* parent, const wxString& absolute_path, std::string_view what);

}  // namespace kfk::wizard
