// Page `jsonfile`: one JSON file as input.
#include <wx/filedlg.h>

#include "wizard_ui/dialogs.hpp"
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::jsonfile;

SimpleBook_Page2::SimpleBook_Page2(wxWindow* book, Wizard_Context& context)
    : Path_Page(book, context, t::box, t::intro, t::button) {
    status->SetForegroundColour(colours_.info);
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page2::on_Open_File, this);
    field->Bind(wxEVT_TEXT, &SimpleBook_Page2::do_event_Update, this);
    // A dropped file (or folder, which the page then names as such) fills the field.
    accept_Drops([this](const wxArrayString& paths) { field->SetValue(paths[0]); });
}

Page_Check SimpleBook_Page2::check_Path(const std::string& path) { return check_jsonfile(path, data_); }

void SimpleBook_Page2::on_Open_File(wxCommandEvent&) {
    const auto chosen = wizard_dialogs().choose_file(
        {this, wxs(t::dialog), wxs(data_.json_path.empty() ? data_.last_json_path : data_.json_path),
         wxs(data_.json_file), wxs(t::wildcard),
         wxFD_OPEN | wxFD_FILE_MUST_EXIST});
    if (!chosen) return;
    field->SetValue(*chosen);
    do_Update();
}

void SimpleBook_Page2::do_event_Update(wxCommandEvent&) { do_Update(); }

}  // namespace kfk::wizard
