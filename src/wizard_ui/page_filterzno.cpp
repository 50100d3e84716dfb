// Page `filterzno`: the range of Z numbers to keep.
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::filterzno;

SimpleBook_Page6::SimpleBook_Page6(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    make_Box(t::box);
    make_Text(t::intro);
    wxWindow* box = box_parent();
    // The fields start with the range stored in data_. The text handlers are bound further down,
    // so these initial values do not reach them.
    from_field = new wxTextCtrl(box, wxID_ANY, wxs(data_.filter_zno_start));
    to_field = new wxTextCtrl(box, wxID_ANY, wxs(data_.filter_zno_end));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(box, wxID_ANY, wxs(t::from)), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(from_field, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(new wxStaticText(box, wxID_ANY, wxs(t::to)), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(to_field, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    add_Sizer(row, 0);
    message = make_Text();
    message->SetForegroundColour(colours_.error);
    from_field->Bind(wxEVT_TEXT, &SimpleBook_Page6::do_event_Update_From, this);
    to_field->Bind(wxEVT_TEXT, &SimpleBook_Page6::do_event_Update_To, this);
}

bool SimpleBook_Page6::is_Ready() {
    const Page_Check check =
        check_filterzno(to_utf8(from_field->GetValue()), to_utf8(to_field->GetValue()), data_, entered_);
    show_Status(message, check);
    return check.ready;
}

// A field counts as filled in from the user's first edit on, so the page
// does not greet the user with complaints about fields nobody typed in yet.
void SimpleBook_Page6::do_event_Update_From(wxCommandEvent&) {
    entered_.from = true;
    do_Update();
}

void SimpleBook_Page6::do_event_Update_To(wxCommandEvent&) {
    entered_.to = true;
    do_Update();
}

}  // namespace kfk::wizard
