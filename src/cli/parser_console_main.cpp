// parser_console: converts fiscal JSON closing files into a DSFinV-K CSV set.
#include "cli/parser_console.hpp"
#include "core/memory.hpp"
#include "core/platform/console_setup.hpp"

int main(int argc, char** argv) {
    kfk::return_large_blocks_to_system();
    const std::vector<std::string> arguments = kfk::platform::utf8_arguments(argc, argv);
    const std::vector<const char*> pointers = kfk::platform::argument_pointers(arguments);
    return kfk::cli::parser_console_main(static_cast<int>(arguments.size()), pointers.data());
}
