// The validation reads tables with its own record scanner. Its findings must
// stay those of the shared CSV block reader, so every case is read by both,
// with blocks small enough to split records, CR LF pairs, quotes and
// multi-byte characters at every position, and the records compared.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/csv_table.hpp"
#include "support/test_support.hpp"
#include "validation/record_scanner.hpp"
#include "validation/value_checks.hpp"

namespace kfk::validation {
namespace {

// Compares two readers of the same table by turning the output of each into a list of these
// records. A case's text is written to a temporary file, the shared reader's list is taken once as
// the expected one, and the scanner's list must equal it for every block size asked for; no case
// spells out its expected records. The fields are copied into strings, so a list stays valid after
// its reader has moved on. The test of reading in parts works without the shared reader and
// measures the scanner against its own reading of the whole table.
struct Seen {
    std::vector<std::string> fields{};
    std::vector<bool> ascii{};
    std::size_t field_count = 0;
    bool too_long = false;
    std::size_t line_number = 0;
    CsvLineEnd line_end = CsvLineEnd::crlf;
    bool open_quote = false;
    bool empty_line = false;
    bool operator==(const Seen&) const = default;
};

// Makes a list readable in a failure message. A field not marked as ASCII gets an asterisk, so "ä"
// shows as [ä]*. It indexes ascii by the position in fields, so each record needs a flag for every
// field it keeps.
std::string describe(const std::vector<Seen>& records) {
    std::string text;
    for (const Seen& r : records) {
        text += std::to_string(r.line_number) + " end " + std::to_string(static_cast<int>(r.line_end)) +
                (r.open_quote ? " open" : "") + (r.empty_line ? " empty" : "") + (r.too_long ? " long" : "") + " " +
                std::to_string(r.field_count) + ":";
        for (std::size_t i = 0; i < r.fields.size(); ++i)
            text += " [" + r.fields[i] + (r.ascii[i] ? "]" : "]*");
        text += '\n';
    }
    return text;
}

// By default, both readers keep every field of every record up to 16 MiB.
struct Bounds {
    std::size_t record_limit = TABLE_RECORD_LIMIT;
    std::size_t kept_fields = SIZE_MAX;
};

// The shared reader; ASCII as is_ascii() sees each field.
std::vector<Seen> read_by_shared_reader(const std::filesystem::path& file, const CsvDialect& dialect,
                                        Bounds bounds = {}) {
    std::vector<Seen> records;
    const auto take = [&](const CsvRawRecord& raw) {
        Seen& seen = records.emplace_back(Seen{.field_count = raw.field_count,
                                               .too_long = raw.too_long,
                                               .line_number = raw.line_number,
                                               .line_end = raw.line_end,
                                               .open_quote = raw.open_quote,
                                               .empty_line = raw.empty_line});
        for (const std::string_view field : raw.fields) {
            seen.fields.emplace_back(field);
            // Worked out here from the field's bytes, while the scanner delivers flags of its own;
            // comparing the lists therefore checks those flags as well.
            seen.ascii.push_back(is_ascii(field));
        }
    };
    // With the default record limit the shared reader runs on its own defaults and
    // bounds.kept_fields is not passed. A case that limits the kept fields must therefore set
    // another record_limit too, as the test with 8 bytes does.
    if (bounds.record_limit == TABLE_RECORD_LIMIT) scan_csv_records(file, dialect, take);
    else scan_csv_records(file, dialect, take, 5, bounds.record_limit, bounds.kept_fields);
    return records;
}

std::vector<Seen> read_by_scanner(const std::filesystem::path& file, const CsvDialect& dialect,
                                  std::size_t block_size, Bounds bounds = {}) {
    std::vector<Seen> records;
    RecordScanner scanner(file, dialect, block_size, bounds.record_limit, bounds.kept_fields);
    // next() gives a null pointer after the last record, which ends the loop; an empty file thus
    // yields an empty list.
    while (const TableRecord* record = scanner.next()) {
        Seen& seen = records.emplace_back(Seen{.field_count = record->field_count,
                                               .too_long = record->too_long,
                                               .line_number = record->line_number,
                                               .line_end = record->line_end,
                                               .open_quote = record->open_quote,
                                               .empty_line = record->empty_line});
        seen.fields.assign(record->fields.begin(), record->fields.end());
        seen.ascii.assign(record->ascii.begin(), record->ascii.end());
    }
    return records;
}

// A failed ASSERT leaves only this function: the remaining block sizes of this text are skipped,
// but the caller goes on with its next case.
void expect_same_records(std::string_view name, std::string_view text, const CsvDialect& dialect,
                         const std::vector<std::size_t>& block_sizes, Bounds bounds = {}) {
    const test::TempDir dir;
    const auto file = dir / "table.csv";
    test::write_file(file, text);
    const std::vector<Seen> expected = read_by_shared_reader(file, dialect, bounds);
    for (const std::size_t block_size : block_sizes) {
        const std::vector<Seen> found = read_by_scanner(file, dialect, block_size, bounds);
        // The texts are compared first because their difference can be read. The comparison of the
        // records after it is the exact one: in the text, a field holding "] [" looks like two
        // fields.
        ASSERT_EQ(describe(found), describe(expected)) << name << ", blocks of " << block_size;
        ASSERT_EQ(found, expected) << name << ", blocks of " << block_size;
    }
}

std::vector<std::size_t> every_block_size_up_to(std::size_t largest) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= largest; ++size) sizes.push_back(size);
    // 127 to 129 lie around two 64-byte chunks, and 1 MiB takes any text of these tests in a
    // single block. With a largest size of 40 the list has 45 entries.
    for (const std::size_t size : {127u, 128u, 129u, 4096u, 1u << 20}) sizes.push_back(size);
    return sizes;
}

TEST(RecordScanner, ReadsEveryRecordAsTheSharedReaderDoes) {
    const std::string long_field(150, 'x');
    struct Case {
        const char* name;
        std::string text;
    };
    // The text with NUL bytes is built with its length, 12, since a plain literal would end at the
    // first NUL; the number must follow any change to it. The byte order mark stands in a literal
    // of its own because the A after it would otherwise be read as a further hex digit.
    const Case cases[] = {
        {"CR LF rows", "A;B;C\r\n1;2;3\r\n4;;6\r\n"},
        {"LF and CR rows", "A;B\n1;2\r3;4\r\n5;6\n"},
        {"no line end at the end", "A;B\r\n1;2"},
        {"separator at the end", "A;B\r\n1;\r\n;\r\n;"},
        {"empty lines", "\r\nA;B\r\n\r\n\n\r1;2\r\n\r\n"},
        {"empty file", ""},
        {"only a line end", "\r\n"},
        {"quoted fields", "A;B\r\n\"x;y\";\"say \"\"hi\"\"\"\r\n\"\";\"\"\"\"\r\n"},
        {"line ends inside quotes", "A;B\r\n\"one\r\ntwo\";\"three\nfour\rfive\"\r\n6;7\r\n"},
        {"text after the closing quote", "A;B\r\n\"ab\"cd;\"x\"\"\r\n"},
        {"quote inside a field", "A;B\r\nab\"cd;e\"\r\n"},
        {"open quote at the end", "A;B\r\n1;\"never closed\r\n2;3\r\n"},
        {"open quote on the last byte", "A;B\r\n1;\""},
        {"multi-byte characters", "Name;Preis\r\nKäse;1,99 €\r\n😀;Größe\r\n"},
        {"invalid bytes", "A;B\r\nM\xFCller;\xC3\r\n\xE2\x82;ok\r\n"},
        {"byte order mark", "\xEF\xBB\xBF" "A;B\r\n1;2\r\n"},
        {"non-ASCII around a long field", "A;B\r\nä" + long_field + "ö;" + long_field + "\r\n" + long_field +
                                              ";ü\r\n"},
        {"a record longer than a block", "A;B\r\n" + long_field + ";" + long_field + "\r\n1;2\r\n"},
        {"NUL bytes", std::string("A;B\r\n\0x;y\0\r\n", 12)},
    };
    for (const Case& c : cases) expect_same_records(c.name, c.text, CsvDialect{}, every_block_size_up_to(40));
}

// With a limit of 8 bytes and two fields kept: a longer record comes as too
// long with no fields, wherever its end falls; its line ends inside quotes
// still count; the fields after the second are counted only.
TEST(RecordScanner, PassesOverLongRecordsAndCountsFieldsAsTheSharedReaderDoes) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The texts lie close to both bounds: 12345678 has 8 bytes before its line end and 123456789
    // has 9, while "1234567" has 7 inside its quotes and 9 with them. The row of seven separators
    // is short enough to be read but has 8 fields, of which two are kept.
    const Case cases[] = {
        {"records around the limit", "12345678\r\n123456789\r\nab\r\n"},
        {"a long record at the end without line end", "A;B\r\n123456789"},
        {"long quoted field with line ends", "\"1\r\n2\n3\r4\"\"5\";6\r\nA;B\r\n"},
        {"long record with an open quote", "A\r\n\"123456789\r\n"},
        {"closing quote on the last byte", "A\r\n\"1234567\""},
        {"long record ended by a bare CR", "A\r\n123456789\r1;2\n"},
        {"many fields", "A;B;C;D\r\n;;;;;;;\r\n\"\";\"\";\"\"\r\n"},
        {"an empty line after a long one", "123456789\r\n\r\n\n"},
    };
    const Bounds bounds{.record_limit = 8, .kept_fields = 2};
    for (const Case& c : cases) expect_same_records(c.name, c.text, CsvDialect{}, every_block_size_up_to(12), bounds);
}

TEST(RecordScanner, FollowsOtherNotations) {
    expect_same_records("comma and apostrophe", "A,B\n'x,y','it''s'\n1,2\n", CsvDialect{',', '\''},
                        every_block_size_up_to(20));
    // An encapsulator of '\0' stands for none. The NUL at the start of the second field tests
    // that: taken as a real encapsulator, it would open a quote and swallow the line end. The
    // double quotes around x are plain text here.
    expect_same_records("tab without encapsulator", std::string("A\tB\r\n\"x\"\t\0y\r\n", 13),
                        CsvDialect{'\t', '\0'}, every_block_size_up_to(20));
    EXPECT_TRUE(RecordScanner::follows(CsvDialect{}));
    // In these notations one byte would have two meanings, as a line end that also separates or
    // encloses fields or as separator and encapsulator in one, or the separator is not ASCII.
    EXPECT_FALSE(RecordScanner::follows(CsvDialect{'\n', '"'}));
    EXPECT_FALSE(RecordScanner::follows(CsvDialect{';', '\r'}));
    EXPECT_FALSE(RecordScanner::follows(CsvDialect{';', ';'}));
    EXPECT_FALSE(RecordScanner::follows(CsvDialect{'\xA7', '"'}));
}

// Tables made of the bytes that matter, mixed at random, so that records,
// quotes and characters fall across 64-byte chunks and blocks in every way.
TEST(RecordScanner, AgreesOnRandomTables) {
    // The separator is listed twice and so drawn twice as often as any other piece. The run of 70
    // letters is longer than a 64-byte chunk.
    const std::vector<std::string> pieces = {"a", "bc", "0123456789", ";", ";", "\"", "\"\"", "\r\n", "\n", "\r",
                                             "ä", "€", "\xFF", std::string(70, 'z')};
    // The fixed seed repeats the same tables on each run with one standard library; the
    // distributions may draw differently in another.
    std::mt19937 random(20240102);
    for (int round = 0; round < 60; ++round) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(0, 120)(random);
        for (int i = 0; i < length; ++i)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        expect_same_records("random table " + std::to_string(round), text, CsvDialect{},
                            {1, 2, 3, 7, 31, 64, 65, 100, 257, 1u << 20});
    }
}

// A table read in two parts: up to the first record that starts at or after
// a cut, then on from where that one ended, with its line. Together they
// must be the whole, wherever the cut falls: inside quotes, inside a CR LF,
// inside a record passed over for its length.
TEST(RecordScanner, ReadsATableInPartsAsAWhole) {
    const std::string long_field(30, 'x');
    const std::string texts[] = {
        "A;B\r\n\"one\r\ntwo\";\"three\nfour\rfive\"\r\n6;7\r\n\r\n8;9",
        "A;B\n1;2\r3;4\r\n\"x;\r\n\"\"y\"\"\";5\n",
        "A;B\r\n" + long_field + ";" + long_field + "\r\n1;\"open\r\n2;3\r\n",
    };
    const test::TempDir dir;
    const auto file = dir / "table.csv";
    for (const std::string& text : texts) {
        test::write_file(file, text);
        for (const std::size_t block_size : {std::size_t{5}, TABLE_READ_BLOCK}) {
            const Bounds bounds{.record_limit = 40};
            const std::vector<Seen> whole = read_by_scanner(file, CsvDialect{}, block_size, bounds);
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                // Each scanner opens the file anew, so the second knows nothing of the first but
                // the position and line handed to it.
                RecordScanner first(open_set_file(file), CsvDialect{}, block_size, bounds.record_limit, SIZE_MAX,
                                    ScanRange{.stop = cut});
                std::size_t records = 0;
                while (first.next()) ++records;
                ASSERT_LE(records, whole.size());
                // Whole records must reach the cut. In the second text "1;2" starts at byte 4 and
                // ends at byte 8 with its CR; for a cut at 5, stopping at byte 4 would fail here.
                EXPECT_GE(first.position(), std::min<std::uint64_t>(cut, text.size())) << cut;
                RecordScanner second(open_set_file(file), CsvDialect{}, block_size, bounds.record_limit, SIZE_MAX,
                                     ScanRange{.begin = first.position(), .first_line = first.line()});
                while (const TableRecord* record = second.next()) {
                    // The count runs on from the first part, so a record read twice shows as a
                    // difference or ends here, before whole is indexed past its end. A lost record
                    // shows in the final count.
                    ASSERT_LT(records, whole.size()) << cut;
                    EXPECT_EQ(record->line_number, whole[records].line_number) << cut;
                    EXPECT_EQ(std::vector<std::string>(record->fields.begin(), record->fields.end()),
                              whole[records].fields)
                        << cut;
                    ++records;
                }
                EXPECT_EQ(records, whole.size()) << "cut at " << cut << " of " << text;
            }
        }
    }
}

}  // namespace
}  // namespace kfk::validation
