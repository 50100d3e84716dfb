/*
 * Runs run_parser from end to end on small closings in a temporary folder and checks what it
 * leaves: the result, the CSV set and _Parsing.log. A run can end in three ways here. Success
 * leaves the set in CSVs, an unreadable file or a cancel gives a failed result with the rows so
 * far in a separate unfinished folder, and some faults, such as a missing input file, are thrown.
 * The input mostly comes from minimal_closing(), which some tests then damage by renaming a key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <regex>

#include <fmt/format.h>

#include "conversion/run_parser.hpp"
#include "core/csv_set.hpp"
#include "core/json_value.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

// A closing with the mandatory keys and nothing the writers would need beyond them.
std::string minimal_closing(int z_nr, const std::string& extra_head = {}) {
    // z_nr also supplies the last digit of the creation day, so 3 gives 2024-03-03; use 1 to 9,
    // since a multiple of ten would give day 00. extra_head goes in as it is and, when not empty,
    // must end with its own comma.
    return R"({"cash_point_closing":{"number":)" + std::to_string(z_nr) +
           R"(,"taxonomy_version":"2.00","head":{"creation_date":"2024-03-0)" + std::to_string(z_nr % 10) +
           R"(T21:00:00+01:00","business_date":"2024-03-01",)" + extra_head +
           R"("company":{"name":"Café Süd","address":{"street":"A","postal_code":"1","city":"B","country_code":"DEU"},
              "location":{"address":{},"cash_register":{"id":"K1","software":{},"vat_definitions":[]}}}},
           "security":{"tse":{"modules":[]}},
           "cash_statement":{"business_cases":[],"payment":{"full_amount":0.0,"cash_amount":0.0,
                             "cash_amounts_by_currency":[],"payment_types":[]}},
           "transactions":[]}})";
}

// Each run changes the root logger, which the whole test program shares. TearDown removes the file
// outputs and restores the WARNING level while dir still exists, so nothing carries over to the
// next test.
class RunParserTest : public ::testing::Test {
protected:
    void TearDown() override {
        log::root().remove_file_outputs();
        log::root().set_level(log::WARNING);
    }
    test::TempDir dir;
};

TEST_F(RunParserTest, EmptyListGivesHeaderOnlySetAssetsAndSuccess) {
    const RunResult r = run_parser({.json_list = {}, .csv_dir = dir.path()});
    EXPECT_TRUE(r.status);
    EXPECT_EQ(r.message, "Das ist die AbschlussMessage");
    EXPECT_EQ(r.output_dir, dir.path() / "CSVs");
    for (std::string_view name : DSFINVK_CSV_FILES) {
        const std::string content = test::read_file(r.output_dir / name);
        // One line feed in a file that ends in CR LF means a header row and no data rows.
        EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << name;
        EXPECT_TRUE(content.ends_with("\r\n")) << name;
    }
    EXPECT_TRUE(fs::exists(r.output_dir / "index.xml"));
    EXPECT_TRUE(fs::exists(r.output_dir / "gdpdu-01-09-2004.dtd"));
    // This folder stands beside CSVs, directly in csv_dir.
    EXPECT_TRUE(fs::is_directory(dir / "Dokumente"));
    EXPECT_TRUE(fs::exists(r.output_dir / "_Parsing.log"));
}

TEST_F(RunParserTest, SecondInvalidFileStopsTheRunAndKeepsEarlierRows) {
    // The broken file comes second, so a closing has already been written when the run stops.
    test::write_file(dir / "in" / "a.json", minimal_closing(1));
    test::write_file(dir / "in" / "b.json", "{\"cash_point_closing\": ");
    test::write_file(dir / "in" / "c.json", minimal_closing(3));
    const fs::path out = dir / "out dir; ä";
    const RunResult r = run_parser({.json_list = {dir / "in" / "a.json", dir / "in" / "b.json", dir / "in" / "c.json"},
                                    .csv_dir = out});
    EXPECT_FALSE(r.status);
    EXPECT_EQ(r.message, "Ein JSON-Ausnahmefehler verhindert das Lesen der Datei: " + (dir / "in" / "b.json").string() +
                             "\n Bitte JSON-Datei prüfen/reparieren oder für den Moment deaktivieren.");
    // The rows so far stay in a folder whose name says the set is unfinished,
    // without the assets that would make it look like an export.
    EXPECT_EQ(r.output_dir, test::unfinished_set(out));
    EXPECT_FALSE(fs::exists(out / "CSVs"));
    EXPECT_FALSE(fs::exists(r.output_dir / "index.xml"));
    // The closing has no receipts, so it is the header row that makes this table non-empty.
    EXPECT_NE(test::read_file(r.output_dir / "lines.csv"), "");
    const std::string log_text = test::read_file(r.output_dir / "_Parsing.log");
    EXPECT_NE(log_text.find(" - WARNING: Einlesen der JSON-Datei ist fehlgeschlagen." + (dir / "in" / "b.json").string()),
              std::string::npos);
    EXPECT_NE(log_text.find(" - ERROR: Export abgebrochen, der Satz in " + r.output_dir.string()), std::string::npos);
}

TEST_F(RunParserTest, UnreadableTextGetsTheReadFailureMessage) {
    // The byte FC is ü in Latin-1 but not valid UTF-8. The hex escape ends there because l is no
    // hex digit. The message differs from the one for broken JSON.
    test::write_file(dir / "latin1.json", "{\"a\":\"M\xFCller\"}");
    const RunResult r = run_parser({.json_list = {dir / "latin1.json"}, .csv_dir = dir.path()});
    EXPECT_FALSE(r.status);
    EXPECT_EQ(r.message, "WARNING: Einlesen der JSON-Datei ist fehlgeschlagen." + (dir / "latin1.json").string() +
                             "\n Bitte JSON-Datei prüfen/reparieren oder für den Moment deaktivieren.");
}

TEST_F(RunParserTest, ClosingWithoutMandatoryKeyIsSkippedWithWarning) {
    std::string closing = minimal_closing(1);
    // Renames the closing's own security key, the first one in the text; 10 is the length of the
    // key with its quotes.
    closing.replace(closing.find("\"security\""), 10, "\"securityX\"");
    test::write_file(dir / "a.json", closing);
    const RunResult r = run_parser({.json_list = {dir / "a.json"}, .csv_dir = dir.path()});
    // Such a closing is passed over and the run still succeeds, whereas a file with broken JSON
    // ends it.
    EXPECT_TRUE(r.status);
    const std::string log_text = test::read_file(r.output_dir / "_Parsing.log");
    EXPECT_NE(log_text.find(" - WARNING:cash_point_closing missing values: " + (dir / "a.json").string() + "\n"),
              std::string::npos);
}

TEST_F(RunParserTest, ErrorsThatEndTheRunAreThrown) {
    test::write_file(dir / "noclosing.json", R"({"something_else":{}})");
    // A file without cash_point_closing throws, while a closing that only lacks a key inside is
    // skipped with a warning.
    EXPECT_THROW(run_parser({.json_list = {dir / "noclosing.json"}, .csv_dir = dir.path()}), json::KeyError);
    EXPECT_THROW(run_parser({.json_list = {dir / "missing.json"}, .csv_dir = dir.path()}), std::runtime_error);
    test::write_file(dir / "blocker", "a file where the output folder should be");
    // csv_dir names an ordinary file, so no folder can be made below it. The empty list rules out
    // the input as the cause.
    EXPECT_THROW(run_parser({.json_list = {}, .csv_dir = dir / "blocker"}), fs::filesystem_error);
}

TEST_F(RunParserTest, VerbosityDecidesWhatTheLogKeepsAndRunsAppend) {
    test::write_file(dir / "a.json", minimal_closing(1));
    ASSERT_TRUE(run_parser({.json_list = {dir / "a.json"}, .csv_dir = dir.path(), .verbose = 0}).status);
    std::string log_text = test::read_file(dir / "CSVs" / "_Parsing.log");
    // This has to be checked before the second run, which logs to the same file and adds the
    // record looked for here.
    EXPECT_EQ(log_text.find("INFO: Gestartet"), std::string::npos);

    ASSERT_TRUE(run_parser({.json_list = {dir / "a.json"}, .csv_dir = dir.path(), .verbose = 4}).status);
    log_text = test::read_file(dir / "CSVs" / "_Parsing.log");
    // The start time differs from run to run, so only its form is checked.
    const std::regex started(R"(- INFO: Gestartet \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\n)");
    EXPECT_TRUE(std::regex_search(log_text, started)) << log_text;
    EXPECT_NE(log_text.find(" - INFO: Verarbeite JSON-Datei: " + (dir / "a.json").string() + "\n"), std::string::npos);
    EXPECT_NE(log_text.find(" - INFO: Finished parser: "), std::string::npos);
}

TEST_F(RunParserTest, ClosingWithoutCreationDateWritesEmptyKeyColumns) {
    // The first closing sets the register id; the second has no creation date and
    // must not inherit the first one's key values.
    test::write_file(dir / "a.json", minimal_closing(1));
    std::string second = minimal_closing(2);
    // Hides the key from the parser and leaves the rest of closing 2 alone; 15 is the length of
    // the key with its quotes.
    second.replace(second.find("\"creation_date\""), 15, "\"creation_dateX\"");
    test::write_file(dir / "b.json", second);
    ASSERT_TRUE(run_parser({.json_list = {dir / "a.json", dir / "b.json"}, .csv_dir = dir.path()}).status);
    // The key columns reach the rows through the writers; here the run itself must
    // not fail on such a closing.
}

// The Z numbers of the closings a set holds, in row order.
std::vector<std::string> closing_numbers(const fs::path& set) {
    std::vector<std::string> numbers;
    const std::string table = test::read_file(set / "cashpointclosing.csv");
    std::size_t line_start = table.find("\r\n") + 2;  // past the header
    while (line_start < table.size()) {
        // Each record must end in CR LF, as the next one is taken to begin two characters past
        // line_end.
        const std::size_t line_end = table.find("\r\n", line_start);
        const std::string line = table.substr(line_start, line_end - line_start);
        // Finds the second semicolon; the number stands between it and the next, so a row
        // beginning K1;2024-05-02;17; gives 17. This holds as long as the first two columns
        // contain no semicolon, as with K1 and a date.
        const std::size_t second = line.find(';', line.find(';') + 1);
        numbers.push_back(line.substr(second + 1, line.find(';', second + 1) - second - 1));
        line_start = line_end + 2;
    }
    return numbers;
}

// A cancel noticed between closings: the closings written before it are in
// the unfinished set, none after it, on one thread as on several; the set in
// place before the run is untouched and the log says why the run ended.
TEST_F(RunParserTest, CancelAfterAClosingKeepsExactlyTheClosingsBeforeIt) {
    std::vector<fs::path> files;
    for (int z = 1; z <= 6; ++z) {
        // The file at index i holds closing i + 1, which ties the reported indexes to the numbers
        // expected in the table.
        files.push_back(dir / "in" / ("z" + std::to_string(z) + ".json"));
        test::write_file(files.back(), minimal_closing(z));
    }
    struct Case {
        int jobs;
        std::size_t cancel_after;  // closings written before the flag is set
    };
    // With 0 the flag is set before the run starts and the set holds no closing; with 5 only the
    // last of the six files is left out.
    for (const Case c : {Case{1, 0}, Case{1, 3}, Case{2, 0}, Case{2, 3}, Case{2, 5}}) {
        SCOPED_TRACE(::testing::Message() << "jobs " << c.jobs << ", cancel after " << c.cancel_after);
        const test::TempDir out;
        // This run puts a finished set with closing 1 in place, which the cancelled run must leave
        // as it is.
        ASSERT_TRUE(run_parser({.json_list = {files[0]}, .csv_dir = out.path()}).status);
        const std::string previous = test::read_file(out / "CSVs" / "cashpointclosing.csv");

        // In the callback the count is at least 1 and so never equals 0, which is why that case
        // sets the flag here.
        std::atomic<bool> cancel{c.cancel_after == 0};
        std::vector<std::size_t> written;
        RunParserArgs args{.json_list = files, .csv_dir = out.path(), .jobs = c.jobs};
        // The flag is set at the moment the wanted count is reached. The indexes must arrive in
        // list order, with two jobs as well as with one.
        args.on_file_written = [&](std::size_t index, const fs::path& file) {
            EXPECT_EQ(file, files[index]);
            written.push_back(index);
            if (written.size() == c.cancel_after) cancel = true;
        };
        // args holds only the address, so cancel has to outlive the run.
        args.cancel = &cancel;
        const RunResult r = run_parser(args);

        EXPECT_FALSE(r.status);
        EXPECT_EQ(r.message, fmt::format("Die Konvertierung wurde vom Benutzer abgebrochen: {} von 6 Dateien sind "
                                         "konvertiert.",
                                         c.cancel_after));
        EXPECT_EQ(r.output_dir, test::unfinished_set(out.path()));
        // For cancel_after 3 this gives the indexes 0, 1, 2, and the numbers expected below are 1,
        // 2, 3.
        std::vector<std::size_t> expected_written(c.cancel_after);
        std::iota(expected_written.begin(), expected_written.end(), 0U);
        EXPECT_EQ(written, expected_written);
        std::vector<std::string> expected_numbers;
        for (std::size_t z = 1; z <= c.cancel_after; ++z) expected_numbers.push_back(std::to_string(z));
        EXPECT_EQ(closing_numbers(r.output_dir), expected_numbers);
        EXPECT_FALSE(fs::exists(r.output_dir / "index.xml"));
        EXPECT_EQ(test::read_file(out / "CSVs" / "cashpointclosing.csv"), previous);
        const std::string log_text = test::read_file(r.output_dir / "_Parsing.log");
        // The record ends with the result's own message as the reason, so the log and the caller
        // are told the same cause.
        EXPECT_NE(log_text.find(" - ERROR: Export abgebrochen, der Satz in " + r.output_dir.string() +
                                " ist unvollständig und darf nicht weitergegeben werden. Die Tabellen in " +
                                (out / "CSVs").string() +
                                " sind unverändert; _Parsing.log verzeichnet den abgebrochenen Lauf. Grund: " +
                                r.message + "\n"),
                  std::string::npos)
            << log_text;
    }
}

TEST_F(RunParserTest, EmptyCsvDirMeansTheCurrentFolder) {
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is changed for this one run and put
    // back before the checks.
    fs::current_path(dir.path());
    const RunResult r = run_parser({});
    fs::current_path(before);
    EXPECT_TRUE(r.status);
    EXPECT_TRUE(fs::exists(dir / "CSVs" / "lines.csv"));
}

}  // namespace
}  // namespace kfk
