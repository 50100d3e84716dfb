// Page `convert`: starts a conversion worker and shows its report. While the
// worker runs, an application-modal progress dialog pulses, driven by a timer
// on the GUI thread; the worker's end message closes it.
#include <wx/progdlg.h>

#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::convert;

namespace {
bool filters(int action) { return action == convert_one_filter || action == convert_many_filter; }
}  // namespace

SimpleBook_Page11::SimpleBook_Page11(wxWindow* book, Wizard_Context& context)
    : SimpleBook_Page(book, context), timer(this) {
    auto* box_sizer = new wxStaticBoxSizer(wxVERTICAL, this, wxString());
    box = box_sizer->GetStaticBox();
    view = new wxRichTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxRE_MULTILINE | wxRE_READONLY | wxBORDER_SIMPLE | wxHSCROLL | wxVSCROLL);
    box_sizer->Add(view, 1, wxALL | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    convert_button = new wxButton(box, wxID_ANY, wxString());
    tse_checkbox = new wxCheckBox(box, wxID_ANY, wxs(t::check_tse));
    tse_checkbox->SetValue(data_.verify_tse);
    row->Add(tse_checkbox, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->AddStretchSpacer();
    row->Add(convert_button, 0, wxALL, 5);
    box_sizer->Add(row, 0, wxALL | wxEXPAND, 5);
    auto* page_sizer = new wxBoxSizer(wxVERTICAL);
    page_sizer->Add(box_sizer, 1, wxEXPAND);
    SetSizer(page_sizer);
    update_Depend_On_Action();

    convert_button->Bind(wxEVT_BUTTON, &SimpleBook_Page11::on_Button_Convert, this);
    tse_checkbox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { data_.verify_tse = e.IsChecked(); });
    Bind(wxEVT_TIMER, &SimpleBook_Page11::on_Convert_Alive, this, timer.GetId());
    subscriptions_.push_back(bus_.subscribe<topic::Convert_Update_Processing>(
        [this](const auto& m) { do_Update_Processing(m.message, m.mode); }));
    subscriptions_.push_back(
        bus_.subscribe<topic::Convert_Thread_Is_Done>([this](const auto&) { on_Convert_Ended(); }));
}

SimpleBook_Page11::~SimpleBook_Page11() {
    // The window is going away (the user closed the wizard during a run): the
    // worker finishes its files, and what it still posts finds no listener.
    subscriptions_.clear();
    timer.Stop();
    close_Progress();
    worker_.reset();
}

void SimpleBook_Page11::update_Depend_On_Action() {
    view->Clear();
    const bool filtering = filters(data_.selected_action);
    box->SetLabel(wxs(filtering ? t::box_convert_filter : t::box_convert));
    view->WriteText(wxs(filtering ? t::first_line_convert_filter : t::first_line_convert));
    convert_button->SetLabel(wxs(filtering ? t::button_convert_filter : t::button_convert));
    Layout();
}

void SimpleBook_Page11::on_Button_Convert(wxCommandEvent&) {
    // The previous worker may still be sending its last lines; it is done
    // within moments, and runs must not overlap.
    worker_.reset();
    view->Clear();
    close_Progress();
    progress = new wxProgressDialog(wxs(t::progress_title), wxs(t::progress_message), 1, this,
                                    wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    timer.Start(200);
    thread_running = true;
    worker_ = std::make_unique<JP_Convert>(job_from(data_), bus_);
}

void SimpleBook_Page11::on_Convert_Alive(wxTimerEvent&) {
    if (thread_running && progress) progress->Pulse();
}

void SimpleBook_Page11::do_Update_Processing(const std::string& message, const std::string& mode) {
    const wxRichTextAttr& style = mode == "warn"      ? styles_.warn
                                  : mode == "error"   ? styles_.error
                                  : mode == "success" ? styles_.success
                                                      : styles_.info;
    view->SetInsertionPointEnd();
    view->BeginStyle(style);
    view->WriteText(wxs(message));
    view->EndStyle();
    view->ShowPosition(-1);
}

void SimpleBook_Page11::on_Convert_Ended() {
    timer.Stop();
    close_Progress();
    thread_running = false;
    bus_.send(topic::Update_StatusBar{});
}

void SimpleBook_Page11::close_Progress() {
    if (progress) progress->Destroy();
    progress = nullptr;
}

void SimpleBook_Page11::do_Update() {
    update_Depend_On_Action();
    SimpleBook_Page::do_Update();
}

}  // namespace kfk::wizard
