// The manual pages laid out from the option definitions: the groff text of a
// small parser byte for byte, the escaping that keeps groff from reading text
// as requests, and the real programs' pages against their parsers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/json_fixer_cmdline.hpp"
#include "cli/manpage.hpp"
#include "cli/parser_console_cmdline.hpp"

namespace kfk::cli {
namespace {

// Compares the whole page, so a change of order, spacing or escaping anywhere fails here. The
// expected -h entry is not defined below: the parser brings it along itself.
TEST(ManPage, LaysOutTheParserAsGroff) {
    // The line break and indentation in the description shrink to one space in the NAME section,
    // and the program name is put in capitals for the .TH line.
    ArgumentParser parser("demo_tool", "convert things\n   quickly");
    parser.add_argument("-V", "--version").action(Action::version).version("%(prog)s 1.0");
    // %(default)s is filled with 40 and the doubled percent sign becomes a single one, giving
    // "level, default 40, 100% sure".
    parser.add_argument("-d", "--debug").metavar("LEVEL").default_value(std::int64_t{40}).help(
        "level, default %(default)s, 100%% sure");
    // With two values the metavar is split at its space, so FROM and TO are set in italics
    // separately. The help begins with a dot to show that a \& is put before it.
    parser.add_argument("--range").nargs(Nargs::two).metavar("FROM TO").help(".starts with a dot");
    // A required option stands in the synopsis without brackets, and with no metavar given its
    // value is named OUT after the long flag. The backslash must come out as \e, while quotes
    // inside a line stay.
    parser.add_argument("-o", "--out").required().help("C:\\out 'folder'");
    parser.add_argument("file").nargs(Nargs::one_or_more).help("input of %(prog)s");

    ManPageInfo info;
    info.date = "2024-03-11";
    info.source = "Demo 1.2";
    // Covers each layout rule: a blank line starts a paragraph, a single break is kept, an
    // indented line becomes an unfilled block between .nf and .fi, and the line after it opens a
    // new paragraph.
    info.description = "First paragraph\nstill first.\n\nSecond -x paragraph.\n  demo_tool -o out a.json\n.after";
    // The title has a space, so the page must quote it in its .SH line.
    info.sections = {{"EXIT STATUS", "0: fine."}};

    EXPECT_EQ(format_manpage(parser, info),
              ".TH \"DEMO_TOOL\" 1 \"2024\\-03\\-11\" \"Demo 1.2\" \"User Commands\"\n"
              ".SH NAME\n"
              "demo_tool \\- convert things quickly\n"
              ".SH SYNOPSIS\n"
              ".B demo_tool\n"
              "[\\fB\\-h\\fR]\n"
              "[\\fB\\-V\\fR]\n"
              "[\\fB\\-d\\fR\\ \\fILEVEL\\fR]\n"
              "[\\fB\\-\\-range\\fR\\ \\fIFROM\\fR\\ \\fITO\\fR]\n"
              "\\fB\\-o\\fR\\ \\fIOUT\\fR\n"
              "\\fIfile\\fR\\ [\\fIfile\\fR\\ ...]\n"
              ".SH DESCRIPTION\n"
              ".PP\n"
              "First paragraph\n"
              "still first.\n"
              ".PP\n"
              "Second \\-x paragraph.\n"
              ".PP\n"
              ".RS 4\n"
              ".nf\n"
              "demo_tool \\-o out a.json\n"
              ".fi\n"
              ".RE\n"
              ".PP\n"
              "\\&.after\n"
              ".SH ARGUMENTS\n"
              ".TP\n"
              "\\fIfile\\fR\\ [\\fIfile\\fR\\ ...]\n"
              "input of demo_tool\n"
              ".SH OPTIONS\n"
              ".TP\n"
              "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
              "show this help message and exit\n"
              ".TP\n"
              "\\fB\\-V\\fR, \\fB\\-\\-version\\fR\n"
              "show program's version number and exit\n"
              ".TP\n"
              "\\fB\\-d\\fR \\fILEVEL\\fR, \\fB\\-\\-debug\\fR \\fILEVEL\\fR\n"
              "level, default 40, 100% sure\n"
              ".TP\n"
              "\\fB\\-\\-range\\fR \\fIFROM\\fR\\ \\fITO\\fR\n"
              "\\&.starts with a dot\n"
              ".TP\n"
              "\\fB\\-o\\fR \\fIOUT\\fR, \\fB\\-\\-out\\fR \\fIOUT\\fR\n"
              "C:\\eout 'folder'\n"
              ".SH \"EXIT STATUS\"\n"
              ".PP\n"
              "0: fine.\n");
}

TEST(ManPage, EscapesWhatGroffWouldReadAsRequestsOrEscapes) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Hyphens and backslashes are escaped anywhere, but a dot or an apostrophe only at the start,
    // where groff takes the line for a request; "a.b 'c'" therefore stays as it is. Umlauts and
    // the empty text pass unchanged.
    const std::vector<Case> cases = {
        {"a-b --c", "a\\-b \\-\\-c"},
        {"C:\\fB", "C:\\efB"},
        {".TH x", "\\&.TH x"},
        {"'br", "\\&'br"},
        {"a.b 'c'", "a.b 'c'"},
        {"Konformitätsreport", "Konformitätsreport"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(groff_escape(c.text), c.escaped) << c.text;
    // Text with a line break is refused, as its second line would begin with a dot; callers have
    // to split text into lines first.
    EXPECT_THROW(static_cast<void>(groff_escape("one\n.two")), std::logic_error);
}

// Escapes the flag just as the page does: "-h" is looked for as \fB\-h\fR, since a plain hyphen
// would not be found.
std::string bold(const std::string& flag) { return "\\fB" + groff_escape(flag) + "\\fR"; }

// The pages of the programs carry every option and help text of their own
// parsers: a new option cannot be missed by the manual.
TEST(ManPage, ProgramPagesListEveryOptionOfTheirParser) {
    std::vector<ArgumentParser> parsers;
    parsers.push_back(cmdline_parser());
    parsers.push_back(json_fixer_cmdline_parser());
    for (const ArgumentParser& parser : parsers) {
        // Empty page information is enough, because the checks below look only for text that comes
        // from the parser.
        const std::string page = format_manpage(parser, ManPageInfo{});
        EXPECT_NE(page.find(".SH NAME\n" + groff_escape(parser.prog()) + " \\- "), std::string::npos);
        for (const Argument* a : parser.arguments()) {
            for (const std::string& flag : a->option_strings())
                EXPECT_NE(page.find(bold(flag)), std::string::npos) << parser.prog() << " " << flag;
            if (a->is_positional()) {
                EXPECT_NE(page.find("\\fI" + a->metavar() + "\\fR"), std::string::npos) << a->metavar();
            }
            // An argument without help passes, since an empty text is found in any page. A help
            // text with a line break would make groff_escape throw here.
            EXPECT_NE(page.find(groff_escape(a->help())), std::string::npos) << parser.prog() << " " << a->dest();
        }
    }
}

}  // namespace
}  // namespace kfk::cli
