#include "wizard_ui/dialogs.hpp"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/utils.h>
#include <wx/weakref.h>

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

#if defined(__UNIX__) && !defined(__APPLE__)
// xdg-open returns at once with success only when it has handed the file to a
// program; wxWidgets' own launchers start it and forget it, so that a
// missing program is told on the console only. This waits for its status.
class Opener_Watch : public wxProcess {
public:
    explicit Opener_Watch(Launch_Failed failed) : failed_(std::move(failed)) {}
    void OnTerminate(int, int status) override {
        if (status != 0 && failed_) failed_();
        delete this;
    }

private:
    Launch_Failed failed_;
};

// The path goes to the opener as one argument: no shell and no command line
// built from it.
bool launch(const wxString& path, const Launch_Failed& failed) {
    wxString opener, search_path;
    if (!wxGetEnv("PATH", &search_path) || !wxFindFileInPath(&opener, search_path, "xdg-open")) return false;
    const wxString program = opener, target = path;
    const wchar_t* argv[] = {program.wc_str(), target.wc_str(), nullptr};
    auto* watch = new Opener_Watch(failed);
    if (wxExecute(argv, wxEXEC_ASYNC, watch) > 0) return true;
    delete watch;
    return false;
}

bool launch_document(const wxString& path, const Launch_Failed& failed) {
    if (!wxFileName::Exists(path)) return false;
    return launch(path, failed);
}

bool launch_browser(const wxString& path, const Launch_Failed& failed) { return launch_document(path, failed); }
#else
// wx's own error box is silenced here: the caller tells the user in German
// where the file or folder lies.
bool launch_document(const wxString& path, const Launch_Failed&) {
    wxLogNull quiet;
    if (!wxFileName::Exists(path)) return false;
    return wxLaunchDefaultApplication(path);
}

bool launch_browser(const wxString& path, const Launch_Failed&) {
    wxLogNull quiet;
    if (!wxFileName::Exists(path)) return false;
    return wxLaunchDefaultBrowser(wxFileName::FileNameToURL(wxFileName(path)));
}
#endif

}  // namespace

// The order must match the members of Wizard_Dialogs, since they are filled by position.
Wizard_Dialogs native_dialogs() { return {show_file_dialog, show_dir_dialog, launch_document, launch_browser}; }

Wizard_Dialogs& wizard_dialogs() {
    // Built on the first call and then shared; the reference lets a replaced member take effect
    // for all later callers.
    static Wizard_Dialogs dialogs = native_dialogs();
    return dialogs;
}

namespace {

void show_path(wxWindow* parent, const wxString& message) {
    wxMessageDialog box(parent, message, wxs(texts::run::cannot_open_title), wxOK | wxICON_INFORMATION);
    box.ShowModal();
}

// Opens through `open`; when it fails, now or later, shows `message`. A late
// failure finds its window gone perhaps, and then shows the box on its own.
bool open_or_show(const std::function<bool(const wxString&, const Launch_Failed&)>& open, wxWindow* parent,
                  const wxString& absolute_path, const wxString& message) {
    const Launch_Failed late = [window = wxWeakRef<wxWindow>(parent), message] {
        wxTheApp->CallAfter([window, message] { show_path(window.get(), message); });
    };
    if (open && open(absolute_path, late)) return true;
    show_path(parent, message);
    return false;
}

}  // namespace

bool open_or_show_path(wxWindow* parent, const wxString& absolute_path, std::string_view what) {
    return open_or_show(wizard_dialogs().open_document, parent, absolute_path,
                        wxs(fmt::format(fmt::runtime(texts::run::cannot_open), what, to_utf8(absolute_path))));
}

bool open_in_browser_or_show_path(wxWindow* parent, const wxString& absolute_path, std::string_view what) {
    return open_or_show(wizard_dialogs().open_in_browser, parent, absolute_path,
                        wxs(fmt::format(fmt::runtime(texts::run::cannot_open_browser), what, to_utf8(absolute_path))));
}

}  // namespace kfk::wizard
