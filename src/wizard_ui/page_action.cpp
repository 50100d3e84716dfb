// Page `action`: the choice of what the wizard is to do.
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::action;

SimpleBook_Page1::SimpleBook_Page1(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    make_Box(t::box);
    wxArrayString choices;
    for (auto choice : t::choices) choices.Add(wxs(choice));
    radio_box = new wxRadioBox(box_parent(), wxID_ANY, wxs(t::radio), wxDefaultPosition, wxDefaultSize, choices, 1,
                               wxRA_SPECIFY_COLS);
    // The last action of an earlier start, if any (the record holds it).
    const int action = data_.selected_action >= 0 && data_.selected_action < ACTION_COUNT ? data_.selected_action : 0;
    data_.selected_action = action;
    radio_box->SetSelection(action);
    add_Control(radio_box);
    description = make_Text(t::descriptions[static_cast<std::size_t>(action)]);
    description->SetForegroundColour(colours_.info);
    radio_box->Bind(wxEVT_RADIOBOX, &SimpleBook_Page1::on_Action_Changed, this);
}

void SimpleBook_Page1::on_Action_Changed(wxCommandEvent& event) {
    // An earlier filter choice is dropped with the old action. Both fields are written before the
    // post, because the book reads them from the record when it builds a filter route.
    data_.selected_filter = no_filter;
    data_.selected_action = radio_box->GetSelection();
    // Choices and descriptions are paired by index; at() throws if a choice has no description.
    description->set_Text(wxs(t::descriptions.at(static_cast<std::size_t>(data_.selected_action))));
    Layout();
    bus_.post(topic::ACTION_HAS_CHANGED{data_.selected_action});
    event.Skip();
}

}  // namespace kfk::wizard
