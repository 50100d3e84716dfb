/*
 * Runs the CSV reader, writer, row copy and raw record scan on small inputs and compares fields,
 * line numbers, warnings and output bytes. Reading rules are stated as tables of text and expected
 * records; the later tests build on them, taking parse_csv_text in one piece as the yardstick for
 * reading in blocks and for copying. The block size is varied down to 1, so that record ends,
 * quotes and multi-byte characters fall across block ends. Whatever captures standard error has to
 * end its capture before the next one starts. The last test covers the parsing of whole numbers
 * and its limits.
 */
#include <gtest/gtest.h>

#include "core/csv_table.hpp"
#include "support/test_isolation.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

using Fields = std::vector<std::string>;

// The header comes back as the first entry like any other record, so expected tables start with
// the column names. Line numbers are dropped here and checked by other tests.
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
    // The capture ends before the first assertion, because a failing ASSERT leaves the test at
    // once and would otherwise keep standard error redirected.
    testing::internal::CaptureStderr();
    const auto records = parse_csv_text("A;B\r\n1;2\r\n\"x\r\ny\";2\r\n1;2;3\r\n4;5\r\n", "t.csv");
    const std::string warning = testing::internal::GetCapturedStderr();
    // Header, 1;2, the row with the quoted line break and 4;5 remain. ASSERT rather than EXPECT,
    // since records[3] is read next.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].fields, (Fields{"4", "5"}));
    EXPECT_EQ(records[3].line_number, 6u);
    // The quoted line break counts, so the long row begins on physical line 5.
    EXPECT_EQ(warning, "WARNING: Skipping line 5 of t.csv: expected 2 fields, found 3\n");
}

TEST(CsvReader, FileErrors) {
    test::TempDir dir;
    const auto ignore_row = [](const CsvRow&) {};
    EXPECT_THROW(read_csv_file(dir / "missing.csv", all_columns, ignore_row), std::runtime_error);
    // One empty line is skipped like any other, which leaves no header; that is an error just as a
    // missing file is.
    test::write_file(dir / "empty.csv", "\r\n");
    EXPECT_THROW(read_csv_file(dir / "empty.csv", all_columns, ignore_row), std::runtime_error);
}

TEST(CsvWriter, QuotesOnlyWhatWouldBreakTheRecord) {
    std::string out;
    // Separator, quote, CR and LF force quotes, and quotes inside are doubled. Backslash, comma
    // and leading zeros do not, and an empty field is written as nothing between two separators.
    append_csv_record(out, {"plain", "a;b", "say \"hi\"", "back\\slash", "cr\rlf\n", "", "1.234,56", "007"});
    EXPECT_EQ(out, "plain;\"a;b\";\"say \"\"hi\"\"\";back\\slash;\"cr\rlf\n\";;1.234,56;007\r\n");
}

TEST(CsvWriter, WritesBackExactlyWhatWasRead) {
    test::TempDir dir;
    // Byte equality can only hold because this text is already in the writer's own form: CR LF
    // ends, full rows, and quotes just where a field needs them. A needlessly quoted field would
    // read the same but come back without its quotes.
    std::string original = "Z_NR;TEXT;AMOUNT\r\n";
    // Enough rows that quoted fields straddle the reader's chunk boundaries.
    for (int i = 0; i < 3000; ++i)
        original +=
            "7;\"Müller; Söhne\";1.234,56\r\n007;\"\"\"quoted\"\"\";\r\n8;\"two\r\nlines\";NA\r\n";
    test::write_file(dir / "in.csv", original);
    BlockFile writer(dir / "out;ä x.csv");
    read_csv_file(
        dir / "in.csv",
        [&](const CsvHeader& header) {
            // The header callback both writes the header and chooses the columns. It has to choose
            // all of them, as the row callback writes just the fields it is given.
            write_csv_record(writer, header);
            return all_columns(header);
        },
        [&](const CsvRow& row) { write_csv_record(writer, row.fields); });
    // Closed before reading back, so that the comparison sees the finished file.
    writer.close();
    EXPECT_EQ(test::read_file(dir / "out;ä x.csv"), original);
}

// The copy passes most lines on as they were read, unsplit. Whatever it
// writes must be what writing all fields of the kept rows gives, and the
// fields it shows `keep` must be the fields read, wherever the reader's
// blocks happen to end.
struct CopyOutcome {
    std::string written;
    std::vector<Fields> shown;  // the chosen fields of every row, kept or not
    std::string warnings;
};

bool kept(std::size_t line_number, bool odd_lines_only) { return !odd_lines_only || line_number % 2 == 1; }

CopyOutcome copy_rows(const std::filesystem::path& source, const std::filesystem::path& target, bool odd_lines_only,
                      std::size_t block_size) {
    CopyOutcome outcome;
    BlockFile writer(target);
    test::CapturedStream warnings(test::CapturedStream::STDERR);
    // Columns are chosen out of order and with a gap: the row 1;2;3 is shown as {3, 1}, yet all
    // three fields must be written. This tells the choice for the callback apart from what reaches
    // the target.
    copy_csv_rows(
        source, writer, [](const CsvHeader&) { return std::vector<std::size_t>{2, 0}; },
        [&](const CsvRow& row) {
            // Recorded before the decision and as strings of its own, so dropped rows are compared
            // too and nothing depends on the row after the callback returns.
            outcome.shown.emplace_back(row.fields.begin(), row.fields.end());
            return kept(row.line_number, odd_lines_only);
        },
        block_size);
    outcome.warnings = warnings.take();
    writer.close();
    outcome.written = test::read_file(target);
    return outcome;
}

// What the copy must give, from the records read in one piece.
CopyOutcome expected_copy(std::string_view text, const std::string& source_name, bool odd_lines_only) {
    CopyOutcome outcome;
    // The last input of the table below cannot be read: the capture must end
    // when parse_csv_text throws, or it holds standard error for every later test.
    test::CapturedStream warnings(test::CapturedStream::STDERR);
    const auto records = parse_csv_text(text, source_name);
    outcome.warnings = warnings.take();
    // The header is written whatever its line number; the odd-lines rule applies to the rows after
    // it.
    append_csv_record(outcome.written, records.front().fields);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const Fields& fields = records[i].fields;
        outcome.shown.push_back({fields[2], fields[0]});
        if (kept(records[i].line_number, odd_lines_only)) append_csv_record(outcome.written, fields);
    }
    return outcome;
}

TEST(CsvCopy, WritesWhatWritingTheFieldsOfTheKeptRowsGives) {
    const std::string long_field(300, 'x');
    // Each input mixes cases where passing a line on unchanged would be wrong with plain rows
    // around them: other line ends, empty lines, short rows, needless quotes, rows with four
    // fields. The order matters in one place, as the last input leaves its quote open.
    const std::string inputs[] = {
        "A;B;C\r\n1;2;3\r\n4;5;6\r\n7;8;9\r\n10;11;12\r\n",
        "A;B;C\n1;2;3\n4;5;6\n7;8;9\n",
        "A;B;C\r1;2;3\r4;5;6\r7;8;9\r",
        "A;B;C\r\n1;2;3\r\r\n4;5\n\r\n\n6\r\n7;8;9\r\n;;\r\n;\r\n10;11;12",
        "A;B;C\r\n\"x;y\";\"say \"\"hi\"\"\";\"l1\r\nl2\"\r\n1;\"ab\"cd;e\"f\r\n\"\"\r\n2;3;4\r\n\"5\"\r\n",
        "A;B;C\r\n1;2;3;4\r\n5;6;7\r\n\"a\";b;c;d\r\n8;9;10\r\n11;;;\r\n12;13;14\r\n",
        "\r\n\nA;B;C\r\n" + long_field + ";Müller;€\r\n1;2;" + long_field + "\r\n3;4;5\r",
        "A;B;C\r\n1;2;3\r\n4;5;6\r\n7;8;\"9\r\n",
    };
    // At 1 the two bytes of a CR LF, a doubled quote or an umlaut arrive in different blocks; the
    // larger sizes move the block ends to other places in the same text.
    const std::size_t block_sizes[] = {1, 2, 3, 5, 7, 16, 64, CSV_READ_BLOCK};
    test::TempDir dir;
    const auto source = dir / "in.csv";
    for (std::size_t n = 0; n < std::size(inputs); ++n) {
        test::write_file(source, inputs[n]);
        bool readable = true;
        // A trial run whose result is dropped: it only finds out whether the input can be read at
        // all.
        try {
            (void)expected_copy(inputs[n], source.string(), false);
        } catch (const std::runtime_error&) {
            readable = false;  // the last input ends inside a quoted field
        }
        for (const std::size_t block : block_sizes) {
            const std::string where = "input " + std::to_string(n) + ", block " + std::to_string(block);
            // An open quote must be an error at every block size, in the copy as well as in the
            // parser. There is no expected output to compare, so the rest of the loop is passed
            // over.
            if (!readable) {
                BlockFile writer(dir / "out.csv");
                EXPECT_THROW(copy_csv_rows(
                                 source, writer, all_columns, [](const CsvRow&) { return true; }, block),
                             std::runtime_error)
                    << where;
                EXPECT_THROW((void)parse_csv_text(inputs[n], "t", block), std::runtime_error) << where;
                continue;
            }
            // Keeps the warnings about long rows out of the test output. Their text is compared
            // further down, through the copy.
            testing::internal::CaptureStderr();
            const auto in_blocks = parse_csv_text(inputs[n], "t", block);
            const auto in_one_piece = parse_csv_text(inputs[n], "t");
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(in_blocks.size(), in_one_piece.size()) << where;
            for (std::size_t i = 0; i < in_blocks.size(); ++i) {
                EXPECT_EQ(in_blocks[i].fields, in_one_piece[i].fields) << where << ", record " << i;
                EXPECT_EQ(in_blocks[i].line_number, in_one_piece[i].line_number) << where << ", record " << i;
            }
            // With all lines kept, neighbouring rows can go out together; with odd lines only,
            // dropped rows lie between them and must leave no bytes behind.
            for (const bool odd_lines_only : {false, true}) {
                // The source path is passed as the name because the warnings contain it, and they
                // are compared as whole texts.
                const CopyOutcome expected = expected_copy(inputs[n], source.string(), odd_lines_only);
                const CopyOutcome copied = copy_rows(source, dir / "out.csv", odd_lines_only, block);
                const std::string what = where + (odd_lines_only ? ", odd lines" : ", all lines");
                EXPECT_EQ(copied.written, expected.written) << what;
                EXPECT_EQ(copied.shown, expected.shown) << what;
                EXPECT_EQ(copied.warnings, expected.warnings) << what;
            }
        }
    }
}

// The record scan of the validation: every record as found, in the notation
// a set declares, at every block size (records across block ends).
TEST(CsvScan, HandsOnEveryRecordAsFound) {
    struct Seen {
        Fields fields;
        std::size_t line;
        CsvLineEnd end;
        bool open_quote;
        bool empty;
        bool operator==(const Seen&) const = default;
    };
    struct Case {
        const char* name;
        std::string_view text;
        CsvDialect dialect;
        std::vector<Seen> expected;
    };
    // With this notation semicolon and double quote are ordinary text, so ;"z is a single field.
    const CsvDialect tab_and_apostrophe{'\t', '\''};
    // Unlike parse_csv_text, the scan neither fills up, skips nor throws: an empty line arrives
    // with no fields and its flag set, and an open quote swallows the rest of the input, line
    // breaks included, into one last field.
    const Case cases[] = {
        {"line ends told apart", "A;B\r\n1;2\n3;4\r5;6", {},
         {{{"A", "B"}, 1, CsvLineEnd::crlf, false, false},
          {{"1", "2"}, 2, CsvLineEnd::lf, false, false},
          {{"3", "4"}, 3, CsvLineEnd::cr, false, false},
          {{"5", "6"}, 4, CsvLineEnd::end_of_input, false, false}}},
        {"too many and too few fields kept, empty line handed on", "A;B\r\n1;2;3\r\n\r\n1\r\n", {},
         {{{"A", "B"}, 1, CsvLineEnd::crlf, false, false},
          {{"1", "2", "3"}, 2, CsvLineEnd::crlf, false, false},
          {{}, 3, CsvLineEnd::crlf, false, true},
          {{"1"}, 4, CsvLineEnd::crlf, false, false}}},
        {"quote left open at the end", "A;B\r\n\"x;1\r\n2;3\r\n", {},
         {{{"A", "B"}, 1, CsvLineEnd::crlf, false, false},
          {{"x;1\r\n2;3\r\n"}, 2, CsvLineEnd::end_of_input, true, false}}},
        {"declared separator and encapsulator", "A\tB\r\n'x\ty'\t;\"z\r\n", tab_and_apostrophe,
         {{{"A", "B"}, 1, CsvLineEnd::crlf, false, false},
          {{"x\ty", ";\"z"}, 2, CsvLineEnd::crlf, false, false}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        test::write_file(dir / "t.csv", c.text);
        for (const std::size_t block : {std::size_t{1}, std::size_t{3}, CSV_READ_BLOCK}) {
            std::vector<Seen> seen;
            scan_csv_records(dir / "t.csv", c.dialect, [&](const CsvRawRecord& r) {
                seen.push_back({Fields(r.fields.begin(), r.fields.end()), r.line_number, r.line_end, r.open_quote,
                                r.empty_line});
            }, block);
            // A readable form of the records for the failure message, such as 2:[1][2] followed by
            // the number of the line end; Seen has no printer of its own.
            std::string shown;
            for (const Seen& r : seen) {
                shown += std::to_string(r.line) + ":";
                for (const std::string& f : r.fields) shown += "[" + f + "]";
                shown += std::to_string(static_cast<int>(r.end)) + (r.open_quote ? "open" : "") + (r.empty ? "empty" : "") + "\n";
            }
            EXPECT_TRUE(seen == c.expected) << c.name << ", block " << block << "\n" << shown;
        }
    }
}

TEST(WholeNumber, AcceptsBlanksAndSignOnly) {
    struct Case {
        std::string_view text;
        bool ok;
        std::int64_t value;
    };
    // Blanks are allowed around the number but not inside it, and a single sign needs a digit
    // after it. The last two cases are the largest 64-bit value and one more, which is refused
    // rather than wrapped.
    const Case cases[] = {{"17", true, 17},   {" -3 ", true, -3},   {"+5", true, 5},   {"007", true, 7},
                          {"", false, 0},     {"5.0", false, 0},    {"1e3", false, 0}, {"+", false, 0},
                          {"+-1", false, 0},  {"abc", false, 0},    {"1 2", false, 0},
                          {"9223372036854775807", true, INT64_MAX}, {"9223372036854775808", false, 0}};
    for (const Case& c : cases) {
        std::int64_t n = 0;
        EXPECT_EQ(parse_whole_number(c.text, n), c.ok) << c.text;
        // The number is compared on success only; what a refused text leaves in n is not laid down
        // here.
        if (c.ok) {
            EXPECT_EQ(n, c.value) << c.text;
        }
    }
    // The type of the result sets the range: 2147483647 just fits 32 bits, and the next number is
    // refused although 64 bits would hold it.
    std::int32_t small = 0;
    EXPECT_TRUE(parse_whole_number("2147483647", small));
    EXPECT_FALSE(parse_whole_number("2147483648", small));
}

}  // namespace
}  // namespace kfk
