// Page `files`: the list of input files and their check. The check itself
// (repair engine, progress dialog, broken-file list) comes with the file check
// work; until then the page lists the files and keeps "Weiter" closed.
#include "wizard/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::files;

SimpleBook_Page10::SimpleBook_Page10(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    auto* box_sizer = new wxStaticBoxSizer(wxVERTICAL, this, wxs(t::box));
    // The controls below are created as children of the static box, not of the page, as wxWidgets
    // wants for anything placed in a wxStaticBoxSizer.
    wxWindow* box = box_sizer->GetStaticBox();
    box_sizer->Add(new JP_Wrap_Text(box, this, wxs(t::intro)), 0, wxALL | wxEXPAND, 5);
    file_list = new wxCheckListBox(box, wxID_ANY);
    box_sizer->Add(file_list, 1, wxALL | wxEXPAND, 5);
    status = new JP_Wrap_Text(box, this);
    box_sizer->Add(status, 0, wxALL | wxEXPAND, 5);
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
}

// Rebuilds json_todo from the ticks on each call, in list order: with three files and the second
// unticked it holds the first and the third.
bool SimpleBook_Page10::is_Ready() {
    data_.json_todo.clear();
    for (unsigned i = 0; i < file_list->GetCount(); ++i) {
        if (file_list->IsChecked(i)) data_.json_todo.emplace_back(to_utf8(file_list->GetString(i)));
    }
    const bool any_ticked = !data_.json_todo.empty();
    // The check is offered only while something is ticked and the present selection has not been
    // checked.
    check_files->Enable(any_ticked && !selected_checked);
    return any_ticked && selected_checked;
}

// The list, the ticks and the flag must be in place before the base update at the end, because
// that runs is_Ready(), which reads all three. Refilling ticks every file again, so earlier ticks
// are lost.
void SimpleBook_Page10::do_Update() {
    status->set_Text({});
    save_broken->Disable();
    file_list->Clear();
    for (const auto& path : data_.json_inlist) file_list->Append(wxs(path));
    tick_All(true);
    selected_checked = false;
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page10::tick_All(bool tick) {
    // Check() sends no wxEVT_CHECKLISTBOX, so callers reset selected_checked and start the update
    // themselves.
    for (unsigned i = 0; i < file_list->GetCount(); ++i) file_list->Check(i, tick);
}

// A changed tick voids an earlier check. This calls the base update on purpose: the page's own
// do_Update() would refill the list and undo the user's click.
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

}  // namespace kfk::wizard
