// The command line of parser_console: its option parser and the options it
// yields.
#pragma once

#include "argparse/argparse.hpp"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace kfk::cli {

/// parser_console's options as parsed from its command line.
struct ParserConsoleOptions {
    std::vector<std::string> json;        ///< JSON paths in command-line order (at least one, unless --validate-set)
    std::string outdir = "./";            ///< -o/--outdir
    int debug = 40;                       ///< -d/--debug, 1 to 50; only range-checked
    int verbose = 0;                      ///< count of -v/--verbose
    bool checkonly = false;               ///< -c/--checkonly
    bool additional_csv_checks = false;   ///< -a/--additional_csv_checks
    bool fiscalaudit = false;             ///< -f/--fiscalaudit
    int jobs = 0;                         ///< -j/--jobs; 0: every usable core
    std::vector<std::string> filter_znr;  ///< --filter-znr FROM TO (empty when not given)
    std::vector<std::string> filter_date; ///< --filter-date FROM TO, day/month/year (empty when not given)
    std::string filterdir;                ///< --filterdir; empty: the output directory
    bool verify_tse = false;              ///< --verify-tse
    bool report = false;                  ///< --report: write Bericht.html and Bericht.json beside the set
    bool zip = false;                     ///< --zip: write the hand-over archive beside the set
    bool validate = false;                ///< --validate: validate the set the conversion wrote
    std::vector<std::string> validate_set; ///< --validate-set DIR...: validate existing sets, no conversion
    std::string log_dir;                  ///< --log-dir: the side files of --validate-set go there; empty: beside each set
    std::vector<std::string> tse_export;   ///< --tse-export TAR, once per archive: cross-check with the TSE's export

    bool operator==(const ParserConsoleOptions&) const = default;
};

/// The option parser of parser_console, options in the order of its help text.
ArgumentParser cmdline_parser();

/// Reads the options out of parse_args()'s result of cmdline_parser().
ParserConsoleOptions parser_console_options(const ParsedArgs& args);

/// Parses argv (argv[0] is skipped). Help, version and usage errors are
/// written to out/err and end in a ParserExit carrying the exit status. JSON
/// files and --validate-set exclude each other, one of them is required,
/// every folder given to --validate-set must exist, and --log-dir is only
/// taken with --validate-set and must name an existing folder.
ParserConsoleOptions parse_parser_console_cmdline(int argc, const char* const* argv, std::ostream& out = std::cout,
                                                  std::ostream& err = std::cerr);

/// Whether `file` is a hand-over archive (a plain file named *.zip) that
/// --validate-set takes instead of a folder.
bool is_zip_archive(const std::filesystem::path& file);

}  // namespace kfk::cli
