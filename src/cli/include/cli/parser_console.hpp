// The command-line converter: readability check, conversion, completeness
// check and audit report for scripts.
#pragma once

#include <filesystem>
#include <vector>

#include "cli/parser_console_cmdline.hpp"

namespace kfk::cli {

/// Runs the readability check and prints its outcome; true when all files are readable.
bool check_json_files_from_cli(const std::vector<std::filesystem::path>& json_list, int jobs = 1);

/// The driver: check, convert, optionally check the set. Returns the exit
/// status (0 fine, 1 a file or the run failed). Errors that end the run are
/// thrown to the caller.
int run_cli_parser(const ParserConsoleOptions& options);

/// The whole program: parses the command line, attaches the console log
/// output, runs the driver and turns errors into status 1 with their
/// description on the error stream.
int parser_console_main(int argc, const char* const* argv);

}  // namespace kfk::cli
