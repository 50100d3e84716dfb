// Page `filterdir`: the folder in which the filtered export creates its subfolder.
#include <wx/dirdlg.h>

#include "wizard/dialogs.hpp"
#include "wizard/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::filterdir;

SimpleBook_Page8::SimpleBook_Page8(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    make_Box(t::box);
    make_Text(t::intro);
    button = new wxButton(box_parent(), wxID_ANY, wxs(t::button));
    add_Control(button, false);
    field = new wxTextCtrl(box_parent(), wxID_ANY);
    add_Control(field);
    status = make_Text();
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page8::on_Open_Directory, this);
    field->Bind(wxEVT_TEXT, &SimpleBook_Page8::do_event_Update, this);
}

// Judges the text in the field, not the stored folder; check_filterdir() stores the text in
// csv_filterdir once it is accepted.
bool SimpleBook_Page8::is_Ready() {
    const Page_Check check = check_filterdir(to_utf8(field->GetValue()), data_);
    show_Status(status, check);
    return check.ready;
}

void SimpleBook_Page8::do_Update() {
    // ChangeValue() sends no wxEVT_TEXT, unlike SetValue(), so refilling the field does not start
    // a second update.
    field->ChangeValue(wxs(data_.csv_filterdir));
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page8::on_Open_Directory(wxCommandEvent&) {
    const auto chosen =
        wizard_dialogs().choose_dir({this, wxs(t::dialog), wxString(), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON});
    if (!chosen) return;
    data_.csv_filterdir = to_utf8(*chosen);
    // The choice reaches the field by way of the record: do_Update() copies csv_filterdir into it
    // and then checks it.
    do_Update();
}

// Skips the page's own do_Update(), which would overwrite a half-typed path with the folder last
// stored.
void SimpleBook_Page8::do_event_Update(wxCommandEvent&) { SimpleBook_Page::do_Update(); }

}  // namespace kfk::wizard
