// CSV sets that the conversion never writes but a user can hand to the
// post-processing (edited in a spreadsheet, cut off, mixed up): tables with
// their header row alone, rows too short or too long, a quote that is never
// closed, numbers that leave absurd gaps, NUL bytes in fields.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "core/log.hpp"
#include "hostile_support.hpp"
#include "postprocessing/check_csvs.hpp"
#include "postprocessing/fiscal_audit.hpp"
#include "postprocessing/sub_parser.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

struct Captured {
    std::string out;
    std::string err;
};

// Runs the work with both streams captured; an error passes through after
// the streams are given back.
template <class Work>
Captured captured(Work&& work) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto release = [] {
        std::fflush(stdout);
        Captured c;
        c.out = testing::internal::GetCapturedStdout();
        c.err = testing::internal::GetCapturedStderr();
        return c;
    };
    try {
        work();
    } catch (...) {
        release();
        throw;
    }
    return release();
}

// A CSV set converted from the three example closings (Z_NR 41 to 43).
class HostileCsv : public ::testing::Test {
protected:
    void SetUp() override {
        const RunOutcome run = convert({example_path("json_Z0041_2024-03-11.json"), example_path("json_Z0042_2024-03-12.json"),
                                        example_path("json_Z0043_2024-03-13.json")},
                                       dir_ / "full");
        ASSERT_TRUE(run.result.status) << run.error << run.result.message;
        set_ = run.result.output_dir;
    }
    void TearDown() override { log::root().remove_file_outputs(); }

    fs::path table(std::string_view name) const { return set_ / name; }
    void append(std::string_view name, std::string_view bytes) const {
        test::write_file(table(name), test::read_file(table(name)) + std::string(bytes));
    }
    RunResult subset(std::string n1 = "41", std::string n2 = "42") {
        RunResult result;
        captured([&] {
            result = run_sub_parser({.csv_in_dir = set_, .filter_mode = "ZNR", .n1 = n1, .n2 = n2,
                                     .csv_out_dir = dir_ / "subsets"});
        });
        return result;
    }
    std::string audit_error() const {
        try {
            captured([&] { fiscal_audit(set_); });
        } catch (const FiscalAuditError& e) {
            return e.what();
        }
        return {};
    }

    test::TempDir dir_;
    fs::path set_;
};

TEST_F(HostileCsv, HeaderRowsOnly) {
    const RunOutcome run = convert({}, dir_ / "empty");
    ASSERT_TRUE(run.result.status);
    set_ = run.result.output_dir;

    std::string verdict;
    captured([&] { verdict = check_csvs(set_, false); });
    EXPECT_EQ(verdict, "20 leere Datei(en) (nur mit Kopfzeile) erstellt. Muss nicht bedeuten, dass etwas schief "
                       "gegangen ist.\n");
    const Captured report = captured([&] { fiscal_audit(set_); });
    EXPECT_NE(report.out.find("Looking good for all Z_NR."), std::string::npos);
    EXPECT_TRUE(report.out.ends_with("Following POS_ZEILE(n) are missing:\n")) << report.out;

    const RunResult result = subset();
    ASSERT_TRUE(result.status) << result.message;
    for (std::string_view name : DSFINVK_CSV_FILES)
        EXPECT_EQ(test::read_file(result.output_dir / name), test::read_file(set_ / name)) << name;
}

// A short row is filled up with empty fields and kept; a long row is left
// out with a warning that names its line. The completeness check counts
// lines and does not care.
TEST_F(HostileCsv, RaggedRows) {
    const std::size_t rows = data_rows(table("transactions.csv"));
    append("transactions.csv", "QM500-004711;2024-03-11T22:47:31+01:00;41;9001\r\n");
    append("transactions.csv", "QM500-004711;2024-03-11T22:47:31+01:00;41;9002" + std::string(30, ';') + "\r\n");
    std::string verdict;
    captured([&] { verdict = check_csvs(set_, false); });
    EXPECT_TRUE(verdict.starts_with("0 leere")) << verdict;

    Captured streams;
    RunResult result;
    streams = captured([&] {
        result = run_sub_parser(
            {.csv_in_dir = set_, .filter_mode = "ZNR", .n1 = "41", .n2 = "41", .csv_out_dir = dir_ / "subsets"});
    });
    ASSERT_TRUE(result.status) << result.message;
    const std::string kept = test::read_file(result.output_dir / "transactions.csv");
    EXPECT_TRUE(kept.ends_with("QM500-004711;2024-03-11T22:47:31+01:00;41;9001" + std::string(19, ';') + "\r\n"))
        << kept;
    EXPECT_EQ(kept.find(";9002;"), std::string::npos);
    EXPECT_NE(streams.err.find("line " + std::to_string(rows + 3)), std::string::npos) << streams.err;

    // In the closing table a short row has no Z_NR: the report stops and says where.
    append("cashpointclosing.csv", "QM500-004711;2024-03-14T22:00:00+01:00\r\n");
    const std::string error = audit_error();
    EXPECT_NE(error.find("cashpointclosing.csv"), std::string::npos) << error;
    EXPECT_NE(error.find("line 5"), std::string::npos) << error;
}

// A quote opened and never closed would swallow every row after it into one
// field. The table is refused instead, naming the file and the line where the
// quote opened; the completeness check, which only counts lines, is not
// affected.
TEST_F(HostileCsv, QuoteNeverClosed) {
    const std::size_t rows = data_rows(table("transactions.csv"));
    append("transactions.csv", "QM500-004711;2024-03-11T22:47:31+01:00;41;9001;9001;Beleg;\"Tisch 9\r\n");
    append("transactions.csv", "QM500-004711;2024-03-11T22:47:31+01:00;41;9002;9002;Beleg;Tisch 10\r\n");
    const std::string quote_line = "line " + std::to_string(rows + 2);

    std::string verdict;
    captured([&] { verdict = check_csvs(set_, false); });
    EXPECT_TRUE(verdict.starts_with("0 leere")) << verdict;

    const RunResult result = subset();
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "WARNING:Could not subset the following file: transactions.csv");
    EXPECT_FALSE(fs::exists(result.output_dir / "transactions.csv"));

    const std::string error = audit_error();
    EXPECT_NE(error.find("transactions.csv"), std::string::npos) << error;
    EXPECT_NE(error.find(quote_line), std::string::npos) << error;
}

// One corrupted number next to the real ones of its closing (or of its
// receipt) leaves billions of "missing" numbers. They cannot be listed; the report stops with an error that names
// the column and the range instead of filling the memory.
TEST_F(HostileCsv, AbsurdGapsStopTheReport) {
    struct Case {
        const char* table;
        std::string row;
        const char* column;
    };
    const Case cases[] = {
        {"cashpointclosing.csv", "QM500-004711;2024-03-14T22:47:31+01:00;2147483647" + std::string(13, ';'), "Z_NR"},
        {"transactions.csv", "QM500-004711;2024-03-13T22:41:17+01:00;43;9000000000000000000;1;Beleg" +
                                 std::string(17, ';'), "BON_ID"},
        {"lines.csv", "QM500-004711;2024-03-11T22:47:31+01:00;41;1201;9223372036854775807;;x;T1;Umsatz;Beleg" +
                          std::string(11, ';'), "POS_ZEILE"},
    };
    for (const Case& c : cases) {
        SetUp();
        append(c.table, c.row + "\r\n");
        const std::string error = audit_error();
        EXPECT_NE(error.find("too many to list"), std::string::npos) << c.column << ": " << error;
        EXPECT_NE(error.find(c.column), std::string::npos) << error;
    }
}

// NUL bytes and other control characters inside fields are carried through
// the filter byte for byte.
TEST_F(HostileCsv, ControlBytesSurviveTheFilter) {
    const std::string row = std::string("QM500-004711;2024-03-11T22:47:31+01:00;41;9001;9001;Beleg;T\0sch\x01", 65) +
                            std::string(16, ';') + "\r\n";
    append("transactions.csv", row);
    const RunResult result = subset("41", "41");
    ASSERT_TRUE(result.status) << result.message;
    EXPECT_TRUE(test::read_file(result.output_dir / "transactions.csv").ends_with(row));
}

// A row longer than 16 MiB: the filtered export copies it whole, the audit
// report stops naming the file and the line.
TEST_F(HostileCsv, RowsLongerThanTheReadersHold) {
    const std::string text(std::size_t{17} << 20, 'x');
    const std::string row = "QM500-004711;2024-03-11T22:47:31+01:00;41;9001;9001;Beleg;" + text +
                            std::string(16, ';') + "\r\n";
    const std::string before = test::read_file(table("transactions.csv"));
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    append("transactions.csv", row);
    const RunResult result = subset("41", "41");
    ASSERT_TRUE(result.status) << result.message;
    EXPECT_TRUE(test::read_file(result.output_dir / "transactions.csv").ends_with(row));
    EXPECT_EQ(audit_error(), "fiscal audit stopped: Datensatz länger als 16 MiB in " +
                                 table("transactions.csv").string() + ", Zeile " + std::to_string(line));
}

}  // namespace
}  // namespace kfk::hardening
