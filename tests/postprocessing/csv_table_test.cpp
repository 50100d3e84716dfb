/*
 * Exercises the reading and writing of semicolon-separated records and the parsing of whole
 * numbers. Reader rules run on text in memory and compare only the fields. The file tests write an
 * input into a temporary folder, pass the header and each row through callbacks into a writer, and
 * compare the output once that writer is closed. Together they hold reader and writer to one
 * agreement: rows already in written form come back byte for byte, and other rows come back in
 * that form.
 */
#include <gtest/gtest.h>

#include "postprocessing/csv_table.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

using Fields = std::vector<std::string>;

// Drops the line numbers, so the cases below compare texts alone. The header row is part of the
// result, as its first entry.
std::vector<Fields> fields_of(std::string_view text) {
    std::vector<Fields> out;
    for (const CsvRecord& r : parse_csv_text(text)) out.push_back(r.fields);
    return out;
}

TEST(CsvReader, ReadingRules) {
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<Fields> expected;
    };
    // The first row that is not empty sets the field count for the rows after it: under "A;B;C"
    // the row "1" becomes {"1", "", ""}. A quote opens a quoted field only at the start of the
    // field.
    const Case cases[] = {
        {"plain CR LF rows", "A;B\r\n1;2\r\n", {{"A", "B"}, {"1", "2"}}},
        {"last row without record end", "A;B\r\n1;2", {{"A", "B"}, {"1", "2"}}},
        {"LF and lone CR end records too", "A;B\n1;2\r3;4\n", {{"A", "B"}, {"1", "2"}, {"3", "4"}}},
        {"quoted separator", "A;B\r\n\"x;y\";2\r\n", {{"A", "B"}, {"x;y", "2"}}},
        {"doubled quotes", "A;B\r\n\"say \"\"hi\"\"\";2\r\n", {{"A", "B"}, {"say \"hi\"", "2"}}},
        {"text after the closing quote", "A;B\r\n\"ab\"cd;2\r\n", {{"A", "B"}, {"abcd", "2"}}},
        {"quote inside an unquoted field is text", "A;B\r\nab\"c;2\r\n", {{"A", "B"}, {"ab\"c", "2"}}},
        {"line breaks inside quotes", "A;B\r\n\"l1\r\nl2\nl3\";2\r\n", {{"A", "B"}, {"l1\r\nl2\nl3", "2"}}},
        {"empty lines skipped", "\r\nA;B\r\n\r\n\n1;2\r\n\r\n", {{"A", "B"}, {"1", "2"}}},
        {"too few fields filled up", "A;B;C\r\n1\r\n1;2\r\n", {{"A", "B", "C"}, {"1", "", ""}, {"1", "2", ""}}},
        {"empty quoted field is no empty line", "A\r\n\"\"\r\n", {{"A"}, {""}}},
        {"fields kept as written", "A;B;C\r\n007; 1.234,56 ;NA\r\n", {{"A", "B", "C"}, {"007", " 1.234,56 ", "NA"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(fields_of(c.text), c.expected) << c.name;
}

TEST(CsvReader, LineWithTooManyFieldsIsLeftOutWithWarning) {
    testing::internal::CaptureStderr();
    // Physical lines run: 1 header, 2 "1;2", 3 and 4 the record with the quoted break, 5 "1;2;3",
    // 6 "4;5". The row left out therefore still counts towards the line number of the row after
    // it.
    const auto records = parse_csv_text("A;B\r\n1;2\r\n\"x\r\ny\";2\r\n1;2;3\r\n4;5\r\n", "t.csv");
    const std::string warning = testing::internal::GetCapturedStderr();
    // The header, two good rows and the row after the skipped one.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].fields, (Fields{"4", "5"}));
    EXPECT_EQ(records[3].line_number, 6u);
    // The quoted line break counts, so the long row begins on physical line 5.
    EXPECT_EQ(warning, "WARNING: Skipping line 5 of t.csv: expected 2 fields, found 3\n");
}

TEST(CsvReader, FileErrors) {
    test::TempDir dir;
    const auto ignore_header = [](const std::vector<std::string>&) {};
    const auto ignore_row = [](const CsvRecord&) {};
    EXPECT_THROW(read_csv_file(dir / "missing.csv", ignore_header, ignore_row), std::runtime_error);
    // A lone line end is an empty line and is skipped, so no header is found and the read must
    // throw, just as for a missing file.
    test::write_file(dir / "empty.csv", "\r\n");
    EXPECT_THROW(read_csv_file(dir / "empty.csv", ignore_header, ignore_row), std::runtime_error);
}

TEST(CsvWriter, QuotesOnlyWhatWouldBreakTheRecord) {
    std::string out;
    // Separator, quote, CR and LF call for quotes. Backslash, comma and an empty field do not, and
    // numbers keep their leading zeros and grouping.
    append_csv_record(out, {"plain", "a;b", "say \"hi\"", "back\\slash", "cr\rlf\n", "", "1.234,56", "007"});
    EXPECT_EQ(out, "plain;\"a;b\";\"say \"\"hi\"\"\";back\\slash;\"cr\rlf\n\";;1.234,56;007\r\n");
}

TEST(CsvWriter, WritesBackExactlyWhatWasRead) {
    test::TempDir dir;
    // This text must already be in written form, with CR LF ends, three fields a row and quotes
    // only where needed, or the comparison at the end could not hold.
    std::string original = "Z_NR;TEXT;AMOUNT\r\n";
    // Enough rows that quoted fields straddle the reader's chunk boundaries.
    for (int i = 0; i < 3000; ++i)
        original +=
            "7;\"M\xC3\xBCller; S\xC3\xB6hne\";1.234,56\r\n007;\"\"\"quoted\"\"\";\r\n8;\"two\r\nlines\";NA\r\n";
    test::write_file(dir / "in.csv", original);
    CsvFileWriter writer;
    open_csv_writer(writer, dir / "out;\xC3\xA4 x.csv");
    read_csv_file(
        dir / "in.csv", [&](const std::vector<std::string>& header) { write_csv_record(writer, header); },
        [&](const CsvRecord& row) { write_csv_record(writer, row.fields); });
    close_csv_writer(writer);
    EXPECT_EQ(test::read_file(dir / "out;\xC3\xA4 x.csv"), original);
}

// Plain lines are passed on as read; the result must be the bytes that
// writing their fields gives, also for lines that are not in written form.
TEST(CsvWriter, RecordsWrittenAsReadEqualTheirFieldsWritten) {
    test::TempDir dir;
    std::string input = "Z_NR;TEXT;AMOUNT\r\n";
    for (int i = 0; i < 4000; ++i)  // beyond several read chunks
        input += "7;M\xC3\xBCller;1.234,56\r\n" "8;short\r\n" "9;lf only;x\n" "10;lone\rcr;y\r\n"
                 "11;\"quoted\";z\r\n" ";;\r\n" "\r\n" "12;a\"b;c\r\n";
    // The last record has no line end, so passing its bytes on unchanged would lose the CR LF that
    // writing its fields adds.
    input += "13;no line end;z";
    test::write_file(dir / "in.csv", input);
    // Both runs differ only in the overload of write_csv_record() that gets the rows. The header
    // is written from its fields in either case.
    auto filter = [&](const char* name, bool by_record) {
        CsvFileWriter writer;
        open_csv_writer(writer, dir / name);
        read_csv_file(
            dir / "in.csv", [&](const std::vector<std::string>& header) { write_csv_record(writer, header); },
            [&](const CsvRecord& row) {
                if (by_record) write_csv_record(writer, row);
                else write_csv_record(writer, row.fields);
            });
        close_csv_writer(writer);
        return test::read_file(dir / name);
    };
    const std::string by_fields = filter("fields.csv", false);
    EXPECT_EQ(filter("records.csv", true), by_fields);
    // Equality alone would also hold if both ways were wrong alike, so two results are pinned: the
    // short row gains its empty third field, and LF becomes CR LF.
    EXPECT_NE(by_fields.find("8;short;\r\n"), std::string::npos);
    EXPECT_NE(by_fields.find("9;lf only;x\r\n"), std::string::npos);
}

TEST(WholeNumber, AcceptsBlanksAndSignOnly) {
    struct Case {
        std::string_view text;
        bool ok;
        std::int64_t value;
    };
    // Blanks may stand around the number but not inside it, and one sign at most. The last two
    // cases are the largest 64-bit value and that value plus one, which must fail rather than
    // wrap.
    const Case cases[] = {{"17", true, 17},   {" -3 ", true, -3},   {"+5", true, 5},   {"007", true, 7},
                          {"", false, 0},     {"5.0", false, 0},    {"1e3", false, 0}, {"+", false, 0},
                          {"+-1", false, 0},  {"abc", false, 0},    {"1 2", false, 0},
                          {"9223372036854775807", true, INT64_MAX}, {"9223372036854775808", false, 0}};
    for (const Case& c : cases) {
        std::int64_t n = 0;
        EXPECT_EQ(parse_whole_number(c.text, n), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.value) << c.text;
        }
    }
    // The range follows the type of the output argument: 2147483648 fits 64 bits but not 32.
    std::int32_t small = 0;
    EXPECT_TRUE(parse_whole_number("2147483647", small));
    EXPECT_FALSE(parse_whole_number("2147483648", small));
}

}  // namespace
}  // namespace kfk
