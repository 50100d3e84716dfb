/*
 * Checks that constructing a CsvSet creates or empties the table files and writes their header
 * rows, that write_row() adds a line ending in CR LF, and that a missing folder raises an error.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/csv_set.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

TEST(CsvSet, CreatesAllTablesWithHeaderRowsAndCrLf) {
    test::TempDir dir;
    {
        CsvSet set(dir.path());
        set.write_row(Table::vat, {"K1", "2024-01-01T00:00:00", "7", "1", "19,00", "Regelsatz"});
        set.close();
    }
    // A set drops repeats, so this counts distinct file names.
    std::set<std::string_view> names(DSFINVK_CSV_FILES.begin(), DSFINVK_CSV_FILES.end());
    EXPECT_EQ(names.size(), 20u);
    for (int i = 0; i < TABLE_COUNT; ++i) {
        const auto t = static_cast<Table>(i);
        const std::string content = test::read_file(dir / std::string(file_name(t)));
        const std::string header = std::string(header_row(t)) + "\r\n";
        ASSERT_TRUE(content.starts_with(header)) << file_name(t);
        EXPECT_TRUE(header.starts_with("Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;")) << file_name(t);
        // Only vat received a row; the other files must end right after the header.
        if (t != Table::vat) {
            EXPECT_EQ(content, header);
        }
    }
    EXPECT_EQ(test::read_file(dir / "vat.csv"),
              "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SCHLUESSEL;UST_SATZ;UST_BESCHR\r\n"
              "K1;2024-01-01T00:00:00;7;1;19,00;Regelsatz\r\n");
    EXPECT_EQ(column_count(Table::transactions), 23);
}

TEST(CsvSet, CreatingEmptiesExistingFiles) {
    test::TempDir dir;
    test::write_file(dir / "lines.csv", "old content\r\n");
    // No row is written, so a leftover of the old content could not hide behind new data.
    CsvSet set(dir.path());
    set.close();
    EXPECT_EQ(test::read_file(dir / "lines.csv"), std::string(header_row(Table::lines)) + "\r\n");
}

TEST(CsvSet, FolderThatCannotHoldFilesIsAnError) {
    test::TempDir dir;
    // A missing folder is not created on demand.
    EXPECT_THROW(CsvSet(dir / "does-not-exist"), std::system_error);
}

}  // namespace
}  // namespace kfk
