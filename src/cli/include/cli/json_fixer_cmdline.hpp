// The command line of json_fixer: its option parser and the engine options it
// yields. Kept apart from the program's main so that the manual page is made
// from the same definitions as --help.
#pragma once

#include "argparse/argparse.hpp"
#include "repair/json_fixer.hpp"

namespace kfk::cli {

/// The option parser of json_fixer, options in the order of its help text.
ArgumentParser json_fixer_cmdline_parser();

/// Reads the engine's options out of parse_args()'s result of
/// json_fixer_cmdline_parser().
JsonFixerOptions json_fixer_options(const ParsedArgs& args);

}  // namespace kfk::cli
