// What every wizard window gets from the application: the application
// information, the command line, the one state record and the message bus.
#pragma once

#include "wizard/app_data.hpp"
#include "wizard/app_info.hpp"
#include "wizard/message_bus.hpp"

namespace kfk::wizard {

struct Wizard_Context {
    const App_Info& info;
    const Wizard_Args& args;
    JP_App_Data& data;
    Message_Bus& bus;
};

}  // namespace kfk::wizard
