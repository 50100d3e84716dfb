// Records longer than the readers hold (16 MiB): the filtered export copies
// them whole, as writing their fields would; the readers that need every
// field refuse them, naming the file and the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/csv_table.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::string>;

// A single field of this text already exceeds the record limit. It is built once and shared by
// reference, as each copy costs 16 MiB.
const std::string& big() {
    static const std::string text(CSV_RECORD_LIMIT + 10, 'x');
    return text;
}

struct Row {
    std::string raw;  // as it stands in the file, line end included
    Fields fields;    // as the reader reads it, filled up to the header's width
};

TEST(CsvLongRecords, TheCopyWritesThemWholeAsWritingTheirFieldsGives) {
    // Short rows stand between and after the long ones, so a long record must leave the reader
    // exactly at the next row. The long ones vary in quoting and in their end: CRLF, LF, a lone CR
    // or the end of the file. Text after a closing quote is kept literally, and a missing REST
    // reads as empty.
    const std::vector<Row> rows = {
        {"41;a;b\r\n", {"41", "a", "b"}},
        {"41;" + big() + ";z\r\n", {"41", big(), "z"}},
        {"41;\"" + big() + ";\"\"\r\nx\";c\n", {"41", big() + ";\"\r\nx", "c"}},
        {"99;" + big() + ";dropped\r\n", {"99", big(), "dropped"}},
        {"41;\"ab\"" + big() + "\"\r", {"41", "ab" + big() + "\"", ""}},
        {"41;c;d\r\n", {"41", "c", "d"}},
        {"41;" + big(), {"41", big(), ""}},
    };
    const test::TempDir dir;
    std::string text = "NR;TEXT;REST\r\n";
    std::string expected = text;
    std::vector<Fields> shown_expected;
    for (const Row& row : rows) {
        text += row.raw;
        shown_expected.push_back({row.fields[2], row.fields[0]});
        // The expected bytes come from the parsed fields, not from raw, so differing line ends and
        // quoting must come out as append_csv_record writes them.
        if (row.fields[0] == "41") append_csv_record(expected, row.fields);
    }
    test::write_file(dir / "in.csv", text);
    std::vector<Fields> shown;
    {
        BlockFile writer(dir / "out.csv");
        copy_csv_rows(
            dir / "in.csv", writer, [](const CsvHeader&) { return std::vector<std::size_t>{2, 0}; },
            [&](const CsvRow& row) {
                shown.emplace_back(row.fields.begin(), row.fields.end());
                // The selection {2, 0} puts REST first and NR second, so index 1 is NR. The 99 row
                // is still shown to the callback but not copied.
                return row.fields[1] == "41";
            });
        writer.close();
    }
    const std::string written = test::read_file(dir / "out.csv");
    EXPECT_EQ(written.size(), expected.size());
    // Compared as a plain condition, so that a mismatch does not print many megabytes of text.
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(shown, shown_expected);
}

TEST(CsvLongRecords, ReadersThatKeepEveryFieldRefuseThemByLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // after the file name
    };
    // The loop runs one past the limit, giving 65537 named columns. At two bytes each the row
    // stays far below 16 MiB, so only the column count can refuse it.
    std::string wide_header;
    for (std::size_t i = 0; i <= CSV_HEADER_COLUMNS_LIMIT; ++i) wide_header += "C;";
    const Case cases[] = {
        {"long data row", "A;B\r\n1;2\r\n3;" + big() + "\r\n", ", Zeile 3"},
        {"after a quoted field over lines", "A;B\r\n\"1\r\n2\";3\r\n" + big() + "\r\n", ", Zeile 4"},
        {"long header row", big() + "\r\n1\r\n", ", Zeile 1"},
    };
    const test::TempDir dir;
    const fs::path file = dir / "t.csv";
    const auto message_of = [](auto read) -> std::string {
        try {
            read();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        // Returned when nothing was thrown, so a reader that accepts the file fails the
        // comparison.
        return "no error";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(file, c.text);
        const std::string expected = "Datensatz länger als 16 MiB in " + file.string() + c.error;
        EXPECT_EQ(message_of([&] { read_csv_file(file, all_columns, [](const CsvRow&) {}); }), expected);
        EXPECT_EQ(message_of([&] { scan_csv_records(file, CsvDialect{}, [](const CsvRawRecord&) {}); }), expected);
    }
    test::write_file(file, wide_header + "\r\n1\r\n");
    EXPECT_EQ(message_of([&] { read_csv_file(file, all_columns, [](const CsvRow&) {}); }),
              "Kopfzeile mit mehr als 65536 Spalten in " + file.string());
}

}  // namespace
}  // namespace kfk
