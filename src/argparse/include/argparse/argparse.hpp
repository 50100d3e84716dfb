// A small command-line option parser that behaves like Python 3.11's argparse:
// the same usage and help layout, the same error texts, the same parsing rules
// (clustered short options, "--opt=value", unique prefixes of long options,
// "--", negative numbers as values, counted flags). Scripts written against the
// earlier tools keep working and their output stays byte-identical.
//
// Typical use:
//
//     kfk::cli::ArgumentParser parser("json_fixer", "this program read ...");
//     parser.add_argument("-V", "--version").action(Action::version)
//           .version("%(prog)s 0.0-7").help("show program version and exit");
//     parser.add_argument("-d", "--debug").metavar("DEBUGLEVEL")
//           .type(type_int_range(1, 50)).help("set debug level 1-50, lesser show more");
//     parser.add_argument("-v", "--verbose").action(Action::store_true).help("...");
//     parser.add_argument("file").nargs(Nargs::one_or_more).help("json file to read");
//
//     int main(int argc, char** argv) {
//         try {
//             auto args = parser.parse_args(argc, argv);
//             std::optional<std::int64_t> debug = args.get_optional_int("debug");
//             const auto& files = args.get_list("file");
//             ...
//         } catch (const kfk::cli::ParserExit& e) {
//             return e.status();          // 0 after --help/--version, 2 after a usage error
//         }
//     }
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kfk::cli {

/// A parsed value. std::monostate is Python's None (an option without default
/// that was not given). Lists hold the texts of nargs '+' / '*' arguments.
using Value = std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::string>>;

/// What an option does when it is met on the command line.
enum class Action {
    store,       ///< takes value(s) and stores them (converted by the argument's type)
    store_true,  ///< flag: stores true; default false
    append,      ///< takes one value per occurrence and stores them all as a list, in order
    count,       ///< flag: adds one per occurrence (-vvv gives 3); default None unless set
    version,     ///< prints the version text to the output stream and exits with status 0
    help,        ///< prints the help to the output stream and exits with status 0
};

/// How many values an argument takes (argparse's nargs).
enum class Nargs {
    one,           ///< exactly one value, stored as a single value (argparse's default)
    optional,      ///< '?': zero or one value; a positional without value gets its default
    zero_or_more,  ///< '*': any number of values, stored as a list
    one_or_more,   ///< '+': at least one value, stored as a list
    two,           ///< 2: exactly two values, stored as a list; a metavar "FROM TO" names both
};

/// Thrown by a value converter to reject a value with its own message; the user
/// sees "prog: error: argument -d/--debug: <message>".
class ArgumentTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Thrown by parse_args() (and error()) where argparse would end the process:
/// after --help or --version with status 0, after a usage error with status 2.
/// Everything the user should see has already been written to the streams;
/// main() only has to return status().
class ParserExit : public std::exception {
public:
    explicit ParserExit(int status) noexcept : status_(status) {}
    [[nodiscard]] int status() const noexcept { return status_; }
    [[nodiscard]] const char* what() const noexcept override { return "argument parser requested exit"; }

private:
    int status_;
};

/// Turns an argument text into a value. The function may throw
/// ArgumentTypeError (its message is shown as it is), or std::invalid_argument /
/// std::out_of_range, which give argparse's generic
/// "invalid <name> value: '<text>'".
struct Converter {
    std::string name;
    std::function<Value(const std::string&)> convert;
};

/// The text as it is (argparse's default type); name "str".
Converter type_string();
/// A whole number as Python's int() reads it: surrounding white space, a sign,
/// decimal digits with single "_" between them. Name "int"; a number beyond the
/// 64-bit range is rejected like any invalid text.
Converter type_int();
/// A whole number (read like type_int) with vmin <= value <= vmax. Rejects with
/// "value is not a valid int" or "value is not in range" (also for numbers far
/// beyond 64 bits).
Converter type_int_range(std::int64_t vmin, std::int64_t vmax);

/// One argument definition, filled through chained setters after
/// ArgumentParser::add_argument(). Setting something that does not fit the
/// action (a metavar on a flag, say) is ignored, as argparse would refuse it.
class Argument {
public:
    Argument& action(Action a);
    Argument& nargs(Nargs n);
    /// Name under which the value is found in ParsedArgs. Default: the first long
    /// option without its dashes, inner "-" turned to "_" ("--additional-x" ->
    /// "additional_x"); else the first short option; a positional's own name.
    Argument& dest(std::string name);
    /// Placeholder of the value in usage and help. Default: dest in capitals for
    /// options, dest for positionals.
    Argument& metavar(std::string name);
    /// Help text; "%(prog)s", "%(default)s", "%(dest)s", "%(metavar)s" and "%%"
    /// are expanded as argparse does. Long texts are wrapped.
    Argument& help(std::string text);
    /// Value when the argument is not given. Default: None (false for
    /// store_true). A text default of a store argument passes through the type
    /// converter, as in argparse.
    Argument& default_value(Value v);
    Argument& type(Converter c);
    /// Makes an option mandatory ("the following arguments are required: -o/--outdir").
    Argument& required(bool r = true);
    /// Text printed by Action::version ("%(prog)s" is expanded).
    Argument& version(std::string text);

    // Read access for the parser and its help formatter.
    [[nodiscard]] const std::vector<std::string>& option_strings() const noexcept { return flags_; }
    [[nodiscard]] bool is_positional() const noexcept { return flags_.empty(); }
    [[nodiscard]] Action action() const noexcept { return action_; }
    [[nodiscard]] Nargs nargs() const noexcept { return nargs_; }
    [[nodiscard]] bool takes_value() const noexcept;
    [[nodiscard]] const std::string& dest() const noexcept { return dest_; }
    [[nodiscard]] std::string metavar() const;
    /// The metavar as set, without the default derived from dest.
    [[nodiscard]] const std::optional<std::string>& explicit_metavar() const noexcept { return metavar_; }
    [[nodiscard]] std::string help() const;
    [[nodiscard]] Value default_value() const;
    [[nodiscard]] bool required() const noexcept;
    [[nodiscard]] const std::optional<Converter>& type() const noexcept { return type_; }
    [[nodiscard]] const std::string& version() const noexcept { return version_; }
    /// "-d/--debug" for options, the metavar (or dest) for positionals.
    [[nodiscard]] std::string display_name() const;

private:
    friend class ArgumentParser;
    Argument(std::vector<std::string> flags, std::string dest) : flags_(std::move(flags)), dest_(std::move(dest)) {}

    std::vector<std::string> flags_;
    Action action_ = Action::store;
    Nargs nargs_ = Nargs::one;
    std::string dest_;
    std::optional<std::string> metavar_;
    std::optional<std::string> help_;
    std::optional<Value> default_;
    std::optional<Converter> type_;
    bool required_ = false;
    std::string version_;
};

/// The parsed command line: values by dest. Every defined argument except help
/// and version has an entry (its default when not given). The typed getters
/// throw std::logic_error for an unknown dest or a value of another type.
class ParsedArgs {
public:
    [[nodiscard]] bool contains(std::string_view dest) const;
    [[nodiscard]] const Value& value(std::string_view dest) const;
    [[nodiscard]] bool is_none(std::string_view dest) const;
    [[nodiscard]] bool get_bool(std::string_view dest) const;
    [[nodiscard]] std::int64_t get_int(std::string_view dest) const;
    /// std::nullopt when the value is None (option not given, no default).
    [[nodiscard]] std::optional<std::int64_t> get_optional_int(std::string_view dest) const;
    [[nodiscard]] const std::string& get_string(std::string_view dest) const;
    [[nodiscard]] const std::vector<std::string>& get_list(std::string_view dest) const;

    /// Stores a value (the parser fills the result this way).
    void set(const std::string& dest, Value v);

private:
    std::map<std::string, Value, std::less<>> values_;
};

/// The parser. Usage and help are laid out for the width argparse would use:
/// the COLUMNS environment variable when it holds a positive number, else the
/// terminal width of standard output, else 80; minus 2.
class ArgumentParser {
public:
    /// add_help: defines -h/--help ("show this help message and exit") first.
    explicit ArgumentParser(std::string prog, std::string description = {}, std::string epilog = {},
                            bool add_help = true);

    ArgumentParser(ArgumentParser&&) noexcept = default;
    ArgumentParser& operator=(ArgumentParser&&) noexcept = default;

    /// An option ("-d", "--debug"; every name begins with "-") or one positional
    /// name ("file"). Throws std::logic_error for an option name defined twice.
    template <std::convertible_to<std::string_view>... Names>
    Argument& add_argument(Names&&... names) {
        return add_argument(std::vector<std::string>{std::string(std::string_view(names))...});
    }
    Argument& add_argument(std::vector<std::string> names);

    /// Parses the arguments (without the program name). Help, version and usage
    /// errors are written to out/err and end in a ParserExit.
    [[nodiscard]] ParsedArgs parse_args(const std::vector<std::string>& args, std::ostream& out = std::cout,
                                        std::ostream& err = std::cerr) const;
    /// Same for main()'s argc/argv; argv[0] is skipped.
    [[nodiscard]] ParsedArgs parse_args(int argc, const char* const* argv, std::ostream& out = std::cout,
                                        std::ostream& err = std::cerr) const;

    /// "usage: prog [-h] ...\n", wrapped as argparse wraps it.
    [[nodiscard]] std::string format_usage() const;
    /// The full help text as --help prints it.
    [[nodiscard]] std::string format_help() const;

    /// Writes the usage and "prog: error: <message>" to err, then throws ParserExit(2).
    [[noreturn]] void error(const std::string& message, std::ostream& err = std::cerr) const;

    /// Fixes the terminal width used for help and usage (as if COLUMNS held it);
    /// std::nullopt returns to the environment. Meant for tests and embedding.
    void set_columns(std::optional<int> columns) { columns_ = columns; }

    [[nodiscard]] const std::string& prog() const noexcept { return prog_; }
    [[nodiscard]] const std::string& description() const noexcept { return description_; }
    [[nodiscard]] const std::string& epilog() const noexcept { return epilog_; }
    /// All arguments in the order they were added.
    [[nodiscard]] std::vector<const Argument*> arguments() const;
    /// The width the help is laid out for (terminal columns minus 2).
    [[nodiscard]] int help_width() const;

private:
    std::string prog_;
    std::string description_;
    std::string epilog_;
    std::vector<std::unique_ptr<Argument>> arguments_;
    std::optional<int> columns_;
};

}  // namespace kfk::cli
