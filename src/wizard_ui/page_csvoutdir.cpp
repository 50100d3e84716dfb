// Page `csvoutdir`: the folder in which the conversion creates "CSVs" and "Dokumente".
#include <wx/dirdlg.h>

#include "wizard_ui/dialogs.hpp"
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::csvoutdir;

SimpleBook_Page9::SimpleBook_Page9(wxWindow* book, Wizard_Context& context)
    : Path_Page(book, context, t::box, t::intro, t::button) {
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page9::on_Open_Directory, this);
    field->Bind(wxEVT_TEXT, &SimpleBook_Page9::do_event_Input_Update, this);
}

Page_Check SimpleBook_Page9::check_Path(const std::string& path) { return check_csvoutdir(path, data_); }

// ChangeValue sends no wxEVT_TEXT, unlike SetValue, so writing the stored folder into the field
// does not come back through do_event_Input_Update.
void SimpleBook_Page9::do_Update() {
    field->ChangeValue(wxs(data_.csv_outdir));
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page9::on_Open_Directory(wxCommandEvent&) {
    // With no output folder set yet, the one derived from json_path becomes the dialog's starting
    // point.
    if (data_.csv_outdir.empty()) set_csv_outdir(data_, data_.json_path);
    const auto chosen = wizard_dialogs().choose_dir(
        {this, wxs(t::dialog), wxs(data_.csv_outdir), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON});
    if (!chosen) return;
    set_csv_outdir(data_, to_utf8(*chosen));
    do_Update();
}

// Calls the base version on purpose: this page's own do_Update would overwrite the text being
// typed with data_.csv_outdir.
void SimpleBook_Page9::do_event_Input_Update(wxCommandEvent&) { SimpleBook_Page::do_Update(); }

}  // namespace kfk::wizard
