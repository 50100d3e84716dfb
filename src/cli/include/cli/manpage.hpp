// Manual pages in groff man(7) format, laid out from the same option
// definitions that print a program's --help, so the two cannot drift apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "argparse/argparse.hpp"

namespace kfk::cli {

/// A section of prose after OPTIONS ("EXIT STATUS", "EXAMPLES", ...).
struct ManSection {
    std::string title;
    /// Paragraphs separated by an empty line. A line that begins with two
    /// blanks is shown as it is, in a block of its own (commands, paths).
    std::string text;
};

/// What a manual page adds to the option definitions.
struct ManPageInfo {
    std::string section = "1";
    std::string date;                   ///< "2024-03-11"
    std::string source;                 ///< package and version, "KorvantFiskalKonverter 1.2.20"
    std::string manual = "User Commands";
    std::string description;            ///< DESCRIPTION, same markup as ManSection::text
    std::vector<ManSection> sections;   ///< after OPTIONS, in this order
};

/// The page: NAME (program and the parser's description), SYNOPSIS (the
/// usage line), DESCRIPTION, ARGUMENTS (positionals), OPTIONS (every option
/// with its help text, in the order of --help), then info.sections.
std::string format_manpage(const ArgumentParser& parser, const ManPageInfo& info);

/// Text made safe for a groff text line: backslashes and hyphens escaped
/// ("\e", "\-"), a leading "." or "'" guarded by "\&".
std::string groff_escape(std::string_view text);

}  // namespace kfk::cli
