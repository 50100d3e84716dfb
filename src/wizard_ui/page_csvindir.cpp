// Page `csvindir`: kept in the book for its index, shown by no page sequence.
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::csvindir;

SimpleBook_Page4::SimpleBook_Page4(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    make_Box(t::box);
    make_Text(t::intro);
    auto* button = new wxButton(box_parent(), wxID_ANY, wxs(t::button));
    add_Control(button, false);
    field = new wxTextCtrl(box_parent(), wxID_ANY);
    add_Control(field);
    button->Bind(wxEVT_BUTTON, &SimpleBook_Page4::on_Open_Directory, this);
}

void SimpleBook_Page4::on_Open_Directory(wxCommandEvent&) {}

}  // namespace kfk::wizard
