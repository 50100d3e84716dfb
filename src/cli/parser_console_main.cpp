// parser_console: converts fiscal JSON closing files into a DSFinV-K CSV set.
#include "cli/parser_console.hpp"
#include "core/memory.hpp"
#include "core/console.hpp"
#include "core/platform/console_setup.hpp"

int main(int argc, char** argv) {
    kfk::return_large_blocks_to_system();
    const std::vector<std::string> arguments = kfk::platform::utf8_arguments(argc, argv);
    // The files and folders named here reach the console in its lines; a
    // line feed in one of their names is shown as \n there.
    for (const std::string& argument : arguments) kfk::mark_input_text(argument);
    const std::vector<const char*> pointers = kfk::platform::argument_pointers(arguments);
    return kfk::cli::parser_console_main(static_cast<int>(arguments.size()), pointers.data());
}
