/*
 * Declares the options json_fixer accepts and turns their parsed result into the engine's
 * JsonFixerOptions. The two functions are tied together only by option names given as text, so an
 * option renamed in the parser must be renamed in the lookups too.
 */
#include "cli/json_fixer_cmdline.hpp"

#include "core/path_text.hpp"

namespace kfk::cli {

ArgumentParser json_fixer_cmdline_parser() {
    ArgumentParser parser("json_fixer", "this program read a JSON file and fix known structure errors");
    parser.add_argument("-V", "--version")
        .action(Action::version)
        .version("%(prog)s 0.0-7")
        .help("show program version and exit");
    parser.add_argument("-d", "--debug")
        .metavar("DEBUGLEVEL")
        .type(type_int_range(1, 50))
        .help("set debug level 1-50, lesser show more");
    parser.add_argument("-v", "--verbose")
        .action(Action::store_true)
        .help("show filename and result also if no error");
    parser.add_argument("-k", "--keep")
        .action(Action::store_true)
        .help("keep repaired but still wrong json file for debugging");
    parser.add_argument("file").nargs(Nargs::one_or_more).help("json file to read");
    return parser;
}

JsonFixerOptions json_fixer_options(const ParsedArgs& args) {
    JsonFixerOptions options;
    options.keep = args.get_bool("keep");
    for (const std::string& file : args.get_list("file")) options.file.push_back(path_from_text(file));
    // Without -d the engine's own default level stays in place. The cast to int loses nothing,
    // because the parser restricts the level to 1 to 50.
    if (const auto debug = args.get_optional_int("debug")) options.debug = static_cast<int>(*debug);
    options.verbose = args.get_bool("verbose");
    return options;
}

}  // namespace kfk::cli
