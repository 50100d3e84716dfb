// The wizard's application information and its command line; no GUI types,
// so --help, --version and usage errors work before any window (or display).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "argparse/argparse.hpp"
#include "wizard/app_data.hpp"

namespace kfk::wizard {

struct Help_File_Entry {
    std::string menu_text;
    std::string help_text;
    std::filesystem::path path;
};

/// Built once at start, read-only afterwards.
struct App_Info : Namespace {
    std::string name;
    std::string desc;
    std::string copyright;
    std::string version;
    std::string title;  ///< "{name} - Version {version}"
    int debug_default = 40;
    int width = 700;
    int height = 700;
    std::filesystem::path bundle_dir;
    std::filesystem::path main_icon_file;
    std::filesystem::path rnq_icon_file;
    std::filesystem::path pdf_manual_file;
    std::filesystem::path pdf_other_file;
    std::filesystem::path pdf_tse_cert_0362_file;
    std::filesystem::path pdf_tse_cert_0412_file;
    std::filesystem::path pdf_tse_cert_0620_file;
    std::vector<Help_File_Entry> help_file_entries;
};

/// The record for assets below `bundle_dir` (the folder that holds "assets").
App_Info make_app_info(const std::filesystem::path& bundle_dir);
/// The record for the running program: the asset base is found from the
/// program's own executable, as for the console programs.
App_Info make_app_info();

/// The parsed command line.
struct Wizard_Args {
    int debug = 40;
};

/// The wizard's options: -h, -V/--version, -d/--debug DEBUGLEVEL (1 to 50).
cli::ArgumentParser Argument_Parser(const App_Info& info);
/// Parses the arguments after the program name. Help, version and usage errors
/// are written to out/err and end in cli::ParserExit (status 0 or 2).
Wizard_Args parse_args(const App_Info& info, const std::vector<std::string>& args, std::ostream& out,
                       std::ostream& err);

}  // namespace kfk::wizard
