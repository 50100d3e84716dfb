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
    // A dropped folder fills the field; a dropped file stands for its folder.
    accept_Drops([this](const wxArrayString& paths) {
        const std::filesystem::path dropped(to_utf8(paths[0]));
        std::error_code ec;
        field->SetValue(std::filesystem::is_regular_file(dropped, ec) ? wxs(dropped.parent_path()) : paths[0]);
    });
}

Page_Check SimpleBook_Page3::check_Path(const std::string& path) { return check_jsondir(path, data_); }

void SimpleBook_Page3::on_Open_Directory(wxCommandEvent&) {
    // Where the last input came from, from this start or an earlier one.
    const auto chosen = wizard_dialogs().choose_dir(
        {this, wxs(t::dialog), wxs(data_.last_json_path), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST});
    if (chosen) field->SetValue(*chosen);
}

void SimpleBook_Page3::do_event_Update(wxCommandEvent&) { do_Update(); }

}  // namespace kfk::wizard
