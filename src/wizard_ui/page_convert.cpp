// Page `convert`: starts a conversion worker and shows its report. While the
// worker runs, the page shows which file is being converted, a gauge, the time
// that has passed and "Abbrechen"; the navigation waits. The worker's end
// message ends the progress and offers the written folder, its log and the
// report beside it.
#include <algorithm>

#include <fmt/format.h>

#include <wx/filedlg.h>

#include "core/path_text.hpp"
#include "wizard_ui/dialogs.hpp"
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::convert;
namespace r = texts::run;

namespace {
bool filters(int action) { return action == convert_one_filter || action == convert_many_filter; }

std::string file_name(const std::filesystem::path& path) { return path_text(path.filename()); }
}  // namespace

SimpleBook_Page11::SimpleBook_Page11(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    auto* box_sizer = new wxStaticBoxSizer(wxVERTICAL, this, wxString());
    box = box_sizer->GetStaticBox();
    view = new wxRichTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxRE_MULTILINE | wxRE_READONLY | wxBORDER_SIMPLE | wxHSCROLL | wxVSCROLL);
    box_sizer->Add(view, 1, wxALL | wxEXPAND, 5);
    progress = new JP_Progress_Panel(box);
    box_sizer->Add(progress, 0, wxALL | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    tse_checkbox = new wxCheckBox(box, wxID_ANY, wxs(t::check_tse));
    tse_checkbox->SetValue(data_.verify_tse);
    zip_checkbox = new wxCheckBox(box, wxID_ANY, wxs(t::write_zip));
    zip_checkbox->SetValue(data_.write_zip);
    tse_export_button = new wxButton(box, wxID_ANY, wxs(t::add_tse_export));
    // Long names are cut at the end rather than widening the window.
    tse_export_label = new wxStaticText(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    tse_export_label->SetMinSize(wxSize(FromDIP(40), -1));
    open_folder_button = new wxButton(box, wxID_ANY, wxs(r::open_folder));
    open_log_button = new wxButton(box, wxID_ANY, wxs(r::open_log));
    open_report_button = new wxButton(box, wxID_ANY, wxs(r::open_report));
    convert_button = new wxButton(box, wxID_ANY, wxString());
    // The check boxes have a line each: the four buttons fill the row.
    box_sizer->Add(tse_checkbox, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    box_sizer->Add(zip_checkbox, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    // The TSE's own TAR exports, which the set is compared with after the conversion.
    auto* tse_export_row = new wxBoxSizer(wxHORIZONTAL);
    tse_export_row->Add(tse_export_button, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    tse_export_row->Add(tse_export_label, 1, wxALIGN_CENTER_VERTICAL);
    box_sizer->Add(tse_export_row, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);
    show_Tse_Exports();
    row->AddStretchSpacer();
    row->Add(open_folder_button, 0, wxALL, 5);
    row->Add(open_log_button, 0, wxALL, 5);
    row->Add(open_report_button, 0, wxALL, 5);
    row->Add(convert_button, 0, wxALL, 5);
    box_sizer->Add(row, 0, wxALL | wxEXPAND, 5);
    auto* page_sizer = new wxBoxSizer(wxVERTICAL);
    page_sizer->Add(box_sizer, 1, wxEXPAND);
    SetSizer(page_sizer);
    update_Depend_On_Action();

    convert_button->Bind(wxEVT_BUTTON, &SimpleBook_Page11::on_Button_Convert, this);
    tse_checkbox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { data_.verify_tse = e.IsChecked(); });
    zip_checkbox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { data_.write_zip = e.IsChecked(); });
    tse_export_button->Bind(wxEVT_BUTTON, &SimpleBook_Page11::on_Button_Add_Tse_Export, this);
    open_folder_button->Bind(wxEVT_BUTTON,
                             [this](wxCommandEvent&) { open_or_show_path(this, wxs(results_.folder), r::what_folder); });
    open_log_button->Bind(wxEVT_BUTTON,
                          [this](wxCommandEvent&) { open_or_show_path(this, wxs(results_.log_file), r::what_log); });
    open_report_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        open_in_browser_or_show_path(this, wxs(results_.report_file), r::what_report);
    });
    progress->on_Cancel([this] { request_Cancel(); });
    subscriptions_.push_back(bus_.subscribe<topic::Convert_Update_Processing>(
        [this](const auto& m) { do_Update_Processing(m.message, m.mode); }));
    subscriptions_.push_back(
        bus_.subscribe<topic::Convert_Progress>([this](const auto& m) { do_Update_Progress(m); }));
    subscriptions_.push_back(bus_.subscribe<topic::Convert_Cancel_Too_Late>(
        [this](const auto&) { progress->offer_Cancel_Again(wxs(r::progress_checks_go_on)); }));
    subscriptions_.push_back(
        bus_.subscribe<topic::Convert_Thread_Is_Done>([this](const auto& m) { on_Convert_Ended(m); }));
}

SimpleBook_Page11::~SimpleBook_Page11() {
    // The window is going away (the user closed the wizard during a run): the
    // worker finishes its files, and what it still posts finds no listener.
    subscriptions_.clear();
    worker_.reset();
}

void SimpleBook_Page11::update_Depend_On_Action() {
    view->Clear();
    run_failed_ = false;
    set_Results({});
    const bool filtering = filters(data_.selected_action);
    box->SetLabel(wxs(filtering ? t::box_convert_filter : t::box_convert));
    view->WriteText(wxs(filtering ? t::first_line_convert_filter : t::first_line_convert));
    convert_button->SetLabel(wxs(filtering ? t::button_convert_filter : t::button_convert));
    Layout();
}

void SimpleBook_Page11::set_Results(const topic::Convert_Thread_Is_Done& results) {
    results_ = results;
    open_folder_button->Enable(!results_.folder.empty());
    open_log_button->Enable(!results_.log_file.empty());
    open_report_button->Enable(!results_.report_file.empty());
}

void SimpleBook_Page11::on_Button_Convert(wxCommandEvent&) {
    // The previous worker may still be sending its last lines; it is done
    // within moments, and runs must not overlap.
    worker_.reset();
    view->Clear();
    run_failed_ = false;
    set_Results({});
    // Nothing on the page and no other page may change while the run reads
    // its job; the main window stays usable, so it can ask before closing.
    set_Button_Nav(false, false);
    convert_button->Disable();
    tse_checkbox->Disable();
    zip_checkbox->Disable();
    tse_export_button->Disable();
    files_ = data_.json_todo;
    progress->start(static_cast<int>(files_.size()),
                    files_.empty() ? wxs(r::progress_starting)
                                   : wxs(fmt::format(fmt::runtime(r::progress_file), 1, files_.size(),
                                                     file_name(files_.front()))));
    thread_running = true;
    quit_when_ended_ = false;
    worker_ = std::make_unique<JP_Convert>(job_from(data_), bus_, engine);
}

// Once a run has reported an error, nothing later of it is shown in green:
// "keine Warnungen" after a failed conversion is no success.
void SimpleBook_Page11::do_Update_Processing(const std::string& message, const std::string& mode) {
    if (mode == "error") run_failed_ = true;
    const wxRichTextAttr& style = mode == "warn"                     ? styles_.warn
                                  : mode == "error"                  ? styles_.error
                                  : mode == "success" && !run_failed_ ? styles_.success
                                                                      : styles_.info;
    view->SetInsertionPointEnd();
    view->BeginStyle(style);
    view->WriteText(wxs(message));
    view->EndStyle();
    view->ShowPosition(-1);
}

// The file just written is done; the next one is the one being converted.
void SimpleBook_Page11::do_Update_Progress(const topic::Convert_Progress& m) {
    if (!thread_running || (worker_ && worker_->cancel_Requested())) return;
    if (m.done < m.total && m.done < files_.size())
        progress->set_Progress(static_cast<int>(m.done), wxs(fmt::format(fmt::runtime(r::progress_file), m.done + 1,
                                                                          m.total, file_name(files_[m.done]))));
    else
        progress->set_Pulsing(wxs(fmt::format(fmt::runtime(r::progress_after_files), m.total)));
}

void SimpleBook_Page11::request_Cancel() {
    if (!thread_running || !worker_) return;
    const bool again = worker_->cancel_Requested();
    worker_->request_Cancel();
    progress->show_Cancelling(wxs(again ? r::progress_checks_stopping : r::progress_cancelling));
}

void SimpleBook_Page11::request_Stop() {
    if (!thread_running || !worker_) return;
    worker_->request_Stop();
    progress->show_Cancelling(wxs(r::progress_cancelling));
}

void SimpleBook_Page11::on_Convert_Ended(const topic::Convert_Thread_Is_Done& results) {
    progress->stop();
    thread_running = false;
    convert_button->Enable();
    tse_checkbox->Enable();
    zip_checkbox->Enable();
    tse_export_button->Enable();
    set_Results(results);
    SimpleBook_Page::do_Update();
    bus_.send(topic::Update_StatusBar{});
    if (quit_when_ended_) bus_.post(topic::APP_QUIT{});
}

void SimpleBook_Page11::do_Update() {
    update_Depend_On_Action();
    SimpleBook_Page::do_Update();
}

// One TAR at a time: a full export and a later one of the same TSE, or the
// exports of several TSEs, are added one after the other.
void SimpleBook_Page11::on_Button_Add_Tse_Export(wxCommandEvent&) {
    const std::filesystem::path start =
        data_.tse_exports.empty() ? path_from_text(data_.json_path) : data_.tse_exports.back().parent_path();
    const auto chosen = wizard_dialogs().choose_file(
        {this, wxs(t::tse_export_dialog), wxs(start), wxString(), wxs(t::tse_export_pattern),
         wxFD_OPEN | wxFD_FILE_MUST_EXIST});
    if (!chosen) return;
    const std::filesystem::path tar = path_from_text(to_utf8(*chosen));
    if (std::find(data_.tse_exports.begin(), data_.tse_exports.end(), tar) == data_.tse_exports.end())
        data_.tse_exports.push_back(tar);
    show_Tse_Exports();
}

void SimpleBook_Page11::show_Tse_Exports() {
    if (data_.tse_exports.empty()) {
        tse_export_label->SetLabel(wxs(t::tse_exports_none));
        return;
    }
    std::string names;
    for (const std::filesystem::path& tar : data_.tse_exports)
        names += (names.empty() ? "" : ", ") + path_text(tar.filename());
    tse_export_label->SetLabel(wxs(fmt::format(fmt::runtime(t::tse_exports_chosen), names)));
}

}  // namespace kfk::wizard
