// JsonParserWizard: the command line is read before wxWidgets starts, so
// --help, --version and usage errors need no display.
#include <iostream>
#include <string>
#include <vector>

#include <wx/app.h>

#include "core/memory.hpp"
#include "wizard/app_info.hpp"
#include "wizard_ui/jp_app.hpp"

int main(int argc, char** argv) {
    using namespace kfk::wizard;
    kfk::return_large_blocks_to_system();
    App_Info info = make_app_info();
    Wizard_Args args;
    try {
        args = parse_args(info, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cout,
                          std::cerr);
    } catch (const kfk::cli::ParserExit& e) {
        return e.status();
    }
    wxApp::SetInstance(new JP_App(std::move(info), args));
    // Our parser has read the options; wxWidgets gets the program name only.
    int wx_argc = argc > 0 ? 1 : 0;
    return wxEntry(wx_argc, argv);
}
