/*
 * Checks the search for gaps and repeats in closing numbers, receipt ids, receipt numbers and line
 * numbers, along with the parsing of instants and the number formatting it relies on. Rows are
 * given in order of creation; a closing number lower than the one before opens a new segment, and
 * numbers are judged within their segment. Results are lists of a title and the numbers concerned,
 * so the tests pin the wording of the titles as well as the numbers.
 */
#include <gtest/gtest.h>

#include "postprocessing/conformity.hpp"

namespace kfk {
namespace {

using Entries = std::vector<std::pair<std::string, std::vector<std::int64_t>>>;
using Numbers = std::vector<std::int64_t>;

// Also used to initialise the constants below, before main() runs; a mistyped text there ends the
// program at once instead of failing a single test.
UtcInstant at(std::string_view iso) {
    const auto instant = parse_utc_instant(iso);
    if (!instant) throw std::runtime_error("bad instant in test: " + std::string(iso));
    return *instant;
}

const UtcInstant T1 = at("2023-03-01T20:00:00Z");
const UtcInstant T2 = at("2023-03-02T20:00:00Z");
const UtcInstant T3 = at("2023-03-03T20:00:00Z");

// All rows share one creation time, so segments can arise only from the sequence of the numbers.
std::vector<ClosingRow> closings_of(const std::vector<std::int32_t>& z_nrs) {
    std::vector<ClosingRow> rows;
    for (std::int32_t z : z_nrs) rows.push_back({T1, z});
    return rows;
}

TEST(UtcInstant, ParsesIso8601AndRendersUtc) {
    struct Case {
        std::string_view text;
        std::string_view rendered;  // empty: not a date-time
    };
    // Offsets are subtracted: 00:44:57.5 at -01:30 becomes 02:14:57.5 UTC, and a time without an
    // offset is taken as UTC. Fractions are rendered with six or nine digits, or not at all when
    // zero; a tenth digit is refused. Also refused are a bare date, a day that does not exist,
    // trailing characters, a space before the offset, and the two well-formed times at the far
    // ends of the calendar.
    const Case cases[] = {
        {"2023-03-31T23:14:57+02:00", "2023-03-31 21:14:57+00:00"},
        {"2023-03-31T23:14:57+0200", "2023-03-31 21:14:57+00:00"},
        {"2023-03-31T23:14:57+02", "2023-03-31 21:14:57+00:00"},
        {"2023-03-31T21:14:57", "2023-03-31 21:14:57+00:00"},
        {"2023-03-31T21:14:57Z", "2023-03-31 21:14:57+00:00"},
        {"2023-03-31 21:14:57+00:00", "2023-03-31 21:14:57+00:00"},
        {"2023-04-01T00:44:57.5-01:30", "2023-04-01 02:14:57.500000+00:00"},
        {"2023-03-31T21:14:57.123456789Z", "2023-03-31 21:14:57.123456789+00:00"},
        {"2023-03-31T21:14:57.000+01:00", "2023-03-31 20:14:57+00:00"},
        {"", ""},
        {"2023-03-31", ""},
        {"2023-02-30T10:00:00", ""},
        {"2023-03-31T21:14:57+02:00x", ""},
        {"2023-03-31T21:14:57 +02:00", ""},
        {"2023-03-31T21:14:57.1234567891", ""},
        {"31.03.2023 21:14:57", ""},
        {"9999-12-31T23:59:59", ""},
        {"0001-01-01T00:00:00Z", ""},
    };
    for (const Case& c : cases) {
        const auto instant = parse_utc_instant(c.text);
        // An empty expected text means the parser must return nothing. ASSERT ends the test at the
        // first disagreement, so later cases are then not tried.
        ASSERT_EQ(instant.has_value(), !c.rendered.empty()) << c.text;
        if (instant) {
            EXPECT_EQ(render_utc_instant(*instant), c.rendered) << c.text;
        }
    }
}

TEST(ListMissingNumbers, OneBasedAndFromTheSmallest) {
    struct Case {
        Numbers numbers;
        bool one_based;
        Numbers missing;
    };
    // The search runs up to the largest number and starts at 1 or at the smallest. Order and
    // repeats do not matter: 5, 3, 3, 7 lacks 4 and 6. Starting at 1 also cuts off what lies
    // below: for -1 and 2 only 1 is missing, not 0, and for -2 and 0 nothing is.
    const Case cases[] = {
        {{1, 2, 4, 5}, false, {3}},  {{2, 3}, true, {1}},     {{2, 3}, false, {}},      {{5, 3, 3, 7}, false, {4, 6}},
        {{}, true, {}},              {{-2, 0}, true, {}},     {{-1, 2}, true, {1}},     {{-1, 2}, false, {0, 1}},
        {{4}, true, {1, 2, 3}},      {{4}, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_missing_numbers(c.numbers, c.one_based), c.missing) << ::testing::PrintToString(c.numbers);
}

TEST(NumberArray, AlignsSummarisesAndWraps) {
    Numbers thirty;
    for (int i = 1; i <= 30; ++i) thirty.push_back(i);
    Numbers two_thousand;
    for (int i = 1; i <= 2000; ++i) two_thousand.push_back(i);
    Numbers exactly_thousand(two_thousand.begin(), two_thousand.begin() + 1000);

    // Numbers are padded on the left to the width of the widest, and a minus sign counts towards
    // that width, so -3 and 12 need no padding.
    EXPECT_EQ(format_number_array({9, 10, 11}), "[ 9 10 11]");
    EXPECT_EQ(format_number_array({5, 7}), "[5 7]");
    EXPECT_EQ(format_number_array({-3, 12}), "[-3 12]");
    EXPECT_EQ(format_number_array(two_thousand), "[   1    2    3 ... 1998 1999 2000]");
    // Twenty-four numbers fill 72 characters. A 25th would make it 75, so it moves to the next
    // line, where a space takes the place of the bracket.
    EXPECT_EQ(format_number_array(thirty),
              "[ 1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\n"
              " 25 26 27 28 29 30]");
    // One thousand numbers are still written out in full, while the two thousand above shrink to
    // the first and last three.
    const std::string long_one = format_number_array(exactly_thousand);  // not summarised
    EXPECT_EQ(long_one.find("..."), std::string::npos);
    std::size_t start = 0;
    // Walks from one line break to the next; the last line has none after it and is covered only
    // by the check of its ending.
    for (std::size_t end; (end = long_one.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 75u);
        if (start > 0) {
            EXPECT_EQ(long_one[start], ' ');
        }
    }
    EXPECT_TRUE(long_one.ends_with(" 999 1000]"));
}

TEST(ConformityOfZNr, SegmentsGapsAndDuplicates) {
    struct Case {
        std::vector<std::int32_t> z_nrs;
        Entries missing;
        Entries duplicated;
    };
    // In the fifth list the fall from 12 to 1 starts segment 1: 9, 10, 12 lacks 11, and 1, 3, 3,
    // 4, 4 lacks 2 and repeats 3 and 4. The titles show repeated numbers once. For 5, 6, 5 the
    // second 5 already belongs to a new segment and is no duplicate. Segments are tested from
    // their smallest number, so 7, 8, 9 does not lack 1 to 6.
    const Case cases[] = {
        {{1, 2, 4, 5}, {{"Segmentnumber: 0; Z_NR: [1 2 4 5]", {3}}}, {}},
        {{7, 8, 9, 1, 2, 3}, {}, {}},
        {{3, 5, 5}, {{"Segmentnumber: 0; Z_NR: [3 5]", {4}}}, {{"Segmentnumber: 0", {5}}}},
        {{5, 6, 5}, {}, {}},
        {{9, 10, 12, 1, 3, 3, 4, 4}, {{"Segmentnumber: 0; Z_NR: [ 9 10 12]", {11}}, {"Segmentnumber: 1; Z_NR: [1 3 4]", {2}}},
         {{"Segmentnumber: 1", {3, 4}}}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        const ConformityResult result = conformity_of_z_nr(closings_of(c.z_nrs));
        EXPECT_EQ(result.missing.entries, c.missing) << ::testing::PrintToString(c.z_nrs);
        EXPECT_EQ(result.duplicated.entries, c.duplicated) << ::testing::PrintToString(c.z_nrs);
    }
}

TEST(ConformityOfBonId, GapsPerClosingAndRepeatsPerSegment) {
    // Closing 1 has the ids 1, 1, 2, 4 and lacks 3; closing 2 has 2, 9, 10 and lacks 3 to 8.
    // Repeats are sought across both closings of the segment, and each occurrence is listed under
    // its own closing, hence 1, 1, 2 for the first and 2 for the second. The order with id 2
    // counts here, as the type is not considered.
    const std::vector<TransactionRow> rows = {
        {T1, 1, 1, 1, "Beleg"},      {T1, 1, 1, 2, "Beleg"}, {T1, 1, 2, 3, "Bestellung"}, {T1, 1, 4, 4, "Beleg"},
        {T2, 2, 2, 1, "Beleg"},      {T2, 2, 9, 2, "Beleg"}, {T2, 2, 10, 3, "Beleg"},
        {T3, 1, 9, 1, "Beleg"},  // new segment: not a repeat of closing 2's id 9
    };
    const ConformityResult result = conformity_of_bon_id(rows);
    EXPECT_EQ(result.missing.entries,
              (Entries{{"Segmentnumber: 0; Z_NR: 1", {3}}, {"Segmentnumber: 0; Z_NR: 2", {3, 4, 5, 6, 7, 8}}}));
    EXPECT_EQ(result.duplicated.entries,
              (Entries{{"Segmentnumber: 0; Z_NR: 1", {1, 1, 2}}, {"Segmentnumber: 0; Z_NR: 2", {2}}}));
}

TEST(ConformityOfBonNr, OneBasedDecisionAndSelectedTypes) {
    struct Case {
        const char* name;
        std::vector<TransactionRow> rows;
        Entries missing;
    };
    // Whether numbering starts at 1 is decided for the whole set of rows. In the first case
    // closing 3 holds only number 3 and so lacks 1 and 2; in the second, closing 1 begins at 101
    // without 1 to 100 being reported. In the fourth, closing 1 occurs at T1 with 1, 3 and at T2
    // with 1, 2, 4: the gap 3 of the later one replaces the gap 2 of the earlier.
    const Case cases[] = {
        {"restart in every closing: tested from 1",
         {{T1, 1, 1, 1, "Beleg"}, {T1, 1, 2, 2, "Beleg"}, {T2, 2, 3, 1, "Beleg"}, {T3, 3, 4, 3, "Beleg"}},
         {{"Segmentnumber: 0; Z_NR: 3", {1, 2}}}},
        {"running numbers: each closing from its smallest",
         {{T1, 1, 1, 101, "Beleg"}, {T1, 1, 2, 150, "Beleg"}, {T2, 2, 3, 151, "Beleg"}, {T2, 2, 4, 153, "Beleg"}},
         {{"Segmentnumber: 0; Z_NR: 1", [] {
               // Builds 102 to 149, the numbers strictly between 101 and 150.
               Numbers n;
               for (int i = 102; i < 150; ++i) n.push_back(i);
               return n;
           }()},
          {"Segmentnumber: 0; Z_NR: 2", {152}}}},
        {"other types ignored, aborted receipts count",
         {{T1, 1, 1, 1, "Beleg"}, {T1, 1, 2, 2, "Bestellung"}, {T1, 1, 3, 3, "Beleg"}, {T1, 1, 4, 5, "AVBelegabbruch"}},
         {{"Segmentnumber: 0; Z_NR: 1", {2, 4}}}},
        {"same key from two creation times: the later value, the first position",
         {{T1, 1, 1, 1, "Beleg"}, {T1, 1, 2, 3, "Beleg"}, {T2, 1, 3, 1, "Beleg"}, {T2, 1, 4, 2, "Beleg"},
          {T2, 1, 5, 4, "Beleg"}, {T3, 2, 6, 1, "Beleg"}, {T3, 2, 7, 3, "Beleg"}},
         {{"Segmentnumber: 0; Z_NR: 1", {3}}, {"Segmentnumber: 0; Z_NR: 2", {2}}}},
        {"no receipt selected", {{T1, 1, 1, 5, "Bestellung"}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(conformity_of_bon_nr(c.rows).entries, c.missing) << c.name;
}

TEST(ConformityOfPosZeile, LinesOfReceiptsFromOne) {
    const std::vector<TransactionRow> transactions = {
        {T1, 1, 10, 1, "Beleg"},
        {T1, 1, 11, 2, "Beleg"},
        {T1, 1, 12, 3, "Bestellung"},
        {T2, 2, 10, 1, "Beleg"},  // same id in another closing is another receipt
    };
    const std::vector<LineRow> lines = {
        {T1, 1, 10, 1}, {T1, 1, 10, 2}, {T1, 1, 10, 4},  // gap 3
        {T1, 1, 11, 2}, {T1, 1, 11, 3},                  // starts at 2
        {T1, 1, 12, 5},                                  // not a receipt
        {T1, 1, 13, 5},                                  // no transaction row
        {T2, 2, 10, 1}, {T2, 2, 10, 2},                  // complete
    };
    EXPECT_EQ(conformity_of_pos_zeile(lines, transactions).entries,
              (Entries{{"2023-03-01 20:00:00+00:00; Z_NR: 1; BON_ID: 10", {3}},
                       {"2023-03-01 20:00:00+00:00; Z_NR: 1; BON_ID: 11", {1}}}));
    // Without transactions no line can be assigned to a receipt, so even the gaps found above go
    // unreported.
    EXPECT_TRUE(conformity_of_pos_zeile(lines, {}).entries.empty());
}

}  // namespace
}  // namespace kfk
