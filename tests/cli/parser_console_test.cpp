/*
 * Runs the console program with given arguments and compares what it leaves: the exit status, the
 * texts on the two output streams and the files on disk. Each test hands an argument list to run
 * and reads status, out and err of the Outcome. Tests that write to disk work in a TempDir of
 * their own, so no run sees the folders of another test. Across the tests, status 0 stands for
 * success, 1 for input or sets with errors and for runs that fail, and 2 for arguments that cannot
 * be used.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "cli/parser_console.hpp"
#include "core/log.hpp"
#include "console_run.hpp"
#include "support/test_support.hpp"

namespace kfk::cli {
namespace {

namespace fs = std::filesystem;

// With the system's separators, as the program's messages show a path.
std::string example(const char* name) { return (test::source_dir() / "examples" / name).make_preferred().string(); }

TEST(ParserConsole, UsageErrorsEndWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* error_line;
    };
    // x.json need not exist: these errors come from the arguments alone and give status 2, whereas
    // a missing input file gives status 1. The -d cases separate two refusals: 0 and 51 are
    // numbers outside the range, abc is no number.
    const Case cases[] = {
        {{}, "parser_console: error: the following arguments are required: JSON\n"},
        {{"-d", "0", "x.json"}, "parser_console: error: argument -d/--debug: value is not in range\n"},
        {{"-d", "51", "x.json"}, "parser_console: error: argument -d/--debug: value is not in range\n"},
        {{"-d", "abc", "x.json"}, "parser_console: error: argument -d/--debug: value is not a valid int\n"},
        {{"--bogus", "x.json"}, "parser_console: error: unrecognized arguments: --bogus\n"},
        {{"x.json", "-o"}, "parser_console: error: argument -o/--outdir: expected one argument\n"},
        {{"x.json", "--filter-znr", "41"}, "parser_console: error: argument --filter-znr: expected 2 arguments\n"},
        {{"x.json", "--filter-znr", "1", "2", "--filter-date", "1/1/2024", "2/1/2024"},
         "parser_console: error: argument --filter-date: not allowed with argument --filter-znr\n"},
        {{"x.json", "--validate-set", "."}, "parser_console: error: argument --validate-set: not allowed with argument JSON\n"},
        {{"--validate-set", ".", "--zip"}, "parser_console: error: argument --validate-set: not allowed with argument --zip\n"},
        {{"--validate-set", "no/such/folder"},
         "parser_console: error: argument --validate-set: folder not found: no/such/folder\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 2);
        // Just the start and the end of the error stream are compared, so the usage text between
        // them can grow with new options.
        EXPECT_TRUE(o.err.starts_with("usage: parser_console [-h]")) << o.err;
        EXPECT_TRUE(o.err.ends_with(c.error_line)) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

TEST(ParserConsole, VersionAndHelpEndWithStatusZero) {
    Outcome o = run({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "parser_console version 1.2.16\n");
    o = run({"-h"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("convert JSON files to CSV files"), std::string::npos);
}

TEST(ParserConsole, CheckOnlyCreatesNothing) {
    test::TempDir dir;
    const Outcome o = run({"-c", "-o", (dir / "out").string(), example("json_Z0041_2024-03-11.json")});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out.ends_with("Alle JSON-Dateien scheinen lesbar zu sein.\n")) << o.out;
    // The folder named by -o did not exist before the run; with -c it must not appear even though
    // the option is given.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(ParserConsole, UnreadableFilesAreListedWithStatusOne) {
    test::TempDir dir;
    const std::string a = (dir / "a.json").string(), b = (dir / "b.json").string();
    Outcome o = run({a, b});
    EXPECT_EQ(o.status, 1);
    // Both missing files are listed in argument order, each path followed by its reason, so the
    // check does not stop at the first failure.
    const std::string listing = "Einige JSON-Dateien sind nicht lesbar.\n\t" + a + "\n\t[Errno 2] No such file or directory: '" +
                                a + "'\n\t" + b + "\n\t[Errno 2] No such file or directory: '" + b + "'\n";
    EXPECT_TRUE(o.out.ends_with(listing)) << o.out;

    // The array and the object are never closed: the file can be opened but not parsed, which
    // gives another message than a missing file.
    test::write_file(dir / "bad.json", "{\"cash_point_closing\": [");
    const std::string bad = (dir / "bad.json").string();
    o = run({bad});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.ends_with("Einige JSON-Dateien sind nicht lesbar.\n\tEin JSON-Ausnahmefehler verhindert das Lesen "
                                "der Datei: " + bad + "\n Bitte JSON-Datei prüfen/reparieren oder für den Moment "
                                "deaktivieren.\n")) << o.out;
    // The same failure also appears as a console line and, through the logger, as a record with
    // its level on the error stream.
    EXPECT_NE(o.out.find("Fehler: Einlesen der JSON-Datei ist fehlgeschlagen." + bad + "\n"), std::string::npos);
    EXPECT_NE(o.err.find("WARNING:root:Einlesen der JSON-Datei ist fehlgeschlagen." + bad + "\n"), std::string::npos);
}

TEST(ParserConsole, ConvertsWithCompletenessCheckAndLogsToTheErrorStream) {
    test::TempDir dir;
    // The name holds spaces and a semicolon, which is also the column separator of the tables.
    const fs::path out = dir / "Ausgabe; mit Leerzeichen";
    const Outcome o = run({"-vvvv", "-a", "-o", out.string(), example("json_Z0041_2024-03-11.json"),
                           example("json_Z0042_2024-03-12.json")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(out / "CSVs" / "transactions.csv"));
    EXPECT_TRUE(fs::exists(out / "Dokumente"));
    EXPECT_NE(o.out.find("leere Datei"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("INFO:root:INFO: Verarbeite JSON-Datei: " + example("json_Z0041_2024-03-11.json") + "\n"),
              std::string::npos)
        << o.err;
    // The log file has its own layout: the message follows " - " where the error stream has
    // "INFO:root:".
    const std::string log_text = test::read_file(out / "CSVs" / "_Parsing.log");
    EXPECT_NE(log_text.find(" - INFO: Finished parser: "), std::string::npos);
}

// An output folder deeper than Windows' old limit of 260 characters gets the
// same set as a short one.
TEST(ParserConsole, ConvertsIntoAFolderDeeperThan260Characters) {
    test::TempDir dir;
    fs::path deep = dir / "tief";
    // Six folders of 40 characters, each with a separator, add 246 characters, and "tief" with its
    // separator 5 more. The temporary folder therefore has to supply at least 10 to pass 260.
    for (const char c : std::string("abcdef")) deep /= std::string(40, c);
    ASSERT_GT(fs::absolute(deep).native().size(), 260u);
    const std::string input = example("json_Z0041_2024-03-11.json");
    // A failed conversion ends the test here, because the comparison below needs both sets.
    for (const fs::path& out : {dir / "kurz", deep}) {
        const Outcome o = run({"-a", "-o", out.string(), input});
        ASSERT_EQ(o.status, 0) << o.err;
    }
    std::size_t compared = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "kurz" / "CSVs")) {
        const fs::path name = entry.path().filename();
        if (name == "_Parsing.log") continue;  // its time stamps differ
        EXPECT_EQ(test::read_file(deep / "CSVs" / name), test::read_file(entry.path())) << name;
        ++compared;
    }
    // Without a lower bound, an almost empty folder would let the loop above pass after comparing
    // next to nothing.
    EXPECT_GE(compared, 22u);  // the 20 tables, index.xml and the DTD
    EXPECT_EQ(std::distance(fs::directory_iterator(deep / "Dokumente"), {}),
              std::distance(fs::directory_iterator(dir / "kurz" / "Dokumente"), {}));
}

TEST(ParserConsole, FiltersTheConvertedSetIntoItsOwnFolder) {
    test::TempDir dir;
    const std::vector<std::string> inputs = {example("json_Z0041_2024-03-11.json"), example("json_Z0042_2024-03-12.json"),
                                             example("json_Z0043_2024-03-13.json")};
    // The inputs are appended last, after the single value of --filterdir, so that --filter-znr
    // gets exactly its two numbers.
    std::vector<std::string> args = {"-o", (dir / "out").string(), "--filter-znr", "42", "43", "--filterdir",
                                     (dir / "gefiltert").string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    const fs::path subset = dir / "gefiltert" / "CSVs_Z42-Z43";
    EXPECT_NE(o.out.find("Gefilterte CSVs in: " + subset.string()), std::string::npos) << o.out;
    const std::string rows = test::read_file(subset / "cashpointclosing.csv");
    // Each row ends with a line break, the last one too, so the number of breaks is the number of
    // rows including the header.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows;  // header and closings 42, 43
    EXPECT_TRUE(fs::exists(subset / "index.xml"));

    // Without --filterdir the subset lands in the output folder itself. The dates are read day
    // first, and both ends count as whole days: 12/03/2024 twice gives 20240312-000000 to
    // 20240312-235959.
    args = {"-o", (dir / "out2").string(), "--filter-date", "12/03/2024", "12/03/2024"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    o = run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string day = test::read_file(dir / "out2" / "CSVs_20240312-000000_20240312-235959" / "cashpointclosing.csv");
    EXPECT_EQ(std::count(day.begin(), day.end(), '\n'), 2) << day;  // header and closing 42

    // Two values are present, so this is no usage error with status 2; the text that is no number
    // fails later, with status 1.
    args = {"-o", (dir / "out3").string(), "--filter-znr", "43", "abc", inputs[0]};
    o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(o.err.empty());
}

// --validate checks the set the conversion wrote; --validate-set checks
// existing sets; the exit status tells whether any has errors.
TEST(ParserConsole, ValidatesTheNewSetOrExistingSets) {
    test::TempDir dir;
    const fs::path out = dir / "out";
    Outcome o = run({"-o", out.string(), "--validate", example("json_Z0041_2024-03-11.json"),
                     example("json_Z0042_2024-03-12.json")});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Export entspricht index.xml ("), std::string::npos) << o.out;
    EXPECT_TRUE(o.out.ends_with("Ergebnis: Konvertierung erfolgreich, Validierung ohne Fehler.\n")) << o.out;
    // The validation log goes beside the CSVs folder, not into it, so the validated set gains no
    // extra file.
    EXPECT_TRUE(fs::exists(out / "_Validierung.log"));
    EXPECT_FALSE(fs::exists(out / "CSVs" / "_Validierung.log"));

    // A second copy of the set, broken: a percent sign in an amount.
    const fs::path other = dir / "anderer Export";
    fs::copy(out / "CSVs", other, fs::copy_options::recursive);
    std::string vat = test::read_file(other / "transactions_vat.csv");
    // The last semicolon of the file opens the last column of the last row. Replacing up to the
    // carriage return turns an ending such as ";4,20;0,80" into ";4,20;19%" and keeps the line
    // break, so exactly one value is wrong.
    const std::size_t amount = vat.rfind(';');
    vat.replace(amount + 1, vat.find("\r", amount) - amount - 1, "19%");
    test::write_file(other / "transactions_vat.csv", vat);

    // A set can be named by the output folder above CSVs or by the folder that holds the tables.
    // One set with errors is enough for status 1.
    o = run({"--validate-set", out.string(), other.string()});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.out.find("Keine Zahl in der erklärten Schreibweise (Fehler): 1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Wert \"19%\""), std::string::npos) << o.out;
    EXPECT_TRUE(fs::exists(dir / "_Validierung_anderer Export.log"));

    // The sound set alone gives 0, so the 1 above came from the changed copy.
    o = run({"--validate-set", out.string()});
    EXPECT_EQ(o.status, 0) << o.out;

    // A failed conversion says so in the last line and leaves 1.
    test::write_file(dir / "blocker", "x");
    // A regular file stands where the output folder should be, so the conversion cannot create its
    // folders.
    o = run({"-o", (dir / "blocker").string(), "--validate", example("json_Z0041_2024-03-11.json")});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.ends_with("Ergebnis: Konvertierung fehlgeschlagen, keine Validierung.\n")) << o.out;
}

TEST(ParserConsole, ErrorThatEndsTheRunGoesToTheErrorStream) {
    test::TempDir dir;
    test::write_file(dir / "blocker", "x");
    // Without --validate there is no closing result line to carry the failure; the error text has
    // to name the path that stopped the run.
    const Outcome o = run({"-o", (dir / "blocker").string(), example("json_Z0041_2024-03-11.json")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("blocker"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace kfk::cli
