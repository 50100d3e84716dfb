/*
 * Checks how content lines of CSV files are counted and how check_csvs() turns the counts into a
 * verdict. A file with at most one content line is regarded as empty, since that line can only be
 * the header. The fixture fills a directory with the complete set of files, and the tests then
 * overwrite or remove single ones.
 */
#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "postprocessing/check_csvs.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

TEST(CountContentLines, CountsWhatHoldsContent) {
    EXPECT_EQ(count_content_lines_in(""), 0u);
    EXPECT_EQ(count_content_lines_in("H\r\n"), 1u);
    // Lines holding only spaces, tabs or a UTF-8 no-break space are blank, which leaves the
    // header.
    EXPECT_EQ(count_content_lines_in("H\r\n\r\n  \t\r\n\xC2\xA0\r\n"), 1u);
    // LF, CR and CRLF each end a line, and the final "c" counts without a line break.
    EXPECT_EQ(count_content_lines_in("H\na\rb\r\nc"), 4u);
    EXPECT_EQ(count_content_lines_in("H\r\n# comment\r\n  # indented counts\r\n"), 2u);
    EXPECT_EQ(count_content_lines_in("H\r\n\"a\r\nb\"\r\n"), 3u);  // a quoted line break makes two lines
}

class CheckCsvsTest : public ::testing::Test {
protected:
    // Each file gets rows + 1 content lines, so one row is the least that is not reported as
    // empty.
    void fill_all(std::size_t rows) {
        for (std::string_view name : DSFINVK_CSV_FILES) {
            std::string content = "HEADER\r\n";
            for (std::size_t i = 0; i < rows; ++i) content += "row\r\n";
            test::write_file(dir / std::string(name), content);
        }
    }
    test::TempDir dir;
};

TEST_F(CheckCsvsTest, VerdictTexts) {
    fill_all(1);
    EXPECT_EQ(check_csvs(dir.path(), false), "0 leere Dateien erstellt. Sieht gut aus!\n");
    // A header followed by a blank line still counts 1, and the file with no content counts 0;
    // both are included in the 2 below.
    test::write_file(dir / "slaves.csv", "HEADER\r\n\r\n");
    test::write_file(dir / "pa.csv", "");
    EXPECT_EQ(check_csvs(dir.path(), false),
              "2 leere Datei(en) (nur mit Kopfzeile) erstellt. Muss nicht bedeuten, dass etwas schief gegangen ist.\n");
    EXPECT_EQ(check_csvs(dir.path(), true),
              "2 leere Datei(en) (nur mit Kopfzeile) erstellt.\nWenn Anzahl zu der vor dem Unterteilen sich stark "
              "unterscheidet, evtl ausgewählten Bereich überprüfen!.\n");
}

TEST_F(CheckCsvsTest, PrintsPairsInAscendingCountStableByFileOrder) {
    fill_all(2);
    // These two drop to one line against three elsewhere. They are written in the opposite order
    // to the expected output, which shows that the time of writing plays no part.
    test::write_file(dir / "slaves.csv", "HEADER\r\n");
    test::write_file(dir / "pa.csv", "HEADER\r\n");
    testing::internal::CaptureStdout();
    check_csvs(dir.path(), false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("[('pa.csv', 1), ('slaves.csv', 1), ('references.csv', 3), ")) << out;
}

TEST_F(CheckCsvsTest, MissingFileIsAnError) {
    fill_all(1);
    std::filesystem::remove(dir / "vat.csv");
    // Exceptions derived from std::system_error, such as std::filesystem::filesystem_error,
    // satisfy this too.
    EXPECT_THROW(check_csvs(dir.path(), false), std::system_error);
}

}  // namespace
}  // namespace kfk
