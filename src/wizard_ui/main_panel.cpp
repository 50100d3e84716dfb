/*
 * Puts the page book above a row of three navigation buttons and links those buttons to the
 * message bus. A click only posts a message; the book, which subscribes to the Back and Next
 * messages, picks the page, and the page shown answers with BUTTON_NAV_UPDATE, which switches the
 * buttons here. The panel itself keeps no record of the current page.
 */
#include "wizard_ui/main_panel.hpp"

#include <wx/sizer.h>

#include "wizard_ui/main_simplebook.hpp"
#include "wizard/texts.hpp"
#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

namespace t = texts::panel;

JP_Main_Panel::JP_Main_Panel(wxWindow* parent, Wizard_Context& context) : wxPanel(parent), bus_(context.bus) {
    book = new JP_Main_Simplebook(this, context);
    button_quit = new wxButton(this, wxID_ANY, wxs(t::quit));
    button_back = new wxButton(this, wxID_ANY, wxs(t::back));
    button_next = new wxButton(this, wxID_ANY, wxs(t::next));
    // Both stay off until the first page reports which directions are allowed.
    button_back->Disable();
    button_next->Disable();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_quit, 0, wxALL, 5);
    // Takes up the spare width, so Quit stays at the left edge and Back and Next at the right.
    buttons->AddStretchSpacer();
    buttons->Add(button_back, 0, wxALL, 5);
    buttons->Add(button_next, 0, wxALL, 5);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxALL | wxEXPAND, 5);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 5);
    SetSizer(sizer);

    button_quit->Bind(wxEVT_BUTTON, &JP_Main_Panel::on_Button_Quit, this);
    button_back->Bind(wxEVT_BUTTON, &JP_Main_Panel::on_Button_Back, this);
    button_next->Bind(wxEVT_BUTTON, &JP_Main_Panel::on_Button_Next, this);

    subscriptions_.push_back(bus_.subscribe<topic::BUTTON_NAV_UPDATE>(
        [this](const auto& m) { on_Button_Nav_Update(m.pageback, m.pagenext); }));
    subscriptions_.push_back(bus_.subscribe<topic::BUTTON_NAV_BACK_LABEL>(
        [this](const auto& m) { set_Button_Back_Label(wxs(m.newname)); }));
    subscriptions_.push_back(bus_.subscribe<topic::BUTTON_NAV_NEXT_LABEL>(
        [this](const auto& m) { set_Button_Next_Label(wxs(m.newname)); }));
    // Comes last because it ends by having the first page report its state; with the subscriptions
    // already in place, that report reaches the buttons.
    book->setup_pages();
}

void JP_Main_Panel::on_Button_Quit(wxCommandEvent& event) {
    // The main frame answers this with Close(), so the question asked during a running conversion
    // appears for this button too.
    bus_.post(topic::APP_QUIT{});
    event.Skip();
}

void JP_Main_Panel::on_Button_Back(wxCommandEvent& event) {
    bus_.post(topic::BUTTON_PAGE_BACK{});
    event.Skip();
}

void JP_Main_Panel::on_Button_Next(wxCommandEvent& event) {
    bus_.post(topic::BUTTON_PAGE_NEXT{});
    event.Skip();
}

void JP_Main_Panel::on_Button_Nav_Update(bool pageback, bool pagenext) {
    button_back->Enable(pageback);
    button_next->Enable(pagenext);
}

void JP_Main_Panel::set_Button_Back_Label(const wxString& newname) { button_back->SetLabel(newname); }

void JP_Main_Panel::set_Button_Next_Label(const wxString& newname) { button_next->SetLabel(newname); }

}  // namespace kfk::wizard
