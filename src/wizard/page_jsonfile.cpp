// Page `jsonfile`: one JSON file as input.
#include <wx/filedlg.h>

#include "wizard/dialogs.hpp"
#include "wizard/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::jsonfile;

SimpleBook_Page2::SimpleBook_Page2(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    make_Box(t::box);
    make_Text(t::intro);
    button = new wxButton(box_parent(), wxID_ANY, wxs(t::button));
    add_Control(button, false);
    field = new wxTextCtrl(box_parent(), wxID_ANY);
    add_Control(field);
    status = make_Text();
    status->SetForegroundColour(colours_.info);
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page2::on_Open_File, this);
    field->Bind(wxEVT_TEXT, &SimpleBook_Page2::do_event_Update, this);
}

// A refused path leaves json_inlist as the last accepted input filled it, so the returned
// readiness, not the list, tells whether the field holds a usable file.
bool SimpleBook_Page2::is_Ready() {
    const Page_Check check = check_jsonfile(to_utf8(field->GetValue()), data_);
    show_Status(status, check);
    return check.ready;
}

void SimpleBook_Page2::on_Open_File(wxCommandEvent&) {
    // The chooser starts from what check_jsonfile() last recorded. After a typed folder that is
    // the folder with no file name, since the check stores it although it refuses the page.
    const auto chosen = wizard_dialogs().choose_file(
        {this, wxs(t::dialog), wxs(data_.json_path), wxs(data_.json_file), wxs(t::wildcard),
         wxFD_OPEN | wxFD_FILE_MUST_EXIST});
    if (!chosen) return;
    field->SetValue(*chosen);
    do_Update();
}

void SimpleBook_Page2::do_event_Update(wxCommandEvent&) { do_Update(); }

}  // namespace kfk::wizard
