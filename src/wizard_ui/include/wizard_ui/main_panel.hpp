// The panel that fills the main window: the page book and the buttons
// "Beenden", "Zurück" and "Weiter".
#pragma once

#include <vector>

#include <wx/button.h>
#include <wx/panel.h>

#include "wizard/context.hpp"

namespace kfk::wizard {

class JP_Main_Simplebook;

class JP_Main_Panel : public wxPanel {
public:
    JP_Main_Panel(wxWindow* parent, Wizard_Context& context);

    void on_Button_Quit(wxCommandEvent& event);
    void on_Button_Back(wxCommandEvent& event);
    void on_Button_Next(wxCommandEvent& event);
    void on_Button_Nav_Update(bool pageback, bool pagenext);
    void set_Button_Back_Label(const wxString& newname);
    void set_Button_Next_Label(const wxString& newname);

    JP_Main_Simplebook* book;
    wxButton* button_quit;
    wxButton* button_back;
    wxButton* button_next;

private:
    Message_Bus& bus_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kfk::wizard
