// Page `filter`: whether and how the converted data is filtered.
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::filter;

SimpleBook_Page5::SimpleBook_Page5(wxWindow* book, Wizard_Context& context) : SimpleBook_Page(book, context) {
    make_Box(t::box);
    wxArrayString choices;
    for (auto choice : t::choices) choices.Add(wxs(choice));
    radio_box = new wxRadioBox(box_parent(), wxID_ANY, wxs(t::radio), wxDefaultPosition, wxDefaultSize, choices, 1,
                               wxRA_SPECIFY_COLS);
    add_Control(radio_box);
    description = make_Text(t::descriptions[0]);
    description->SetForegroundColour(colours_.info);
    radio_box->Bind(wxEVT_RADIOBOX, &SimpleBook_Page5::on_Radio_Box, this);
}

void SimpleBook_Page5::show_Description(int choice) {
    // A choice outside 0 to FILTER_COUNT - 1, such as the -1 of a radio box without a selection,
    // falls back to no_filter, so the index into the descriptions stays valid.
    if (choice < 0 || choice >= FILTER_COUNT) choice = no_filter;
    description->set_Text(wxs(t::descriptions[static_cast<std::size_t>(choice)]));
    Layout();
}

void SimpleBook_Page5::do_Update() {
    // An out-of-range stored filter shows as entry 0; data_.selected_filter itself is not changed
    // here.
    const int choice = data_.selected_filter >= 0 && data_.selected_filter < FILTER_COUNT ? data_.selected_filter : 0;
    radio_box->SetSelection(choice);
    show_Description(choice);
    SimpleBook_Page::do_Update();
}

void SimpleBook_Page5::on_Radio_Box(wxCommandEvent& event) {
    // The selection is stored before the message is posted, and the message carries the same
    // value.
    data_.selected_filter = radio_box->GetSelection();
    show_Description(data_.selected_filter);
    bus_.post(topic::FILTER_HAS_CHANGED{data_.selected_filter});
    // Skip lets further handlers of the radio box event run.
    event.Skip();
}

}  // namespace kfk::wizard
