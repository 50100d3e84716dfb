// The option parser must behave exactly like Python 3.11's argparse: scripts
// rely on its parsing rules, exit statuses and texts. The expected texts below
// were produced by argparse itself with the same option definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "argparse/argparse.hpp"
#include "cli/parser_console_cmdline.hpp"

namespace kfk::cli {

// Drives the option parser with argument lists and compares what comes back with literal
// expectations. A list goes through run(), which turns the parser's two endings, parsed values or
// a requested exit, into one Outcome together with the text of both streams. Successful parses are
// then converted to ParserConsoleOptions and compared with a value built by options() and its
// setters, while exits are compared by status and exact text. The console cases fix the width at
// 80 columns, and the ColumnsVariable fixture instead changes the environment and restores it.
// Smaller parsers built inside the tests cover layout and rules that the console parser does not
// exercise.
void PrintTo(const ParserConsoleOptions& o, std::ostream* os) {
    *os << "{json=[";
    // Names are quoted so that blanks inside a name and an empty name stay visible in a failure
    // message.
    for (const auto& j : o.json) *os << '"' << j << "\" ";
    *os << "] outdir=\"" << o.outdir << "\" debug=" << o.debug << " verbose=" << o.verbose
        << " c=" << o.checkonly << " a=" << o.additional_csv_checks << " f=" << o.fiscalaudit << '}';
}

namespace {

// After run() returns, exactly one of args and exit_status is set: parse_args() either returns a
// value or leaves by ParserExit. The two texts are filled in both cases.
struct Outcome {
    std::optional<ParsedArgs> args;  // set when parsing went through
    std::optional<int> exit_status;  // set when the parser asked to exit
    std::string out;
    std::string err;
};

// Takes the arguments without the program name. ParserExit is the one exception turned into a
// result; any other leaves run() and fails the test that called it.
Outcome run(const ArgumentParser& parser, const std::vector<std::string>& args) {
    Outcome o;
    std::ostringstream out, err;
    try {
        // If parse_args() throws, the assignment never happens and args stays empty, which is how
        // the tests tell an exit from a parse.
        o.args = parser.parse_args(args, out, err);
    } catch (const ParserExit& e) {
        o.exit_status = e.status();
    }
    // Read after the try block, so that text written before an exit is kept as well as text from a
    // normal return.
    o.out = out.str();
    o.err = err.str();
    return o;
}

// Brackets mark where one argument ends and the next begins, so {"-d", "", "a"} shows as "[-d] []
// [a] " and the empty argument can be seen.
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += "[" + a + "] ";
    return s;
}

/// parser_console's parser laid out for an 80-column terminal.
ArgumentParser console_parser() {
    // Without a fixed width the layout would follow the COLUMNS variable of whoever runs the
    // tests, and the literal usage and help texts below would no longer match.
    ArgumentParser parser = cmdline_parser();
    parser.set_columns(80);
    return parser;
}

// Expected start of the error output for wrong usage. The same block opens console_help, and the
// ColumnsVariable test holds it again at two other widths, so a new option has to be entered in
// all of these places. The first line is 77 characters long; " [-f]" would make it 82, over the 78
// that argparse fills on 80 columns.
constexpr std::string_view console_usage =
    "usage: parser_console [-h] [-V] [-d DEBUGLEVEL] [-v] [-o DIRECTORY] [-c] [-a]\n"
    "                      [-f] [-j N] [--filter-znr FROM TO]\n"
    "                      [--filter-date FROM TO] [--filterdir DIR] [--verify-tse]\n"
    "                      [--validate] [--report] [--zip]\n"
    "                      [--validate-set DIR [DIR ...]] [--log-dir DIR]\n"
    "                      [--tse-export TAR]\n"
    "                      [JSON ...]\n";

// Compared as a whole, so a changed help text or a changed order of options shows up here. Help
// starts in column 24, which leaves 20 characters for the option after the indent of two and a gap
// of two. "--filter-znr FROM TO" has exactly 20 and keeps its help on the same line;
// "--filter-date FROM TO" has 21 and pushes it to the next.
constexpr std::string_view console_help = R"(usage: parser_console [-h] [-V] [-d DEBUGLEVEL] [-v] [-o DIRECTORY] [-c] [-a]
                      [-f] [-j N] [--filter-znr FROM TO]
                      [--filter-date FROM TO] [--filterdir DIR] [--verify-tse]
                      [--validate] [--report] [--zip]
                      [--validate-set DIR [DIR ...]] [--log-dir DIR]
                      [--tse-export TAR]
                      [JSON ...]

convert JSON files to CSV files

positional arguments:
  JSON                  One or more JSON file(s) to convert to CSV

options:
  -h, --help            show this help message and exit
  -V, --version         show program's version number and exit
  -d DEBUGLEVEL, --debug DEBUGLEVEL
                        set debug level 1-50, lesser show more
  -v, --verbose         increase logging verbosity: -v for CRITICAL, -vv for
                        ERROR, -vvv for WARNING, -vvvv for INFO, -vvvvv for
                        DEBUG
  -o DIRECTORY, --outdir DIRECTORY
                        directory to write output files to, default: ./
                        (current directory)
  -c, --checkonly       did only check JSON file(s) are readable but did not
                        call parser
  -a, --additional_csv_checks
                        execute additional CSV files checks
  -f, --fiscalaudit     execute additional fiscal audit checks
  -j N, --jobs N        check, convert and validate on N threads, default:
                        every core the program may use; the output is the same
                        for every N
  --filter-znr FROM TO  after the conversion, also write the closings with Z
                        numbers FROM to TO into a filtered set
  --filter-date FROM TO
                        after the conversion, also write the closings created
                        from FROM to TO (day/month/year) into a filtered set
  --filterdir DIR       directory to write the filtered set to, default: the
                        output directory
  --verify-tse          after the conversion, verify the TSE signature of
                        every transaction (with --validate-set: of each set),
                        with a report beside the CSVs folder; exit status 1
                        when a signature is invalid
  --validate            after the conversion, validate the new set against its
                        index.xml and the links between its tables; exit
                        status 1 when it has errors
  --report              after the conversion and its checks, write the report
                        Bericht.html and its facts as Bericht.json beside the
                        CSVs folder: turnover per day, VAT rate and payment
                        type, cash check, numbering, replaced totals, skipped
                        entries, validation and TSE results, SHA-256 of the
                        input files and of the set; the page needs no external
                        resources
  --zip                 after the conversion, write the hand-over archive
                        DSFinV-K_<register>_<first day>_<last day>.zip beside
                        the CSVs folder: index.xml, the DTD and the 20 tables
                        at its root, the documents under Dokumente/, no log;
                        the same bytes for the same set
  --validate-set DIR [DIR ...]
                        validate existing DSFinV-K sets (a CSVs folder, a
                        folder holding one, or a hand-over ZIP) without
                        converting; no JSON files then; the full list of each
                        check goes beside each set (_Validierung.log, _TSE-
                        Pruefung.log, _TSE-Abgleich.log for a CSVs folder; for
                        any other folder and for a ZIP _Validierung_<name>.log
                        and so on), or into the --log-dir folder
  --log-dir DIR         with --validate-set: write the full lists of the
                        validation, of --verify-tse and of --tse-export into
                        DIR instead of beside each set, for sets on media that
                        take no files; nothing is written beside the sets
                        then. A further set of the same folder name gets _2,
                        _3, ... before .log
  --tse-export TAR      after the conversion (with --validate-set: for each
                        set), compare the set with the TAR export of a TSE:
                        every signed transaction with its log message, every
                        log message's signature and the certificate chain;
                        repeat the option for each TAR; a report _TSE-
                        Abgleich.log beside the set; exit status 1 when a
                        value differs, a transaction or log lacks its
                        counterpart or a signature is invalid
)";

// Builds an expected value from the file names and any number of setters, applied from left to
// right, so a later setter wins over an earlier one. Fields that no setter touches keep the
// defaults of ParserConsoleOptions, which means the parser has to arrive at the same defaults.
// With no setters the fold does nothing.
ParserConsoleOptions options(std::vector<std::string> json, auto&&... setters) {
    ParserConsoleOptions o;
    o.json = std::move(json);
    (setters(o), ...);
    return o;
}
// The setters return lambdas that options() calls after the setter function itself has ended, so
// the argument is captured by value; a reference would dangle.
auto verbose(int n) { return [n](ParserConsoleOptions& o) { o.verbose = n; }; }
auto debug(int n) { return [n](ParserConsoleOptions& o) { o.debug = n; }; }
// The lambda holds its own copy of the string, for the same reason of lifetime.
auto outdir(std::string d) { return [d](ParserConsoleOptions& o) { o.outdir = d; }; }
auto checkonly() { return [](ParserConsoleOptions& o) { o.checkonly = true; }; }
auto jobs(int n) { return [n](ParserConsoleOptions& o) { o.jobs = n; }; }
// Sets the three switches that the combined argument "-fac" turns on, whatever the order of its
// letters.
auto all_flags() {
    return [](ParserConsoleOptions& o) { o.checkonly = o.additional_csv_checks = o.fiscalaudit = true; };
}

// Goes through the whole path from argument list to ParserConsoleOptions, so both the parser and
// parser_console_options() have to be right for a case to pass.
TEST(ParserConsoleCmdline, ReadsOptionsByArgparseRules) {
    struct Case {
        std::vector<std::string> args;
        ParserConsoleOptions expected;
    };
    // In a group such as "-vd5", v is a flag and d takes the rest, 5, as its value; "-d=7" drops
    // the equals sign. "--deb" is accepted because no other long option starts that way. "-5"
    // counts as a file name since it looks like a negative number and no option does, and "-x y"
    // does because it contains a blank. The first "--" is dropped and what follows is positional,
    // so the second "--" in the same list stays as a name.
    const Case cases[] = {
        {{"a.json"}, options({"a.json"})},
        {{"-vvvv", "a.json"}, options({"a.json"}, verbose(4))},
        {{"-v", "a", "b", "-v"}, options({"a", "b"}, verbose(2))},
        {{"a", "-v"}, options({"a"}, verbose(1))},
        {{"-vc", "a"}, options({"a"}, verbose(1), checkonly())},
        {{"-fac", "a"}, options({"a"}, all_flags())},
        {{"-d5", "a"}, options({"a"}, debug(5))},
        {{"-vd", "5", "a"}, options({"a"}, verbose(1), debug(5))},
        {{"-vd5", "a"}, options({"a"}, verbose(1), debug(5))},
        {{"-d=7", "a"}, options({"a"}, debug(7))},
        {{"--debug=50", "a"}, options({"a"}, debug(50))},
        {{"--deb", "1", "a"}, options({"a"}, debug(1))},
        {{"-d", " 7 ", "a"}, options({"a"}, debug(7))},
        {{"-d", "+7", "a"}, options({"a"}, debug(7))},
        {{"-d", "1_0", "a"}, options({"a"}, debug(10))},
        {{"-o", "out dir/Ärger;x", "a b.json"}, options({"a b.json"}, outdir("out dir/Ärger;x"))},
        {{"--out=", "a"}, options({"a"}, outdir(""))},
        {{"a", "--outdir", "-5"}, options({"a"}, outdir("-5"))},
        {{"-5", "a"}, options({"-5", "a"})},
        {{"--", "-a", "-b.json"}, options({"-a", "-b.json"})},
        {{"a", "--", "-v", "--"}, options({"a", "-v", "--"})},
        {{"-", "a"}, options({"-", "a"})},
        {{"-x y"}, options({"-x y"})},
        {{"-j", "3", "a"}, options({"a"}, jobs(3))},
        {{"--jobs=1", "a"}, options({"a"}, jobs(1))},
    };
    for (const auto& c : cases) {
        const Outcome o = run(console_parser(), c.args);
        // Fatal on purpose: the next line dereferences args, which is empty when the parser asked
        // to exit. The parser's own message is added to explain why.
        ASSERT_TRUE(o.args) << joined(c.args) << o.err;
        EXPECT_EQ(parser_console_options(*o.args), c.expected) << joined(c.args);
        // A successful parse has to stay silent on both streams; joining them checks both at once.
        EXPECT_EQ(o.out + o.err, "") << joined(c.args);
    }
}

// The whole error output is compared, usage block included, and standard output has to stay empty
// so that a script reading it never receives an error text.
TEST(ParserConsoleCmdline, UsageErrorsPrintUsageAndMessageAndExitTwo) {
    struct Case {
        std::vector<std::string> args;
        // The message alone; the usage block and the "parser_console: error: " prefix are added in
        // the comparison.
        const char* message;
    };
    // Unknown arguments are collected and reported at the end, so a faulty known option is named
    // first: "--checkonly=" wins over "--bogus". In "-d -x" the second word looks like an option
    // and -d is left without a value, while in "-d -5" the negative number is taken as the value
    // and then fails the range. A number with twenty digits is likewise out of range, not an
    // invalid int. "--debug=x" fails before the following -h is reached.
    const Case cases[] = {
        // Without JSON files the parser itself goes on (--validate-set needs
        // none); parse_parser_console_cmdline() asks for them.
        {{"-x"}, "unrecognized arguments: -x"},
        {{"-x", "a"}, "unrecognized arguments: -x"},
        {{"a", "--checkonly=", "--bogus", "b"}, "argument -c/--checkonly: ignored explicit argument ''"},
        {{"a", "--bogus", "b"}, "unrecognized arguments: --bogus b"},
        // argparse gives a '+' positional one run of values only
        {{"a", "-v", "b"}, "unrecognized arguments: b"},
        {{"a", "-v", "b", "c", "-c", "x"}, "unrecognized arguments: b c x"},
        {{"a", "-d"}, "argument -d/--debug: expected one argument"},
        {{"-d", "-x", "a"}, "argument -d/--debug: expected one argument"},
        {{"-j", "0", "a"}, "argument -j/--jobs: value is not in range"},
        {{"a", "-o", "--", "b"}, "argument -o/--outdir: expected one argument"},
        {{"-d", "0", "a"}, "argument -d/--debug: value is not in range"},
        {{"-d", "51", "a"}, "argument -d/--debug: value is not in range"},
        {{"-d", "-5", "a"}, "argument -d/--debug: value is not in range"},
        {{"-d", "99999999999999999999", "a"}, "argument -d/--debug: value is not in range"},
        {{"-d", "abc", "a"}, "argument -d/--debug: value is not a valid int"},
        {{"-d", "", "a"}, "argument -d/--debug: value is not a valid int"},
        {{"-d", "7.0", "a"}, "argument -d/--debug: value is not a valid int"},
        {{"--debug=x", "-h"}, "argument -d/--debug: value is not a valid int"},
        {{"--ve", "a"}, "ambiguous option: --ve could match --version, --verbose, --verify-tse"},
        {{"--verbose=2", "a"}, "argument -v/--verbose: ignored explicit argument '2'"},
        {{"-cx", "a"}, "argument -c/--checkonly: ignored explicit argument 'x'"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(console_parser(), c.args);
        EXPECT_EQ(o.exit_status, 2) << joined(c.args);
        EXPECT_EQ(o.out, "") << joined(c.args);
        // Exact equality, so an extra line or a second message would fail the case too.
        EXPECT_EQ(o.err, std::string(console_usage) + "parser_console: error: " + c.message + "\n") << joined(c.args);
    }
}

// JSON files convert, --validate-set validates existing sets: one of them,
// never both, and only folders that exist.
TEST(ParserConsoleCmdline, JsonFilesOrValidateSetOfExistingFolders) {
    // Any folder that is sure to exist will do, and temp_directory_path() reports an error if its
    // result is not a directory. The test only names it and writes nothing there.
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::vector<std::string> args;
        const char* error;  // null: parses
    };
    // These rules go beyond what the argument definitions alone express, so the cases call
    // parse_parser_console_cmdline() and not run(). Naming the same folder twice is allowed, and
    // both entries are kept.
    const Case cases[] = {
        {{}, "the following arguments are required: JSON"},
        {{"--validate"}, "the following arguments are required: JSON"},
        {{"--validate-set"}, "argument --validate-set: expected at least one argument"},
        {{"a.json", "--validate-set", folder}, "argument --validate-set: not allowed with argument JSON"},
        {{"--validate", "--validate-set", folder}, "argument --validate-set: not allowed with argument --validate"},
        {{"--validate-set", folder, "no/such/folder"}, "argument --validate-set: folder not found: no/such/folder"},
        {{"--validate-set", folder, folder}, nullptr},
        {{"a.json", "--validate"}, nullptr},
    };
    for (const auto& c : cases) {
        // Laid out like main's argv, with the program name first. The pointers refer to the
        // strings in c.args, which live as long as the table of cases.
        std::vector<const char*> argv = {"parser_console"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        std::ostringstream out, err;
        try {
            const ParserConsoleOptions o =
                parse_parser_console_cmdline(static_cast<int>(argv.size()), argv.data(), out, err);
            // Reached only when parsing succeeded, so a case that names an error fails here.
            EXPECT_EQ(c.error, nullptr) << joined(c.args);
            // Of the two cases that parse, one ends in "--validate" and one in a folder. This also
            // shows that --validate-set does not switch on validate by itself.
            EXPECT_EQ(o.validate, c.args.back() == "--validate") << joined(c.args);
            // Without JSON files the case gave the folder twice, hence 2; with a JSON file the
            // list of sets has to be empty.
            EXPECT_EQ(o.validate_set.size(), o.json.empty() ? 2u : 0u) << joined(c.args);
        } catch (const ParserExit& e) {
            // Fatal because a null error would next be turned into a std::string, which is not
            // allowed.
            ASSERT_NE(c.error, nullptr) << joined(c.args) << err.str();
            EXPECT_EQ(e.status(), 2);
            // Only the end is compared, as the usage block comes first and its width is not fixed
            // here.
            EXPECT_TRUE(err.str().ends_with("parser_console: error: " + std::string(c.error) + "\n")) << err.str();
        }
        EXPECT_EQ(out.str(), "");
    }
}

// Here the texts belong on standard output and standard error stays empty, the reverse of the
// usage errors.
TEST(ParserConsoleCmdline, HelpAndVersionGoToStandardOutputWithStatusZero) {
    struct Case {
        std::vector<std::string> args;
        std::string_view out;
    };
    // An exit ends the parse at once, so the invalid "-d x" and "-d 0" behind the help and version
    // options are never looked at. "--he" works as a prefix because only --help begins with it.
    const Case cases[] = {
        {{"-h"}, console_help},
        {{"a", "--help", "-d", "x"}, console_help},  // actions run in order: help comes before -d's error
        {{"--he"}, console_help},
        {{"-V"}, "parser_console version 1.2.16\n"},
        {{"--version", "-d", "0"}, "parser_console version 1.2.16\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(console_parser(), c.args);
        EXPECT_EQ(o.exit_status, 0) << joined(c.args);
        EXPECT_EQ(o.out, c.out) << joined(c.args);
        EXPECT_EQ(o.err, "") << joined(c.args);
    }
}

// Element 0 of argv must not turn up among the files. The path keeps its backslashes, blank and
// semicolon, as an argument is taken as it stands and not split again.
TEST(ParserConsoleCmdline, ParsesMainsArgvWithoutTheProgramName) {
    const char* argv[] = {"parser_console", "-c", "C:\\Daten\\Z 1;2.json"};
    std::ostringstream out, err;
    EXPECT_EQ(parse_parser_console_cmdline(3, argv, out, err), options({"C:\\Daten\\Z 1;2.json"}, checkonly()));
}

// The names stand in one unbroken run between two options, as the JSON argument accepts a single
// run. The -c at the end shows that options are still read after so many values.
TEST(ParserConsoleCmdline, TakesThousandsOfFilesInOrder) {
    std::vector<std::string> args{"-v"};
    for (int i = 0; i < 20000; ++i) args.push_back("f" + std::to_string(i) + ".json");
    args.push_back("-c");
    const Outcome o = run(console_parser(), args);
    ASSERT_TRUE(o.args) << o.err;
    const auto parsed = parser_console_options(*o.args);
    // Fatal, since front() and back() below need a list that is not empty.
    ASSERT_EQ(parsed.json.size(), 20000U);
    EXPECT_EQ(parsed.json.front(), "f0.json");
    EXPECT_EQ(parsed.json.back(), "f19999.json");
    EXPECT_TRUE(parsed.checkonly);
}

// --- layout ----------------------------------------------------------------

ArgumentParser json_fixer_like_parser() {
    ArgumentParser p("json_fixer", "this program read a JSON file and fix known structure errors");
    // The placeholder %(prog)s is replaced by the parser's name when the version is printed:
    // "json_fixer 0.0-7".
    p.add_argument("-V", "--version").action(Action::version).version("%(prog)s 0.0-7").help("show program version and exit");
    p.add_argument("-d", "--debug").metavar("DEBUGLEVEL").type(type_int_range(1, 50)).help("set debug level 1-50, lesser show more");
    p.add_argument("-v", "--verbose").action(Action::store_true).help("show filename and result also if no error");
    p.add_argument("-k", "--keep").action(Action::store_true).help("keep repaired but still wrong json file for debugging");
    // One or more values appear in the usage as "file [file ...]", the first being mandatory and
    // the rest optional.
    p.add_argument("file").nargs(Nargs::one_or_more).help("json file to read");
    return p;
}

// On 40 columns argparse fills 38 and moves the help column from 24 to 38 - 20 = 18, leaving 20
// characters for help texts. "show program version" has exactly 20 and fits, while "show this help
// message" has 22 and breaks. Once the usage wraps, the positionals get a line of their own.
TEST(ArgumentParserLayout, NarrowTerminalWrapsUsageTextsAndHelpColumn) {
    ArgumentParser p = json_fixer_like_parser();
    p.set_columns(40);
    EXPECT_EQ(p.format_help(), R"(usage: json_fixer [-h] [-V]
                  [-d DEBUGLEVEL] [-v]
                  [-k]
                  file [file ...]

this program read a JSON file and fix
known structure errors

positional arguments:
  file            json file to read

options:
  -h, --help      show this help
                  message and exit
  -V, --version   show program version
                  and exit
  -d DEBUGLEVEL, --debug DEBUGLEVEL
                  set debug level
                  1-50, lesser show
                  more
  -v, --verbose   show filename and
                  result also if no
                  error
  -k, --keep      keep repaired but
                  still wrong json
                  file for debugging
)");
    // "--vers" is the shortest prefix that can mean only --version here, since "--ver" would match
    // --verbose too.
    const Outcome o = run(p, {"--vers"});
    EXPECT_EQ(o.exit_status, 0);
    EXPECT_EQ(o.out, "json_fixer 0.0-7\n");
}

TEST(ArgumentParserLayout, ParserWithoutPositionalsHasNoPositionalSection) {
    ArgumentParser p("KorvantFiskalKonverter",
                     "Konvertiert die Fiskal-JSON-Dateien der Kassen in DSFinV-K CSV-Dateien – Prüfung, "
                     "Reparatur und Filterung inklusive.");
    // A version text without a placeholder is printed as given, so the name has to be written out
    // in it.
    p.add_argument("-V", "--version").action(Action::version).version("KorvantFiskalKonverter 1.2.20.0").help("show program version and exit");
    p.add_argument("-d", "--debug")
        .metavar("DEBUGLEVEL")
        .type(type_int_range(1, 50))
        .default_value(std::int64_t{40})
        .help("set debug level 1-50, lesser show more");
    p.set_columns(80);
    // Widths count characters, not bytes: the umlaut line is 72 characters wide.
    EXPECT_EQ(p.format_help(), R"(usage: KorvantFiskalKonverter [-h] [-V] [-d DEBUGLEVEL]

Konvertiert die Fiskal-JSON-Dateien der Kassen in DSFinV-K CSV-Dateien –
Prüfung, Reparatur und Filterung inklusive.

options:
  -h, --help            show this help message and exit
  -V, --version         show program version and exit
  -d DEBUGLEVEL, --debug DEBUGLEVEL
                        set debug level 1-50, lesser show more
)");
    // With no positional defined, a bare word has nowhere to go and is reported like an unknown
    // option.
    const Outcome o = run(p, {"stray"});
    EXPECT_EQ(o.exit_status, 2);
    EXPECT_EQ(o.err, "usage: KorvantFiskalKonverter [-h] [-V] [-d DEBUGLEVEL]\n"
                     "KorvantFiskalKonverter: error: unrecognized arguments: stray\n");
}

// Lines may break after a hyphen inside a word, and a word longer than a whole line is cut at the
// margin.
TEST(ArgumentParserLayout, TextsBreakAfterHyphensAndBeforeDashesLikeTextwrap) {
    struct Case {
        int columns;
        std::string_view help;
    };
    // The text gets two characters less than the columns. With 26 columns the limit is 24: "the
    // well-known multi-" has 21, and "word" would make it 25. The line "--and supercalifragilist"
    // fills all 24, the long word being cut there; with 32 columns the cut line has 30.
    const Case cases[] = {
        {26, "usage: p\n\nthe well-known multi-\nword re-entry e-mail\ncheck -- with em-dashes\n"
             "--and supercalifragilist\nicexpialidocious-words\n"},
        {32, "usage: p\n\nthe well-known multi-word re-\nentry e-mail check -- with em-\n"
             "dashes--and supercalifragilist\nicexpialidocious-words\n"},
    };
    for (const auto& c : cases) {
        // The last argument, false, leaves out the -h option, so the usage is just "usage: p" and
        // the wrapped description is all that follows.
        ArgumentParser p("p",
                         "the well-known multi-word re-entry e-mail check -- with "
                         "em-dashes--and supercalifragilisticexpialidocious-words",
                         {}, false);
        p.set_columns(c.columns);
        EXPECT_EQ(p.format_help(), c.help) << c.columns;
    }
}

// Lets a test change COLUMNS freely. The environment is shared by the whole process, so the old
// state is saved before each test and put back afterwards, or later tests would be laid out for
// the wrong width.
class ColumnsVariable : public testing::Test {
protected:
    void SetUp() override {
        // The text is copied into a string at once, because the pointer from getenv() may become
        // invalid when the variable is changed.
        if (const char* old = std::getenv("COLUMNS")) saved_ = old;
    }
    // An empty saved_ means the variable did not exist, so it is removed again and not left behind
    // with a value.
    void TearDown() override { put(saved_ ? saved_->c_str() : nullptr); }
    // A null pointer stands for removing the variable.
    static void put(const char* value) {
#if defined(_WIN32)
        // On Windows an empty value passed to _putenv_s() removes the variable.
        _putenv_s("COLUMNS", value ? value : "");
#else
        if (value)
            setenv("COLUMNS", value, 1);
        else
            unsetenv("COLUMNS");
#endif
    }

private:
    std::optional<std::string> saved_;
};

// Calls cmdline_parser() directly, as console_parser() would fix the width and hide the effect of
// the variable. Both widths are read in one process, so a changed value has to take effect for the
// next parser.
TEST_F(ColumnsVariable, SetsTheWidthOfHelpAndUsage) {
    put("100");
    EXPECT_EQ(cmdline_parser().format_usage(),
              "usage: parser_console [-h] [-V] [-d DEBUGLEVEL] [-v] [-o DIRECTORY] [-c] [-a] [-f] [-j N]\n"
              "                      [--filter-znr FROM TO] [--filter-date FROM TO] [--filterdir DIR]\n"
              "                      [--verify-tse] [--validate] [--report] [--zip]\n"
              "                      [--validate-set DIR [DIR ...]] [--log-dir DIR] [--tse-export TAR]\n"
              "                      [JSON ...]\n");
    // 28 characters are usable. "usage: parser_console" has 21, exactly three quarters of that,
    // which is the most argparse allows for still indenting the options beside the program name.
    // After the indent of 22, "[-h]" ends at 26 and a second option would pass 28, so each gets
    // its own line; longer ones run over the margin unbroken.
    put("30");
    EXPECT_EQ(cmdline_parser().format_usage(), "usage: parser_console [-h]\n"
                                               "                      [-V]\n"
                                               "                      [-d DEBUGLEVEL]\n"
                                               "                      [-v]\n"
                                               "                      [-o DIRECTORY]\n"
                                               "                      [-c]\n"
                                               "                      [-a]\n"
                                               "                      [-f]\n"
                                               "                      [-j N]\n"
                                               "                      [--filter-znr FROM TO]\n"
                                               "                      [--filter-date FROM TO]\n"
                                               "                      [--filterdir DIR]\n"
                                               "                      [--verify-tse]\n"
                                               "                      [--validate]\n"
                                               "                      [--report]\n"
                                               "                      [--zip]\n"
                                               "                      [--validate-set DIR [DIR ...]]\n"
                                               "                      [--log-dir DIR]\n"
                                               "                      [--tse-export TAR]\n"
                                               "                      [JSON ...]\n");
}

// --- generic rules ---------------------------------------------------------------

/// Renders parsed values the way Python prints them, in dest order.
std::string dump(const ParsedArgs& args, const std::vector<std::string>& dests) {
    // One overload for each kind of value a parsed argument can hold. monostate means no value was
    // given and no default exists. Strings are quoted without escaping, so "3" as text and 3 as a
    // number look different.
    struct Show {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return "'" + s + "'"; }
        std::string operator()(const std::vector<std::string>& l) const {
            std::string s;
            // The separator depends on s being empty, so two entries give 't', 'u' and an empty
            // list gives [].
            for (const auto& e : l) s += (s.empty() ? "'" : ", '") + e + "'";
            return "[" + s + "]";
        }
    };
    std::string out;
    // std::visit picks the overload by the type actually stored, which lets the expected texts
    // check the type along with the value.
    for (const auto& d : dests) out += (out.empty() ? "" : " ") + d + "=" + std::visit(Show{}, args.value(d));
    return out;
}

TEST(ArgumentParserRules, NargsRequiredOptionsAndTypeMessages) {
    ArgumentParser p("t", {}, {}, false);
    p.add_argument("-n", "--num").type(type_int());
    // An option with zero or more values tells two states apart: None when it is absent and []
    // when it stands without values. The positional "rest" gives [] when nothing is left for it.
    p.add_argument("-x").nargs(Nargs::zero_or_more);
    // Without a const value, a bare -q gives None, the same as leaving it out.
    p.add_argument("-q").nargs(Nargs::optional);
    p.add_argument("-r", "--req").required();
    // A default given as text goes through the type conversion like a typed value, so the cases
    // expect the number 3 and not the string '3'.
    p.add_argument("--level").type(type_int()).default_value(std::string("3"));
    p.add_argument("src");
    p.add_argument("rest").nargs(Nargs::zero_or_more);
    p.set_columns(80);
    // A value is stored under the long option's name where there is one, otherwise under the short
    // one, without the dashes.
    const std::vector<std::string> dests{"num", "x", "q", "req", "level", "src", "rest"};

    struct Case {
        std::vector<std::string> args;
        // Exactly one of values and error is set in each case, and it decides which branch below
        // checks the outcome.
        const char* values;  // nullptr: a usage error is expected
        const char* error;
    };
    // "-x a b" takes both words and -q takes "s", so nothing remains for src, and argparse names
    // rest as missing too. "--lev s" likewise uses up "s" as the level. Invalid values are quoted
    // as Python's repr() does: double quotes around a text holding an apostrophe, and escapes for
    // a tab and a backslash.
    const Case cases[] = {
        {{"-r", "1", "s"}, "num=None x=None q=None req='1' level=3 src='s' rest=[]", nullptr},
        {{"-r", "1", "s", "t", "u", "-x"}, "num=None x=[] q=None req='1' level=3 src='s' rest=['t', 'u']", nullptr},
        {{"-r", "1", "-qv", "s"}, "num=None x=None q='v' req='1' level=3 src='s' rest=[]", nullptr},
        {{"-q", "-r1", "--level", "-4", "s"}, "num=None x=None q=None req='1' level=-4 src='s' rest=[]", nullptr},
        {{"-r", "1", "-n", " 12 ", "s"}, "num=12 x=None q=None req='1' level=3 src='s' rest=[]", nullptr},
        {{"-r", "1", "-x", "a", "b", "-q", "s"}, nullptr, "the following arguments are required: src, rest"},
        {{"s"}, nullptr, "the following arguments are required: -r/--req"},
        {{"-r", "1", "-n", "x", "s"}, nullptr, "argument -n/--num: invalid int value: 'x'"},
        {{"-r", "1", "-n", "it's", "s"}, nullptr, "argument -n/--num: invalid int value: \"it's\""},
        {{"-r", "1", "-n", "a\tb\\", "s"}, nullptr, "argument -n/--num: invalid int value: 'a\\tb\\\\'"},
        {{"-r", "1", "--level=x", "s"}, nullptr, "argument --level: invalid int value: 'x'"},
        {{"-r", "1", "s", "--lev"}, nullptr, "argument --level: expected one argument"},
        {{"-r", "1", "--lev", "s"}, nullptr, "argument --level: invalid int value: 's'"},
    };
    // A required option stands without brackets. The line has 77 characters and so just fits the
    // 78 usable on 80 columns.
    const std::string usage = "usage: t [-n NUM] [-x [X ...]] [-q [Q]] -r REQ [--level LEVEL] src [rest ...]\n";
    for (const auto& c : cases) {
        const Outcome o = run(p, c.args);
        if (c.values) {
            ASSERT_TRUE(o.args) << joined(c.args) << o.err;
            EXPECT_EQ(dump(*o.args, dests), c.values) << joined(c.args);
        } else {
            EXPECT_EQ(o.exit_status, 2) << joined(c.args);
            EXPECT_EQ(o.err, usage + "t: error: " + c.error + "\n") << joined(c.args);
        }
    }
}

TEST(ArgumentParserRules, TypeIntRangeAcceptsWholeNumbersWithinBothBounds) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
        const char* message;
    };
    // The accepted spellings are those of Python's int(): surrounding blanks, a plus sign, leading
    // zeros and single underscores between digits, so "2_5" is 25. A doubled or leading
    // underscore, a blank after the sign, a hex prefix and an exponent are not valid. The
    // thirty-digit number is well formed and therefore out of range, even though it does not fit
    // an int64.
    const Case cases[] = {
        {"1", 1, nullptr},           {"50", 50, nullptr},         {" 7\n", 7, nullptr},
        {"+7", 7, nullptr},          {"007", 7, nullptr},         {"2_5", 25, nullptr},
        {"0", {}, "value is not in range"},                       {"51", {}, "value is not in range"},
        {"-1", {}, "value is not in range"},                      {"123456789012345678901234567890", {}, "value is not in range"},
        {"", {}, "value is not a valid int"},                     {"x", {}, "value is not a valid int"},
        {"7.0", {}, "value is not a valid int"},                  {"1e1", {}, "value is not a valid int"},
        {"2__5", {}, "value is not a valid int"},                 {"_25", {}, "value is not a valid int"},
        {"- 5", {}, "value is not a valid int"},                  {"0x10", {}, "value is not a valid int"},
    };
    const Converter conv = type_int_range(1, 50);
    for (const auto& c : cases) {
        if (c.value) {
            // std::get throws if the converter returned another type, so this checks the stored
            // type as well as the number.
            EXPECT_EQ(std::get<std::int64_t>(conv.convert(c.text)), *c.value) << c.text;
            continue;
        }
        try {
            (void)conv.convert(c.text);
            // Reached only when convert() returned although the text should have been refused.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ArgumentTypeError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

// Mistakes in using the parser's interface are kept apart from a user's wrong input, which ends in
// ParserExit.
TEST(ArgumentParserRules, ProgrammingErrorsAreLogicErrors) {
    ArgumentParser p = cmdline_parser();
    // The console parser already defines -o, and a duplicate is refused.
    EXPECT_THROW(p.add_argument("-o"), std::logic_error);
    EXPECT_THROW(p.add_argument("--", "x"), std::logic_error);
    // Parsing with the same object shows that the two refused definitions left it usable.
    const Outcome o = run(p, {"a"});
    ASSERT_TRUE(o.args);
    // outdir holds a string, so asking for an int is an error and not a conversion. An unknown
    // name is refused in the same way.
    EXPECT_THROW((void)o.args->get_int("outdir"), std::logic_error);
    EXPECT_THROW((void)o.args->get_bool("no_such"), std::logic_error);
    // The help option acts and exits, so it leaves no value behind.
    EXPECT_FALSE(o.args->contains("help"));
    EXPECT_EQ(o.args->get_optional_int("debug"), 40);
}

// Calls error() directly, as a program would for its own checks after parsing. The result has the
// same form as the parser's own errors.
TEST(ArgumentParserRules, ErrorWritesUsageAndMessageThenExitsTwo) {
    const ArgumentParser p = console_parser();
    std::ostringstream err;
    try {
        p.error("some problem", err);
        ADD_FAILURE() << "error() returned";
    } catch (const ParserExit& e) {
        EXPECT_EQ(e.status(), 2);
    }
    EXPECT_EQ(err.str(), std::string(console_usage) + "parser_console: error: some problem\n");
}

}  // namespace
}  // namespace kfk::cli
