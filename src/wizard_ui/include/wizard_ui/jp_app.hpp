// The wizard's application object: owns the state record and the message bus,
// creates the main window.
#pragma once

#include <memory>

#include <wx/app.h>

#include "wizard/context.hpp"

namespace kfk::wizard {

class JP_Main_Frame;

/// The bus of the running application: posts go through wxTheApp->CallAfter.
std::unique_ptr<Message_Bus> make_gui_bus();

/// Turns on the user's locale for the calendars' month and day names while
/// number formatting stays locale-free; loads wxWidgets' translations.
void use_user_locale();

/// Builds the main window over the given record and bus, and shows it.
JP_Main_Frame* create_main_window(Wizard_Context& context);

class JP_App : public wxApp {
public:
    JP_App(App_Info info, Wizard_Args args);
    bool OnInit() override;

private:
    App_Info info_;
    Wizard_Args args_;
    JP_App_Data data_;
    std::unique_ptr<Message_Bus> bus_;
    std::unique_ptr<Wizard_Context> context_;
};

}  // namespace kfk::wizard
