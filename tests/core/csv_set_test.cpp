#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/csv_set.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

TEST(CsvSet, CreatesAllTablesWithHeaderRowsAndCrLf) {
    test::TempDir dir;
    {
        CsvSet set(dir.path());
        set.write_row(Table::vat, {"K1", "2024-01-01T00:00:00", "7", "1", "19,00", "Regelsatz"});
        set.close();
    }
    std::set<std::string_view> names(DSFINVK_CSV_FILES.begin(), DSFINVK_CSV_FILES.end());
    EXPECT_EQ(names.size(), 20u);
    for (int i = 0; i < TABLE_COUNT; ++i) {
        const auto t = static_cast<Table>(i);
        const std::string content = test::read_file(dir / std::string(file_name(t)));
        const std::string header = std::string(header_row(t)) + "\r\n";
        ASSERT_TRUE(content.starts_with(header)) << file_name(t);
        EXPECT_TRUE(header.starts_with("Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;")) << file_name(t);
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
    CsvSet set(dir.path());
    set.close();
    EXPECT_EQ(test::read_file(dir / "lines.csv"), std::string(header_row(Table::lines)) + "\r\n");
}

TEST(CsvSet, FolderThatCannotHoldFilesIsAnError) {
    test::TempDir dir;
    EXPECT_THROW(CsvSet(dir / "does-not-exist"), std::system_error);
}

// Rows held back are taken back up to the seal, unless kept: rows before the
// hold and after the seal stay, in their order.
TEST(HeldRows, TakesBackWhatWasWrittenUpToTheSealUnlessKept) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "taken back");
        test::TempDir dir;
        {
            CsvSet set(dir.path());
            set.write_row(Table::vat, {"before"});
            {
                HeldRows held(set);
                set.write_row(Table::vat, {"held"});
                set.write_row(Table::lines, {"held"});
                held.seal();
                set.write_row(Table::vat, {"after"});
                if (keep) held.keep();
            }
            set.write_row(Table::vat, {"later"});
            set.close();
        }
        const std::string header = std::string(header_row(Table::vat)) + "\r\n";
        EXPECT_EQ(test::read_file(dir / "vat.csv"),
                  header + (keep ? "before\r\nheld\r\nafter\r\nlater\r\n" : "before\r\nafter\r\nlater\r\n"));
        EXPECT_EQ(test::read_file(dir / "lines.csv"),
                  std::string(header_row(Table::lines)) + "\r\n" + (keep ? "held\r\n" : ""));
    }
}

// While held, a set writes nothing to its files, however much is written;
// once kept, its full tables go out.
TEST(HeldRows, ASetWritesNothingWhileHeld) {
    test::TempDir dir;
    CsvSet set(dir.path());
    const std::string header = std::string(header_row(Table::lines)) + "\r\n";
    const std::string field(1000, 'x');
    HeldRows held(set);
    for (std::size_t written = 0; written < 3 * BlockFile::BLOCK; written += field.size()) set.write_row(Table::lines, {field});
    EXPECT_LE(fs::file_size(dir / "lines.csv"), header.size());
    held.keep();
    EXPECT_GE(fs::file_size(dir / "lines.csv"), 3 * BlockFile::BLOCK);
    set.close();
}

}  // namespace
}  // namespace kfk
