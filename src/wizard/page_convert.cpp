// Page `convert`: the conversion and its report. The worker and the run come
// with the conversion work; the page already shows the texts of its action.
#include "wizard/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::convert;

namespace {
bool filters(int action) { return action == convert_one_filter || action == convert_many_filter; }
}  // namespace

SimpleBook_Page11::SimpleBook_Page11(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    auto* box_sizer = new wxStaticBoxSizer(wxVERTICAL, this, wxString());
    // The static box is the parent of the view and the button, as wxWidgets advises for controls
    // laid out in a wxStaticBoxSizer.
    box = box_sizer->GetStaticBox();
    view = new wxRichTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                              wxRE_MULTILINE | wxRE_READONLY | wxBORDER_SIMPLE | wxHSCROLL | wxVSCROLL);
    box_sizer->Add(view, 1, wxALL | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    convert_button = new wxButton(box, wxID_ANY, wxString());
    row->AddStretchSpacer();
    row->Add(convert_button, 0, wxALL, 5);
    box_sizer->Add(row, 0, wxALL | wxEXPAND, 5);
    auto* page_sizer = new wxBoxSizer(wxVERTICAL);
    page_sizer->Add(box_sizer, 1, wxEXPAND);
    SetSizer(page_sizer);
    // The box, view and button were created without text; this fills them for the action selected
    // at construction.
    update_Depend_On_Action();
}

void SimpleBook_Page11::update_Depend_On_Action() {
    // WriteText inserts into the existing content, so without clearing, each update would add
    // another first line. Whatever else the view showed is dropped too.
    view->Clear();
    const bool filtering = filters(data_.selected_action);
    box->SetLabel(wxs(filtering ? t::box_convert_filter : t::box_convert));
    view->WriteText(wxs(filtering ? t::first_line_convert_filter : t::first_line_convert));
    convert_button->SetLabel(wxs(filtering ? t::button_convert_filter : t::button_convert));
    // The new label can change the button's best size, so the sizers have to run again.
    Layout();
}

void SimpleBook_Page11::do_Update() {
    // The selected action may have changed since the last call, so the texts are renewed before
    // the base class does its own update.
    update_Depend_On_Action();
    SimpleBook_Page::do_Update();
}

}  // namespace kfk::wizard
