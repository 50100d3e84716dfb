// Page `jsondir`: a folder of JSON files as input.
#include <wx/dirdlg.h>

#include "wizard/dialogs.hpp"
#include "wizard/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::jsondir;

SimpleBook_Page3::SimpleBook_Page3(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    make_Box(t::box);
    make_Text(t::intro);
    button = new wxButton(box_parent(), wxID_ANY, wxs(t::button));
    add_Control(button, false);
    field = new wxTextCtrl(box_parent(), wxID_ANY);
    add_Control(field);
    status = make_Text();
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page3::on_Open_Directory, this);
    field->Bind(wxEVT_TEXT, &SimpleBook_Page3::do_event_Update, this);
}

// An accepted folder also refills json_inlist, so this call has effects beyond its return value
// and the status line.
bool SimpleBook_Page3::is_Ready() {
    const Page_Check check = check_jsondir(to_utf8(field->GetValue()), data_);
    show_Status(status, check);
    return check.ready;
}

void SimpleBook_Page3::on_Open_Directory(wxCommandEvent&) {
    const auto chosen =
        wizard_dialogs().choose_dir({this, wxs(t::dialog), wxString(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST});
    // SetValue() sends wxEVT_TEXT, so a chosen folder takes the same way through do_event_Update()
    // as a typed one. Cancelling leaves the field alone.
    if (chosen) field->SetValue(*chosen);
}

// Runs on each change of the text, so check_jsondir() looks at the disk again with every
// keystroke.
void SimpleBook_Page3::do_event_Update(wxCommandEvent&) { do_Update(); }

}  // namespace kfk::wizard
