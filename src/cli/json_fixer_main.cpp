// json_fixer: checks fiscal JSON files and repairs the known structural faults
// in place, keeping each broken original beside it as "<file>.broken".
// Exit status 0 when every file is valid or repaired, 1 when one is not (or
// the engine fails), 2 for a usage error.

#include <cstdio>
#include <exception>
#include <utility>

#include "cli/argparse.hpp"
#include "repair/json_fixer.hpp"

namespace {

using kfk::cli::Action;
using kfk::cli::Nargs;

class MyArgumentParser {
public:
    MyArgumentParser() : parser_("json_fixer", "this program read a JSON file and fix known structure errors") {
        parser_.add_argument("-V", "--version")
            .action(Action::version)
            .version("%(prog)s 0.0-7")
            .help("show program version and exit");
        parser_.add_argument("-d", "--debug")
            .metavar("DEBUGLEVEL")
            .type(kfk::cli::type_int_range(1, 50))
            .help("set debug level 1-50, lesser show more");
        parser_.add_argument("-v", "--verbose")
            .action(Action::store_true)
            .help("show filename and result also if no error");
        parser_.add_argument("-k", "--keep")
            .action(Action::store_true)
            .help("keep repaired but still wrong json file for debugging");
        parser_.add_argument("file").nargs(Nargs::one_or_more).help("json file to read");
    }

    /// The engine's options from the command line; throws ParserExit after
    /// --help, --version or a usage error.
    kfk::JsonFixerOptions parse(int argc, const char* const* argv) const {
        const kfk::cli::ParsedArgs args = parser_.parse_args(argc, argv);
        kfk::JsonFixerOptions options;
        options.keep = args.get_bool("keep");
        for (const std::string& file : args.get_list("file")) options.file.emplace_back(file);
        if (const auto debug = args.get_optional_int("debug")) options.debug = static_cast<int>(*debug);
        options.verbose = args.get_bool("verbose");
        return options;
    }

private:
    kfk::cli::ArgumentParser parser_;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        kfk::JsonFixer fixer(MyArgumentParser().parse(argc, argv));
        return fixer.run();
    } catch (const kfk::cli::ParserExit& exit) {
        return exit.status();
    } catch (const std::exception& failure) {
        std::fputs(failure.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}
