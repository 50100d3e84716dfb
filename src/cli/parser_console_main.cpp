// parser_console: converts fiscal JSON closing files into a DSFinV-K CSV set.
#include "cli/parser_console.hpp"

int main(int argc, char** argv) { return kfk::cli::parser_console_main(argc, argv); }
