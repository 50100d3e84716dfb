// Page `filterdir`: the folder in which the filtered export creates its subfolder.
#include <wx/dirdlg.h>

#include "wizard_ui/dialogs.hpp"
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::filterdir;

SimpleBook_Page8::SimpleBook_Page8(wxWindow* book, Wizard_Context& context)
    : Path_Page(book, context, t::box, t::intro, t::button) {
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page8::on_Open_Directory, this);
    field->Bind(wxEVT_TEXT, &SimpleBook_Page8::do_event_Update, this);
}

Page_Check SimpleBook_Page8::check_Path(const std::string& path) { return check_filterdir(path, data_); }

void SimpleBook_Page8::do_Update() {
    // ChangeValue raises no wxEVT_TEXT, so restoring the stored folder does not run
    // do_event_Update.
    field->ChangeValue(wxs(data_.csv_filterdir));
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page8::on_Open_Directory(wxCommandEvent&) {
    const auto chosen =
        wizard_dialogs().choose_dir({this, wxs(t::dialog), wxString(), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON});
    // On cancel the stored folder and the field stay as they are.
    if (!chosen) return;
    // The choice goes into data_ first, because do_Update fills the field from there.
    data_.csv_filterdir = to_utf8(*chosen);
    do_Update();
}

// Goes to the base update, since this page's do_Update would overwrite the text being typed with
// the stored folder.
void SimpleBook_Page8::do_event_Update(wxCommandEvent&) { SimpleBook_Page::do_Update(); }

}  // namespace kfk::wizard
