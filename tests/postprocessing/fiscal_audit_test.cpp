/*
 * Tests the audit report over a set of CSV tables: it compares turnover per closing and tax key
 * between two tables and looks for gaps and duplicates in the numbering. The fixture writes small
 * tables into a temporary folder, runs fiscal_audit on that folder and captures what it prints to
 * stdout. Two tests compare the complete report text, one with planted defects and one without.
 * The others damage or remove one file and check the FiscalAuditError or the output up to that
 * point.
 */
#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "postprocessing/fiscal_audit.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

// Closing 1 written in local summer time, closing 2 likewise, closing 4 with
// a fraction of a second. Z_ERSTELLUNG is the same text in every file of a
// closing, as the conversion writes it.
constexpr std::string_view Z1 = "K1;2023-03-31T23:14:57+02:00;1";
// No constant exists for closing 3, and that gap is what the report must show as [1 2 4] : [3].
constexpr std::string_view Z2 = "K1;2023-04-01T22:00:00+02:00;2";
constexpr std::string_view Z4 = "K1;2023-04-03T22:00:00.250+02:00;4";

class FiscalAuditTest : public ::testing::Test {
protected:
    // Writes a table: its header row and the rows, each filled up with empty
    // fields to the width of the table.
    void write_table(Table table, std::initializer_list<std::string> rows) {
        // Rows are filled by counting semicolons: three fields in a ten-column table get seven
        // more separators. A quoted semicolon would be miscounted, and a row wider than its table
        // would turn the difference negative before the cast to size_t, so rows passed here must
        // avoid both.
        std::string content = std::string(header_row(table)) + "\r\n";
        for (const std::string& row : rows) {
            const auto fields = 1 + std::count(row.begin(), row.end(), ';');
            content += row + std::string(static_cast<std::size_t>(column_count(table) - fields), ';') + "\r\n";
        }
        test::write_file(dir / std::string(file_name(table)), content);
    }

    // The defects are planted on purpose, so changing a row means changing the expected report.
    // For closing 1, key 1 gives 60,00 + 39,99 = 99,99 against 100,00, and key 3 has no
    // counterpart. Key 2 differs by 0,10 on 10.000,00 and is not reported, so the accepted
    // difference is larger for larger amounts. Closing 2 has a zero turnover without counterpart,
    // which is not reported either.
    void write_set() {
        const std::string z1(Z1), z2(Z2), z4(Z4);
        write_table(Table::businesscases, {
                                              z1 + ";Umsatz;Umsatz;;1;100,00;84,03;15,97",
                                              z1 + ";Umsatz;Umsatz;;2;10.000,00;9.345,79;654,21",
                                              z1 + ";Pfand;Pfand;;3;1,50;1,50;0,00",
                                              z2 + ";Umsatz;Umsatz;;1;50,00;42,02;7,98",
                                              z2 + ";Umsatz;Umsatz;;2;0,00;0,00;0,00",
                                              z4 + ";Umsatz;Umsatz;;1;5,00;4,20;0,80",
                                          });
        // Number 4 is left out of both BON_ID and BON_NR in closing 1, and closing 2 uses BON_ID 6
        // twice with different BON_NR. The row of closing 4 is a Bestellung, not a Beleg, so its
        // 5,00 does not count and BON_BRUTTO stays blank in the report. Its BON_ID does not fit 32
        // bits, and its empty BON_NR is accepted.
        write_table(Table::transactions, {
                                             z1 + ";1;1;Beleg",
                                             z1 + ";2;2;Beleg",
                                             z1 + ";3;3;Beleg",
                                             z1 + ";5;5;Beleg",
                                             z2 + ";6;6;Beleg",
                                             z2 + ";6;7;Beleg",
                                             z4 + ";5000000000;;Bestellung",
                                         });
        write_table(Table::transactions_vat, {
                                                 z1 + ";1;1;60,00;50,42;9,58",
                                                 z1 + ";2;1;39,99;33,61;6,38",
                                                 z1 + ";3;2;10.000,10;9.345,89;654,21",
                                                 z2 + ";6;1;50,00;42,02;7,98",
                                                 z4 + ";5000000000;1;5,00;4,20;0,80",
                                             });
        // Closing 2 appears twice to provoke the duplicate Z_NR.
        write_table(Table::cashpointclosing, {z1, z2, z2, z4});
        write_table(Table::lines, {
                                      z1 + ";1;1",
                                      z1 + ";1;2",
                                      z1 + ";2;1",
                                      z1 + ";2;3",
                                      z2 + ";6;1",
                                      z4 + ";5000000000;2",
                                  });
    }

    std::string run_report() {
        testing::internal::CaptureStdout();
        try {
            fiscal_audit(dir.path());
        } catch (...) {
            // googletest allows one stdout capture at a time, so it has to be ended before the
            // exception travels on; otherwise the next capture would abort the test program.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }

    test::TempDir dir;
};

TEST_F(FiscalAuditTest, ReportOnASmallSet) {
    write_set();
    const std::string expected = "reading: " + (dir / "businesscases.csv").string() + "\nTrue\n" +
                                 (dir / "transactions_vat.csv").string() + "\nTrue\n" + R"(The following table contains the found differences:
| Z_ERSTELLUNG                     | Z_NR | UST_SCHLUESSEL | Z_UMS_BRUTTO | BON_BRUTTO |
|:---------------------------------|-----:|:---------------|-------------:|-----------:|
| 2023-03-31 21:14:57+00:00        |    1 | 1              |          100 |      99.99 |
| 2023-03-31 21:14:57+00:00        |    1 | 3              |          1.5 |            |
| 2023-04-03 20:00:00.250000+00:00 |    4 | 1              |            5 |            |

Starting conformity tests of indices.


Following Z_NR(s) are missing:
Segmentnumber: 0; Z_NR: [1 2 4] : [3]

Following Z_NR(s) are duplicated:
Segmentnumber: 0 : [2]

Following BON_ID(s) are missing:
Segmentnumber: 0; Z_NR: 1 : [4]

Following BON_ID(s) are duplicated:
Segmentnumber: 0; Z_NR: 2 : [6, 6]

Following BON_NR(s) are missing:
Segmentnumber: 0; Z_NR: 1 : [4]

Following POS_ZEILE(n) are missing:
2023-03-31 21:14:57+00:00; Z_NR: 1; BON_ID: 2 : [2]
)";
    EXPECT_EQ(run_report(), expected);
}

TEST_F(FiscalAuditTest, MatchingTurnoverAndCleanNumbering) {
    const std::string z1(Z1);
    write_table(Table::businesscases, {z1 + ";Umsatz;Umsatz;;1;100,00;84,03;15,97"});
    write_table(Table::transactions, {z1 + ";1;1;Beleg", z1 + ";2;2;AVBelegabbruch"});
    // 100,0004 against 100,00 must count as equal, giving the line without differences. The second
    // receipt has no tax row at all but still takes part in the numbering.
    write_table(Table::transactions_vat, {z1 + ";1;1;100,0004;84,03;15,97"});
    write_table(Table::cashpointclosing, {z1});
    write_table(Table::lines, {z1 + ";1;1", z1 + ";2;1"});
    const std::string expected = "reading: " + (dir / "businesscases.csv").string() + "\nTrue\n" +
                                 (dir / "transactions_vat.csv").string() + "\nTrue\n" + R"(Looking good for all Z_NR.

Starting conformity tests of indices.


Following Z_NR(s) are missing:

Following Z_NR(s) are duplicated:

Following BON_ID(s) are missing:

Following BON_ID(s) are duplicated:

Following BON_NR(s) are missing:

Following POS_ZEILE(n) are missing:
)";
    EXPECT_EQ(run_report(), expected);
}

TEST_F(FiscalAuditTest, UnreadableValuesStopTheReportNamingFileLineAndValue) {
    struct Case {
        Table table;
        std::string row;
        std::string message_part;
    };
    const std::string z1(Z1);
    // Each row spoils one value and is otherwise readable. 4294967296 is 2 to the power of 32, one
    // past even the unsigned 32-bit range. An empty POS_ZEILE is an error, unlike the empty BON_NR
    // that write_set contains.
    const Case cases[] = {
        {Table::transactions, z1 + ";abc;1;Beleg", "BON_ID is not a 64-bit whole number in "},
        {Table::businesscases, "K1;31.03.2023;1;Umsatz;Umsatz;;1;1,00", "Z_ERSTELLUNG is not an ISO 8601 date-time in "},
        {Table::cashpointclosing, "K1;2023-03-31T23:14:57+02:00;4294967296", "Z_NR is not a 32-bit whole number in "},
        {Table::lines, z1 + ";1;", "POS_ZEILE is not a 64-bit whole number in "},
        {Table::transactions_vat, z1 + ";1;1;zehn", "BON_BRUTTO is not an amount in "},
    };
    for (const Case& c : cases) {
        // Writes all tables afresh, which removes the bad row the previous case appended.
        write_set();
        const fs::path file = dir / std::string(file_name(c.table));
        std::string content = test::read_file(file);
        content += c.row + std::string(static_cast<std::size_t>(column_count(c.table) - 1 -
                                                                std::count(c.row.begin(), c.row.end(), ';')),
                                       ';') +
                   "\r\n";
        test::write_file(file, content);
        // The bad row is the last one, and every line, including that one, ends in one LF, so the
        // number of LFs is its physical line number.
        const auto line = std::count(content.begin(), content.end(), '\n');
        try {
            run_report();
            ADD_FAILURE() << "no error for " << c.row;
        } catch (const FiscalAuditError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message_part + file.string() + ", line " + std::to_string(line) + ": \""),
                      std::string::npos)
                << what;
        }
    }
}

TEST_F(FiscalAuditTest, MissingFileIsReportedAndStops) {
    write_set();
    fs::remove(dir / "transactions_vat.csv");
    // Captures directly instead of calling run_report, which would throw the printed text away
    // together with the exception.
    testing::internal::CaptureStdout();
    EXPECT_THROW(fiscal_audit(dir.path()), FiscalAuditError);
    const std::string out = testing::internal::GetCapturedStdout();
    // The path and False must be the last thing printed, so the report stops at the missing file.
    EXPECT_TRUE(out.ends_with((dir / "transactions_vat.csv").string() + "\nFalse\n")) << out;
}

}  // namespace
}  // namespace kfk
