// parser_console: converts fiscal JSON closing files into a DSFinV-K CSV set.
#include "cli/parser_console.hpp"
#include "core/memory.hpp"

int main(int argc, char** argv) {
    kfk::return_large_blocks_to_system();
    return kfk::cli::parser_console_main(argc, argv);
}
