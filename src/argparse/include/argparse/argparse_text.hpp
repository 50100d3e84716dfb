// Internal to the option parser: the text helpers and the help/usage layout
// that reproduce Python's argparse output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/argparse.hpp"

namespace kfk::cli {

std::string join(const std::vector<std::string>& items, std::string_view separator);
/// str(value) as Python prints a parsed value ("None", "True", "['a', 'b']").
std::string python_str(const Value& v);

namespace text {

enum class IntStatus { ok, invalid, overflow };
struct ParsedInt {
    IntStatus status;
    std::int64_t value;
};

/// Python's int(text): white space around, a sign, decimal digits with single
/// underscores between them.
ParsedInt parse_python_int(std::string_view s);
/// repr() of a text, quotes and escapes as Python chooses them.
std::string python_repr(std::string_view s);
/// str.upper() for the default metavar of an option.
std::string python_upper(std::string_view s);
/// Bytes of the first code point of a UTF-8 text.
std::size_t first_code_point_size(std::string_view s);
/// COLUMNS, else the terminal width of standard output, else 80.
int terminal_columns();

std::string format_version(const std::string& version, const std::string& prog, int help_width);
std::string format_usage(const ArgumentParser& parser);
std::string format_help(const ArgumentParser& parser);

}  // namespace text
}  // namespace kfk::cli
