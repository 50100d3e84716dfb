/*
 * Runs the filter that copies a range of closings, chosen by number or by date, from one folder of
 * CSV tables into a new subset folder. The fixture first gives all tables a header-only file and
 * then fills two of them, so a test changes only the table it is about. Expected files are built
 * by the same function as the source files, which makes the comparisons hold for exact bytes.
 * Other tests cover the printed lines, the copied assets, and failures: a bad table ends in a
 * result with a false status, while bad arguments throw.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/assets.hpp"
#include "core/csv_set.hpp"
#include "core/log.hpp"
#include "postprocessing/sub_parser.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

// Rows of five closings, written as the conversion writes them; the fields
// hold what must survive the filter unchanged: quoted semicolons, doubled
// quotes, a backslash, numbers with grouping and leading zeros, words, empty
// fields, and a Z_NR with blanks around it.
constexpr std::string_view CLOSING_4 = "K1;2023-11-30T23:59:59+01:00;4";
// Lies exactly on the lower bound when the range starts on December 1, and on the lower number in
// the range 5 to 10.
constexpr std::string_view CLOSING_5 = "K1;2023-12-01T00:00:00+01:00;5";
// The blanks belong to the field: the number must be read as 7, yet the row must be written with
// them.
constexpr std::string_view CLOSING_7 = "K1;2023-12-31T23:59:58+01:00; 7 ";
constexpr std::string_view CLOSING_10 = "K1;2023-12-31T23:59:59+01:00;10";
constexpr std::string_view CLOSING_11 = "K1;2024-01-01T00:10:00+01:00;11";

// The second part starts with its own separator, so nothing is put between the two.
std::string row(std::string_view closing, std::string_view rest) { return std::string(closing).append(rest); }

// Indexes 0 to 4 belong to closings 4, 5, 7, 10 and 11 in that order. The expected results below
// pick rows by index, so a row added in the middle shifts them.
const std::vector<std::string> TRANSACTION_ROWS = {
    row(CLOSING_4, ";1;1;Beleg;;POS1;0;;;;;100,00;;;;;;;;;"),
    row(CLOSING_5, ";2;007;Beleg;\"Müller; Söhne\";POS1;0;;;;;1.234,56;;;;;;;;;"),
    row(CLOSING_7, ";3;3;Beleg;\"say \"\"hi\"\"\";POS1;0;;;;;17;;;;;;;;;C:\\temp\\x"),
    row(CLOSING_10, ";4;4;Beleg;NA;POS1;0;;;;;;;;;;;;;;null"),
    row(CLOSING_11, ";5;5;Beleg;;POS1;0;;;;;-0,00;;;;;;;;;"),
};
// The second record spans two physical lines; a filter working line by line would tear it apart.
const std::vector<std::string> VAT_ROWS = {
    row(CLOSING_5, ";1;19,00;Regelsteuersatz"),
    row(CLOSING_10, ";2;7,00;\"two\r\nlines\""),
};

class SubParserTest : public ::testing::Test {
protected:
    // A missing source table makes the run fail, so each one gets at least its header before two
    // are overwritten with rows. The application folder is set so that the run finds the assets it
    // copies.
    void SetUp() override {
        set_application_dir(test::source_dir());
        for (int t = 0; t < TABLE_COUNT; ++t) {
            const Table table = static_cast<Table>(t);
            write(table, {});
        }
        write(Table::transactions, TRANSACTION_ROWS);
        write(Table::vat, VAT_ROWS);
    }

    void write(Table table, const std::vector<std::string>& rows) {
        test::write_file(in / std::string(file_name(table)), expected(table, rows));
    }

    // Serves for the input as well as for the expected output. With no rows it gives the header
    // line alone, which is what a table without matches must look like.
    static std::string expected(Table table, const std::vector<std::string>& rows) {
        std::string content = std::string(header_row(table)) + "\r\n";
        for (const std::string& r : rows) content += r + "\r\n";
        return content;
    }

    std::string read_out(const fs::path& folder, Table table) const {
        return test::read_file(folder / std::string(file_name(table)));
    }

    // Must stay declared before the two paths, because members are initialised in order of
    // declaration and both paths are built from it.
    test::TempDir root;
    fs::path in = root / "CSVs";
    fs::path out = root / "Filter; ä folder";
};

TEST_F(SubParserTest, FiltersByClosingNumber) {
    struct Case {
        std::string n1, n2, folder;
        std::vector<std::string> transactions;
        std::vector<std::string> vat;
    };
    // Both ends belong to the range, and the order of the bounds does not matter for the rows: 10
    // and 5 select closings 5, 7 and 10. The folder name keeps the order given but uses the parsed
    // numbers, so " +5 " becomes Z5. A range without matches is still a success.
    const Case cases[] = {
        {"10", "5", "CSVs_Z10-Z5", {TRANSACTION_ROWS[1], TRANSACTION_ROWS[2], TRANSACTION_ROWS[3]}, VAT_ROWS},
        {" +5 ", "10", "CSVs_Z5-Z10", {TRANSACTION_ROWS[1], TRANSACTION_ROWS[2], TRANSACTION_ROWS[3]}, VAT_ROWS},
        {"7", "7", "CSVs_Z7-Z7", {TRANSACTION_ROWS[2]}, {}},
        {"100", "200", "CSVs_Z100-Z200", {}, {}},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const RunResult result = run_sub_parser({in, "ZNR", c.n1, c.n2, out});
        testing::internal::GetCapturedStdout();
        const fs::path folder = out / c.folder;
        EXPECT_TRUE(result.status) << c.folder;
        EXPECT_EQ(result.message, "\nGefilterte CSVs in: " + folder.string());
        EXPECT_EQ(result.output_dir, folder);
        EXPECT_EQ(read_out(folder, Table::transactions), expected(Table::transactions, c.transactions)) << c.folder;
        EXPECT_EQ(read_out(folder, Table::vat), expected(Table::vat, c.vat)) << c.folder;
        EXPECT_EQ(read_out(folder, Table::lines), expected(Table::lines, {})) << c.folder;
    }
}

TEST_F(SubParserTest, FiltersByDateAsPlainText) {
    struct Case {
        std::string n1, n2, folder;
        std::vector<std::string> transactions;
    };
    // A bound is text without an offset, such as 2023-12-01T00:00:00. The closing
    // 2023-12-01T00:00:00+01:00 begins with it and is longer, so it sorts after it and is inside
    // at the lower end. The second case shows that dots work like slashes and that the time 10:15
    // is ignored.
    const Case cases[] = {
        // 23:59:59+01:00 is longer than the bound text and so lies after it;
        // 2024-01-01T00:10:00+01:00 stays out although it is December 31 in UTC.
        {"01/12/2023", "31/12/2023", "CSVs_20231201-000000_20231231-235959", {TRANSACTION_ROWS[1], TRANSACTION_ROWS[2]}},
        {"1.12.2023", "31.12.2023 10:15", "CSVs_20231201-000000_20231231-235959",
         {TRANSACTION_ROWS[1], TRANSACTION_ROWS[2]}},
        // Reversed: the range runs from 2023-11-30T23:59:59 to 2024-01-01T00:00:00,
        // so a closing written at 23:59:59+01:00 on November 30 is inside it.
        {"01/01/2024", "30/11/2023", "CSVs_20240101-000000_20231130-235959",
         {TRANSACTION_ROWS[0], TRANSACTION_ROWS[1], TRANSACTION_ROWS[2], TRANSACTION_ROWS[3]}},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const RunResult result = run_sub_parser({in, "Date", c.n1, c.n2, out});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result.status) << c.folder;
        EXPECT_EQ(read_out(out / c.folder, Table::transactions), expected(Table::transactions, c.transactions))
            << c.folder;
        // Characters 5 to 8 of the folder name are the year of the first bound. In the reversed
        // case that is 2024, so the bounds are printed as given, not sorted.
        EXPECT_NE(printed.find("Datum von:  " + c.folder.substr(5, 4)), std::string::npos) << printed;
    }
}

TEST_F(SubParserTest, PrintsBoundsAndFilesInListOrder) {
    testing::internal::CaptureStdout();
    // The day is given without a leading zero: the list of parts prints it as '1', while the bound
    // built from it reads 2023-12-01.
    run_sub_parser({in, "Date", "1/12/2023", "31/12/2023", out});
    const std::string printed = testing::internal::GetCapturedStdout();
    std::string expected_lines =
        "Zeit von:  ['1', '12', '2023']\nDatum von:  2023-12-01T00:00:00\n"
        "Zeit bis:  ['31', '12', '2023']\nDatum bis:  2023-12-31T23:59:59\n";
    for (std::string_view name : DSFINVK_CSV_FILES)
        expected_lines += "Filter, am Einlesen von Datei: " + (in / std::string(name)).string() + "\n";
    EXPECT_EQ(printed, expected_lines);
}

TEST_F(SubParserTest, CopiesAssetsBesideTheSubset) {
    testing::internal::CaptureStdout();
    const RunResult result = run_sub_parser({in, "ZNR", "5", "10", out});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.status);
    EXPECT_TRUE(fs::is_regular_file(result.output_dir / "index.xml"));
    EXPECT_TRUE(fs::is_regular_file(result.output_dir / "gdpdu-01-09-2004.dtd"));
    // The documentation goes into the output folder itself, next to the subset, not inside it.
    EXPECT_TRUE(fs::is_regular_file(out / "Dokumente" / "Korvant QM - Verfahrensdokumentation - V1.03.pdf"));
    for (std::string_view name : DSFINVK_CSV_FILES) EXPECT_TRUE(fs::is_regular_file(result.output_dir / name)) << name;
}

TEST_F(SubParserTest, FileFailureStopsAtThatFileAndLogsIt) {
    // The first row is good and the second has a word where the closing number belongs, so the
    // failure comes in the middle of this table.
    write(Table::lines, {row(CLOSING_5, ";2;1;;Brot"), "K1;2023-12-01T00:00:00+01:00;fünf;2;2;;Brot"});
    auto log_file = std::make_shared<log::FileOutput>(root / "_Parsing.log");
    // The root logger is shared by the whole process. Its level is put back and the output removed
    // before the checks, so a failed check cannot leave later tests logging into a deleted folder.
    const int old_level = log::root().level();
    log::root().set_level(log::INFO);
    log::root().add_output(log_file);

    testing::internal::CaptureStdout();
    const RunResult result = run_sub_parser({in, "ZNR", "1", "20", out});
    testing::internal::GetCapturedStdout();
    log::root().remove_output(log_file);
    log_file->close();
    log::root().set_level(old_level);

    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "WARNING:Could not subset the following file: lines.csv");
    // The rows so far stay under a name that says the set is unfinished.
    EXPECT_FALSE(fs::exists(out / "CSVs_Z1-Z20"));
    EXPECT_EQ(result.output_dir.parent_path(), out);
    // rfind() with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the name open.
    EXPECT_EQ(result.output_dir.filename().string().rfind("CSVs_Z1-Z20.unvollstaendig-", 0), 0u);
    EXPECT_FALSE(fs::exists(result.output_dir / "index.xml"));
    // Tables are handled in list order: those before lines.csv must exist in the unfinished
    // folder, while lines.csv and those after it must not.
    bool before_failure = true;
    for (std::string_view name : DSFINVK_CSV_FILES) {
        if (name == "lines.csv") before_failure = false;
        EXPECT_EQ(fs::exists(result.output_dir / name), before_failure) << name;
    }
    const std::string log_text = test::read_file(root / "_Parsing.log");
    EXPECT_NE(log_text.find(" - INFO:Filterung gestartet: "), std::string::npos) << log_text;
    EXPECT_NE(log_text.find(" - WARNING:Could not subset the following file: lines.csv\n"), std::string::npos);
    EXPECT_EQ(log_text.find("Filterung beendet"), std::string::npos);
    EXPECT_NE(log_text.find(" - ERROR: Export abgebrochen, der Satz in " + result.output_dir.string()), std::string::npos);
}

// A missing table is reported through the result, in the same form as a row that cannot be read,
// and not as an exception.
TEST_F(SubParserTest, MissingSourceFileFailsWithItsName) {
    fs::remove(in / "slaves.csv");
    testing::internal::CaptureStdout();
    const RunResult result = run_sub_parser({in, "ZNR", "1", "20", out});
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "WARNING:Could not subset the following file: slaves.csv");
}

TEST_F(SubParserTest, InvalidArgumentsAndBoundsRaiseBeforeWriting) {
    struct Case {
        SubParserArgs args;
        std::string message;  // empty: only the type is checked
    };
    // The first case has several faults, which fixes the order of the checks: the empty input
    // folder is reported before the empty output folder and the mode. Mode names are
    // case-sensitive. The dates fail for a missing part, for a day that February lacks, and for
    // month 13, since the day comes first.
    const Case cases[] = {
        {{"", "znr", "1", "2", ""}, "run_sub_parser csv_in_dir is empty."},
        {{in, "ZNR", "1", "2", ""}, "run_sub_parser csv_out_dir is empty."},
        {{in, "znr", "1", "2", out}, "run_sub_parser filter_mode znr is invalid."},
        {{in, "ZNR", "abc", "2", out}, ""},
        {{in, "ZNR", "1", "2.5", out}, ""},
        {{in, "Date", "12/2023", "31/12/2023", out}, ""},
        {{in, "Date", "01/12/2023", "31/02/2023", out}, ""},
        {{in, "Date", "01/13/2023", "31/12/2023", out}, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // Only std::invalid_argument is accepted; another exception type leaves the loop and fails
        // the test.
        try {
            run_sub_parser(c.args);
            ADD_FAILURE() << "no error for " << c.args.n1 << " " << c.args.n2;
        } catch (const std::invalid_argument& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        testing::internal::GetCapturedStdout();
    }
    // Bound errors come before the subset folder exists.
    ASSERT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace kfk
