// json_fixer: checks fiscal JSON files and repairs the known structural faults
// in place, keeping each broken original beside it as "<file>.broken".
// Exit status 0 when every file is valid or repaired, 1 when one is not (or
// the engine fails), 2 for a usage error.

#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/json_fixer_cmdline.hpp"
#include "core/console.hpp"
#include "core/platform/console_setup.hpp"

namespace {

class MyArgumentParser {
public:
    /// The engine's options from the command line; throws ParserExit after
    /// --help, --version or a usage error.
    kfk::JsonFixerOptions parse(int argc, const char* const* argv, std::ostream& usage_error) const {
        return kfk::cli::json_fixer_options(parser_.parse_args(argc, argv, std::cout, usage_error));
    }

private:
    kfk::cli::ArgumentParser parser_ = kfk::cli::json_fixer_cmdline_parser();
};

}  // namespace

int main(int argc, char** argv) {
    // A reader of the console that goes away (`json_fixer -v … | head`) must
    // not end the run part-way, between files or inside a repair: writes to
    // the console then fail unseen, and every file is processed to the end;
    // the exit status still tells the outcome.
    kfk::platform::prepare_console_streams();
    const std::vector<std::string> arguments = kfk::platform::utf8_arguments(argc, argv);
    // The files and folders named here reach the console in its lines; a
    // line feed in one of their names is shown as \n there.
    for (const std::string& argument : arguments) kfk::mark_input_text(argument);
    const std::vector<const char*> pointers = kfk::platform::argument_pointers(arguments);
    // A usage error quotes the arguments: it reaches the terminal escaped.
    std::ostringstream usage_error;
    try {
        kfk::JsonFixer fixer(MyArgumentParser().parse(static_cast<int>(arguments.size()), pointers.data(), usage_error));
        return fixer.run();
    } catch (const kfk::cli::ParserExit& exit) {
        kfk::write_usage_error(usage_error.str());
        return exit.status();
    } catch (const std::exception& failure) {
        kfk::write_error_line(failure.what());
        return 1;
    }
}
