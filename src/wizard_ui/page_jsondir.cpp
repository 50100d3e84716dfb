// Page `jsondir`: a folder of JSON files as input.
#include <wx/dirdlg.h>

#include "wizard_ui/dialogs.hpp"
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::jsondir;

SimpleBook_Page3::SimpleBook_Page3(wxWindow* book, Wizard_Context& context)
    : Path_Page(book, context, t::box, t::intro, t::button) {
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page3::on_Open_Directory, this);
    field->Bind(wxEVT_TEXT, &SimpleBook_Page3::do_event_Update, this);
}

Page_Check SimpleBook_Page3::check_Path(const std::string& path) { return check_jsondir(path, data_); }

void SimpleBook_Page3::on_Open_Directory(wxCommandEvent&) {
    // wxDD_DIR_MUST_EXIST keeps the dialog to existing folders: this page names a source to read
    // from.
    const auto chosen =
        wizard_dialogs().choose_dir({this, wxs(t::dialog), wxString(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST});
    // SetValue, unlike ChangeValue, raises wxEVT_TEXT, so a chosen folder takes the same way
    // through do_event_Update as a typed one. On cancel the field keeps its text.
    if (chosen) field->SetValue(*chosen);
}

void SimpleBook_Page3::do_event_Update(wxCommandEvent&) { do_Update(); }

}  // namespace kfk::wizard
