// Page `files`: the list of input files and their check by the repair engine
// and a dry run of the conversion.
// The check runs on every core, on threads of its own, behind an
// application-modal progress dialog that the GUI thread keeps current; what
// it decides lives in file_check.cpp.
#include <fmt/format.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include "wizard_ui/dialogs.hpp"
#include "wizard/file_check.hpp"
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace kfk::wizard {

namespace t = texts::files;

SimpleBook_Page10::SimpleBook_Page10(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    auto* box_sizer = new wxStaticBoxSizer(wxVERTICAL, this, wxs(t::box));
    wxWindow* box = box_sizer->GetStaticBox();
    box_sizer->Add(new JP_Wrap_Text(box, this, wxs(t::intro)), 0, wxALL | wxEXPAND, 5);
    // A long folder is shortened in its middle, so the names below stay readable.
    folder_label = new wxStaticText(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                    wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    folder_label->SetMinSize(wxSize(1, -1));
    box_sizer->Add(folder_label, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 5);
    file_list = new wxCheckListBox(box, wxID_ANY);
    box_sizer->Add(file_list, 1, wxALL | wxEXPAND, 5);
    status = new JP_Wrap_Text(box, this);
    box_sizer->Add(status, 0, wxALL | wxEXPAND, 5);
    repaired_status = new JP_Wrap_Text(box, this);
    repaired_status->SetForegroundColour(colours_.warn);
    box_sizer->Add(repaired_status, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    select_all = new wxButton(box, wxID_ANY, wxs(t::select_all));
    select_none = new wxButton(box, wxID_ANY, wxs(t::select_none));
    save_broken = new wxButton(box, wxID_ANY, wxs(t::save_broken));
    check_files = new wxButton(box, wxID_ANY, wxs(t::check));
    save_broken->Disable();
    check_files->Disable();
    row->Add(select_all, 0, wxALL, 5);
    row->Add(select_none, 0, wxALL, 5);
    row->AddStretchSpacer();
    row->Add(save_broken, 0, wxALL, 5);
    row->Add(check_files, 0, wxALL, 5);
    box_sizer->Add(row, 0, wxALL | wxEXPAND, 5);
    auto* page_sizer = new wxBoxSizer(wxVERTICAL);
    page_sizer->Add(box_sizer, 1, wxEXPAND);
    SetSizer(page_sizer);

    file_list->Bind(wxEVT_CHECKLISTBOX, &SimpleBook_Page10::do_selected_Update, this);
    select_all->Bind(wxEVT_BUTTON, &SimpleBook_Page10::on_Button_Select_All, this);
    select_none->Bind(wxEVT_BUTTON, &SimpleBook_Page10::on_Button_Select_None, this);
    check_files->Bind(wxEVT_BUTTON, &SimpleBook_Page10::on_Button_Check_Files, this);
    save_broken->Bind(wxEVT_BUTTON, &SimpleBook_Page10::on_Button_Broken_Files, this);
}

void SimpleBook_Page10::todo_From_Ticks() {
    data_.json_todo.clear();
    for (unsigned i = 0; i < file_list->GetCount() && i < entries_.size(); ++i) {
        if (file_list->IsChecked(i)) data_.json_todo.push_back(entries_[i]);
    }
}

bool SimpleBook_Page10::is_Ready() {
    todo_From_Ticks();
    const bool any_ticked = !data_.json_todo.empty();
    check_files->Enable(any_ticked && !selected_checked);
    return any_ticked && selected_checked;
}

// The names, with their folder once above them when they share one; files
// from several folders keep their whole paths.
void SimpleBook_Page10::list_Files() {
    entries_ = data_.json_inlist;
    const bool one_folder =
        !entries_.empty() && std::all_of(entries_.begin(), entries_.end(), [&](const std::filesystem::path& p) {
            return p.parent_path() == entries_.front().parent_path();
        });
    const wxString folder = one_folder ? wxs(entries_.front().parent_path()) : wxString();
    folder_label->SetLabelText(one_folder ? wxs(fmt::format(fmt::runtime(texts::desktop::files_folder),
                                                        to_utf8(folder)))
                                      : wxString());
    folder_label->SetToolTip(folder);
    folder_label->Show(one_folder);
    file_list->Clear();
    for (const auto& path : entries_) file_list->Append(one_folder ? wxs(path.filename()) : wxs(path));
}

void SimpleBook_Page10::do_Update() {
    status->set_Text({});
    repaired_status->set_Text({});
    save_broken->Disable();
    list_Files();
    tick_All(true);
    selected_checked = false;
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page10::tick_All(bool tick) {
    for (unsigned i = 0; i < file_list->GetCount(); ++i) file_list->Check(i, tick);
}

void SimpleBook_Page10::do_selected_Update(wxCommandEvent&) {
    selected_checked = false;
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page10::on_Button_Select_All(wxCommandEvent&) {
    tick_All(true);
    selected_checked = false;
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page10::on_Button_Select_None(wxCommandEvent&) {
    tick_All(false);
    selected_checked = false;
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page10::on_Button_Check_Files(wxCommandEvent&) {
    // After the click has been handled, so the button is released first.
    CallAfter([this] { do_Check_Files(); });
}

namespace {

// What the check's threads last announced, for the dialog.
struct Check_Announced {
    std::mutex mutex;
    std::size_t n = 0;
    std::string message;
};

// Checks the files on threads of their own while this (the GUI) thread keeps
// the dialog current and passes its "Abbrechen" on. Rethrows what escaped
// the check once its threads are done.
File_Check_Result check_Behind(wxProgressDialog& dialog, const std::vector<std::filesystem::path>& todo) {
    Check_Announced announced;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    File_Check_Result result;
    std::exception_ptr failure;
    std::thread checking([&] {
        try {
            result = check_Files_In_Parallel(
                todo, wizard_file_inspector,
                [&announced](std::size_t n, std::size_t, const std::string& message) {
                    const std::lock_guard lock(announced.mutex);
                    announced.n = n;
                    announced.message = message;
                },
                [&stop] { return stop.load(); });
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true);
    });
    while (!done.load()) {
        std::size_t n = 0;
        std::string message;
        {
            const std::lock_guard lock(announced.mutex);
            n = announced.n;
            message = announced.message;
        }
        // The file shown is the next one in line: the gauge counts those done.
        const bool go_on = n == 0 ? dialog.Update(0) : dialog.Update(static_cast<int>(n - 1), wxs(message));
        if (!go_on || dialog.WasCancelled()) stop.store(true);
        wxMilliSleep(30);
    }
    checking.join();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace

void SimpleBook_Page10::do_Check_Files() {
    selected_checked = false;
    data_.json_broken.clear();
    data_.json_defects.clear();
    data_.json_repaired.clear();
    bus_.send(topic::Update_StatusBar{std::string(t::status_bar_checking)});

    const std::vector<std::filesystem::path> todo = data_.json_todo;
    const int total = static_cast<int>(todo.size());
    auto* dialog = new wxProgressDialog(wxs(t::progress_title), wxs(t::progress_message), std::max(total, 1), this,
                                        wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
    // The stock label follows the locale; the wizard speaks German whatever it is.
    if (wxWindow* cancel = dialog->FindWindow(wxID_CANCEL)) cancel->SetLabel(wxs(t::progress_cancel));
    File_Check_Result result;
    try {
        result = check_Behind(*dialog, todo);
    } catch (...) {
        dialog->Destroy();
        bus_.send(topic::Update_StatusBar{});
        throw;
    }
    data_.json_broken = result.broken;
    data_.json_defects = result.defects;
    data_.json_repaired = result.repaired;
    tick_Good(result.good);
    selected_checked = true;
    dialog->Destroy();
    SimpleBook_Page::do_Update();
    bus_.send(topic::Update_StatusBar{});

    // Broken files in red and the repaired ones below them in the warning
    // colour, since the user's files were rewritten; repaired ones alone in
    // the warning colour; otherwise the green all-clear.
    const Check_Status_Parts parts = check_Status_Parts(result, todo.size());
    if (!data_.json_broken.empty()) {
        save_broken->Enable();
        show_FileError();
        status->SetForegroundColour(colours_.error);
    } else {
        save_broken->Disable();
        status->SetForegroundColour(result.repaired.empty() ? colours_.success : colours_.warn);
    }
    status->set_Text(wxs(parts.main));
    repaired_status->set_Text(wxs(parts.repaired));
    Layout();
}

void SimpleBook_Page10::tick_Good(const std::vector<std::filesystem::path>& good) {
    tick_All(false);
    for (unsigned i = 0; i < file_list->GetCount() && i < entries_.size(); ++i) {
        if (std::find(good.begin(), good.end(), entries_[i]) != good.end()) file_list->Check(i, true);
    }
    todo_From_Ticks();
}

void SimpleBook_Page10::show_FileError() {
    wxMessageBox(wxs(broken_Error_Text(data_.json_broken.size())), wxs(t::error_title), wxOK | wxICON_ERROR, nullptr);
}

void SimpleBook_Page10::on_Button_Broken_Files(wxCommandEvent&) { save_broken_file_list(); }

void SimpleBook_Page10::save_broken_file_list() {
    File_Chooser_Request request;
    request.parent = this;
    request.message = wxs(t::save_dialog);
    request.start_dir = wxs(data_.csv_outdir);
    request.start_file = wxs(t::save_file_name);
    request.wildcard = wxs(t::save_wildcard);
    request.style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
    const std::optional<wxString> chosen = wizard_dialogs().choose_file(request);
    if (!chosen) return;
    // A list that cannot be written is not reported; the page stays as it is.
    (void)kfk::wizard::save_broken_file_list(std::filesystem::path(to_utf8(*chosen)), data_.json_broken);
}

}  // namespace kfk::wizard
