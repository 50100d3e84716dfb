/*
 * Checks the JSON repair rules by data: one table pairs broken documents with their repaired
 * forms, and the parameterized tests send those pairs through the JSON checker, a single rule, the
 * rule loop and the processing of a file on disk. The helpers build documents from a shared frame,
 * so line positions are written relative to the first member of the line object. Later tests reuse
 * the table with altered indentation or joined into one long text, which means a new row reaches
 * them too. Near misses, recorded edit steps and the windowed loop have tests of their own.
 */
#include "repair/repair_rules.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "repair/json_check.hpp"
#include "repair/json_fixer.hpp"
#include "repair/rule_loop.hpp"
#include "repair_test_support.hpp"
#include "support/test_support.hpp"

namespace kfk::repair {
namespace {

using test::T;
using Texts = std::vector<std::string>;

// A closing file cut down to one receipt with one line object, in the
// registers' layout. The members of the line object start at FIRST_MEMBER.
const Texts FRAME_OPEN = {
    "{", T(1, R"("cash_point_closing": {)"), T(2, R"("transactions": [)"), T(3, "{"),
    T(4, R"("data": {)"), T(5, R"("lines": [)"), T(6, "{"),
};
// Must equal the number of lines in FRAME_OPEN, which is seven, so that the first member lands at
// index 7. The positions in the case table are built on it and would all shift if a frame line
// were added without changing this.
constexpr std::size_t FIRST_MEMBER = 7;
// Starts at the end of the "lines" list because the closing bracket of the line object is optional
// and comes from document().
const Texts FRAME_CLOSE_AFTER_LINE_OBJECT = {
    T(5, "]"), T(4, "},"), T(4, R"("head": {})"), T(3, "}"), T(2, "]"), T(1, "}"), "}",
};

// Wraps the members between the two frame halves. Pass false when the missing end of the line
// object is the fault itself: the case for json_correct_whole_item_missing2 does so for both
// documents, and its repaired one then spells out the bracket at depth 6 among the members.
Lines document(const Texts& members, bool close_line_object = true) {
    Texts lines = FRAME_OPEN;
    lines.insert(lines.end(), members.begin(), members.end());
    if (close_line_object) lines.push_back(T(6, "}"));
    lines.insert(lines.end(), FRAME_CLOSE_AFTER_LINE_OBJECT.begin(), FRAME_CLOSE_AFTER_LINE_OBJECT.end());
    return Lines(std::move(lines));
}

// One row of the table, holding whole documents before and after the repair. The tests compare all
// lines, so an edit outside the pattern fails as surely as a wrong one inside it.
struct RuleCase {
    const char* label;
    const char* rule;
    Lines before;
    std::size_t p;  // where the rule's pattern begins
    Lines after;
    // Growth of the file text in bytes, counting one LF for each line. Deleting seven tabs, "},"
    // and the LF gives -10.
    std::int64_t change;
    std::size_t position;  // what the rule gives back
};

// A sub_items list with one element, and what closes it and the item.
const Texts SUB_ITEM = {T(9, "{"), T(10, R"("number": "1")"), T(9, "}")};
// Appends the sub item and then the closing brackets of the list and the item. When the head lacks
// the lines that open "item" or "sub_items", these closing brackets have no partner, and that is
// what makes such a document invalid. The head is taken by value, so the caller's list stays as it
// was.
Texts with_sub_item_closing(Texts head) {
    head.insert(head.end(), SUB_ITEM.begin(), SUB_ITEM.end());
    head.push_back(T(8, "]"));
    head.push_back(T(7, "}"));
    return head;
}

// Builds the table anew on each call. Besides the parameterized suite, several tests loop over it
// directly, so a row has to hold up under their changes as well.
std::vector<RuleCase> rule_cases() {
    const std::size_t m = FIRST_MEMBER;
    const std::string custom_fields = T(7, R"("custom_fields": {)");
    const std::string cancel = T(8, R"("storno_type": "cancel")");
    const std::string correction = T(8, R"("storno_type": "correction")");
    const std::string item = T(7, R"("item": {)");
    const std::string sub_items = T(8, R"("sub_items": [)");
    const std::string references_end = T(7, "],");
    // Seven lines without their closing "],", which the case appends itself. With the pattern at
    // m, the closing line is at m + 7 and the sub item begins at m + 8.
    const Texts references = {
        T(7, R"("references": [)"), T(8, "{"), T(9, R"("type": "Transaktion",)"), T(9, R"("tx_id": "1",)"),
        T(9, R"("date": "2024-01-01",)"), T(9, R"("receipt_id": "7")"), T(8, "}"),
    };
    auto concat = [](Texts a, const Texts& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    return {
        {"object before custom_fields left open after a list", "json_correct_whole_item_missing1",
         document({item, sub_items, SUB_ITEM[0], SUB_ITEM[1], SUB_ITEM[2], T(8, "]"), custom_fields, cancel, T(7, "},"),
                   T(7, "}")}),
         m + 6,
         document({item, sub_items, SUB_ITEM[0], SUB_ITEM[1], SUB_ITEM[2], T(8, "]"), T(7, "},"), custom_fields, cancel,
                   T(7, "}")}),
         0, m + 7},
        {"object before custom_fields left open after a voucher id", "json_correct_whole_item_missing1",
         document({T(7, R"("voucher": {)"), T(8, R"("voucher_id": "V-1")"), custom_fields, correction, T(7, "},"),
                   T(7, "}")}),
         m + 2,
         document({T(7, R"("voucher": {)"), T(8, R"("voucher_id": "V-1")"), T(7, "},"), custom_fields, correction,
                   T(7, "}")}),
         0, m + 3},
        {"custom_fields closed twice", "json_correct_whole_item_missing1",
         document({T(7, R"("storno": true,)"), custom_fields, cancel, T(7, "},"), T(7, "}")}), m + 1,
         document({T(7, R"("storno": true,)"), custom_fields, cancel, T(7, "}")}), -10, m + 1},
        {"last line object not closed", "json_correct_whole_item_missing2",
         document({item, T(8, R"("number": "1")"), T(7, "},"), T(7, R"("storno": true,)")}, false), m + 3,
         document({item, T(8, R"("number": "1")"), T(7, "},"), T(7, R"("storno": true)"), T(6, "}")}, false), 7, m + 3},
        {"surplus closing line after storno", "json_correct_whole_item_missing3",
         document({T(7, R"("text": "a",)"), T(7, R"("storno": false,)"), T(7, "}"), T(6, "},"), T(6, "{"),
                   T(7, R"("text": "b")")}),
         m + 1,
         document({T(7, R"("text": "a",)"), T(7, R"("storno": false)"), T(6, "},"), T(6, "{"), T(7, R"("text": "b")")}),
         -10, m + 1},
        {"comma missing after discount", "json_correct_discount_percentage1",
         document({custom_fields, T(8, R"("discount": "percentage")"), T(8, R"("storno_type": "void")"), T(7, "}")}),
         m + 2,
         document({custom_fields, T(8, R"("discount": "percentage",)"), T(8, R"("storno_type": "void")"), T(7, "}")}),
         1, m + 2},
        {"item and sub_items missing after references", "json_correct_item_and_sub_items_missing1",
         document(with_sub_item_closing(concat(references, {references_end}))), m,
         document(with_sub_item_closing(concat(references, {references_end, item, sub_items}))), 40, m},
        {"item and sub_items missing after custom_fields", "json_correct_item_and_sub_items_missing2",
         document(with_sub_item_closing({custom_fields, correction, T(7, "},")})), m,
         document(with_sub_item_closing({custom_fields, correction, T(7, "},"), item, sub_items})), 40, m},
        {"item and sub_items missing after storno", "json_correct_item_and_sub_items_missing3",
         document(with_sub_item_closing({T(7, R"("storno": false,)")})), m,
         document(with_sub_item_closing({T(7, R"("storno": false,)"), item, sub_items})), 40, m},
        {"item missing after custom_fields", "json_correct_item_missing1",
         document(with_sub_item_closing({custom_fields, cancel, T(7, "},"), sub_items})), m,
         document(with_sub_item_closing({custom_fields, cancel, T(7, "},"), item, sub_items})), 17, m},
        {"item missing after storno", "json_correct_item_missing2",
         document(with_sub_item_closing({T(7, R"("storno": true,)"), sub_items})), m,
         document(with_sub_item_closing({T(7, R"("storno": true,)"), item, sub_items})), 17, m},
        {"item missing after a closed list", "json_correct_item_missing3",
         document(with_sub_item_closing({T(7, R"("references": [)"), references_end, sub_items})), m + 2,
         document(with_sub_item_closing({T(7, R"("references": [)"), references_end, item, sub_items})), 17, m + 3},
        {"voucher object not closed before custom_fields", "json_correct_voucher_correction1",
         document({T(7, R"("voucher": {)"), T(8, R"("voucher_id": "V-1")"), custom_fields, cancel, T(7, "}")}), m + 1,
         document({T(7, R"("voucher": {)"), T(8, R"("voucher_id": "V-1")"), T(7, "},"), custom_fields, cancel,
                   T(7, "}")}),
         10, m + 1},
        {"control character as voucher name", "json_correct_voucher_name_after_corr_cancel1",
         document({custom_fields, cancel, T(7, "},"), T(7, "\"text\": \"\x01\","), T(7, R"("storno": false)")}), m,
         document({custom_fields, cancel, T(7, "},"), T(7, R"("text": "Voucher",)"), T(7, R"("storno": false)")}), 6, m},
        {"comma after a closing bracket before another", "json_correct_parenthesis_last",
         document({item, sub_items, SUB_ITEM[0], SUB_ITEM[1], T(9, "},"), T(8, "]"), T(7, "}")}), m + 4,
         document({item, sub_items, SUB_ITEM[0], SUB_ITEM[1], T(9, "}"), T(8, "]"), T(7, "}")}), -1, m + 4},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RuleCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.rule << ": " << c.label; }

// Carries no state; it exists so that the TEST_P bodies below run once for each row of the table.
class RepairRuleCases : public ::testing::TestWithParam<RuleCase> {};

// Turns a label into a valid test name by replacing everything but letters and digits with an
// underscore: "comma missing after discount" becomes comma_missing_after_discount. Two labels that
// differ only in punctuation would give the same name, which GoogleTest rejects.
std::string case_name(const ::testing::TestParamInfo<RuleCase>& info) {
    std::string name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold for bytes outside ASCII.
    for (const char c : std::string(info.param.label)) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(RuleTable, RepairRuleCases, ::testing::ValuesIn(rule_cases()), case_name);

// Guards the table itself: a row whose input were already valid, or whose expected output were
// still broken, would make the other tests meaningless.
TEST_P(RepairRuleCases, FixtureIsBrokenAndItsRepairIsValid) {
    const RuleCase& c = GetParam();
    EXPECT_TRUE(check_json_text(test::file_text(c.before)));
    // The checker gives back a message on failure and nothing on success. The dereference is
    // harmless for valid text because GoogleTest evaluates the streamed part only when the
    // expectation has failed.
    EXPECT_FALSE(check_json_text(test::file_text(c.after))) << *check_json_text(test::file_text(c.after));
}

// Calls the rule at each line of the document, not just at its pattern. Elsewhere it must give
// back the position it was called with, a change of 0 and untouched lines, since the loop offers
// it positions that have nothing to do with its fault.
TEST_P(RepairRuleCases, RuleMendsItsPatternAndNothingElse) {
    const RuleCase& c = GetParam();
    const RepairRule rule = find_repair_rule(c.rule);
    ASSERT_NE(rule, nullptr);
    for (std::size_t p = 0; p < c.before.size(); ++p) {
        if (p == c.p) continue;
        // Rules edit the list in place, so each position gets a fresh copy; otherwise one wrong
        // edit would distort the results of all later positions.
        Lines lines = c.before;
        const RuleResult result = rule(c.rule, lines, p, {});
        EXPECT_EQ(result.position, p) << "at " << p;
        EXPECT_EQ(result.change, 0) << "at " << p;
        EXPECT_EQ(lines, c.before) << "at " << p;
    }
    Lines lines = c.before;
    const RuleResult result = rule(c.rule, lines, c.p, {});
    EXPECT_EQ(lines, c.after);
    EXPECT_EQ(result.change, c.change);
    EXPECT_EQ(result.position, c.position);
}

// Here all rules run, not just the one under test. An equal total and equal lines show that no
// other rule claims the pattern first or adds an edit to the finished repair.
TEST_P(RepairRuleCases, RuleLoopRepairsTheDocument) {
    const RuleCase& c = GetParam();
    JsonFixer fixer({});
    Lines lines = c.before;
    EXPECT_EQ(fixer.json_repair_content(lines), c.change);
    EXPECT_EQ(lines, c.after);
}

// The whole way through the engine, with the wizard's options: the input file
// is swapped for its repair, the backup holds the input bytes, and the sizes
// differ by exactly the reported change.
TEST_P(RepairRuleCases, ProcessFileRepairsInPlace) {
    const RuleCase& c = GetParam();
    test::TempDir dir;
    // Blanks, a semicolon and a letter outside ASCII in the name check that the path survives the
    // trip through the engine.
    const auto path = dir / "Kasse 1; Z-Bon ä.json";
    const std::string input = test::file_text(c.before);
    test::write_file(path, input);

    JsonFixer fixer({});
    ASSERT_EQ(fixer.process_file(path), 0);

    auto backup = path;
    // Appends to the whole file name, so the backup ends in ".json.broken" and the old extension
    // is kept.
    backup += ".broken";
    EXPECT_EQ(test::read_file(path), test::file_text(c.after));
    EXPECT_EQ(test::read_file(backup), input);
    // Both sides are signed because the change can be negative; adding -10 to an unsigned size
    // would rely on wrap-around.
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)),
              static_cast<std::int64_t>(input.size()) + c.change);
    // Two entries, the repaired file and its backup, prove that no temporary file is left in the
    // folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The order is part of the behaviour, since an earlier rule can change lines that a later one
// would have matched. The rule numbers in the near-miss labels below count along this list, so
// "rule 13" is json_correct_parenthesis_last.
TEST(RepairRules, ComeInTheirFixedOrder) {
    EXPECT_EQ(JsonFixer::get_json_repair_functions(),
              (std::vector<std::string>{
                  "json_correct_whole_item_missing1", "json_correct_whole_item_missing2",
                  "json_correct_whole_item_missing3", "json_correct_discount_percentage1",
                  "json_correct_item_and_sub_items_missing1", "json_correct_item_and_sub_items_missing2",
                  "json_correct_item_and_sub_items_missing3", "json_correct_item_missing1",
                  "json_correct_item_missing2", "json_correct_item_missing3", "json_correct_voucher_correction1",
                  "json_correct_voucher_name_after_corr_cancel1", "json_correct_parenthesis_last"}));
    for (const std::string& name : JsonFixer::get_json_repair_functions()) EXPECT_NE(find_repair_rule(name), nullptr);
    // An unknown name gives a null pointer, so a caller has to test the result before calling it.
    EXPECT_EQ(find_repair_rule("json_correct_nothing"), nullptr);
}

// Cases where the lines look almost like a rule's pattern; the rule is called
// at `p` and must leave everything as it is.
struct NearMiss {
    const char* label;
    const char* rule;
    Lines lines;
    std::size_t p;
};

// The rows mostly spoil a pattern in a single respect: a line too few, a wrong depth, another
// storno type or a comma too many. Several put the pattern at the very start or end of the list,
// where a rule that looks back or ahead must stop instead of reading past the edge.
TEST(RepairRules, LeaveNearMissesAlone) {
    const std::string custom_fields = T(7, R"("custom_fields": {)");
    const std::string cancel = T(8, R"("storno_type": "cancel")");
    const std::string storno = T(7, R"("storno": false,)");
    const NearMiss cases[] = {
        {"rule 2 needs a line before the line before", "json_correct_whole_item_missing2",
         {T(7, "},"), storno, T(5, "]"), T(4, "},")}, 1},
        {"rule 4 at position 1", "json_correct_discount_percentage1",
         {T(8, R"("discount": "percentage")"), T(8, R"("storno_type": "refund")")}, 1},
        {"rule 1 without the line object's closing line", "json_correct_whole_item_missing1",
         {T(8, "]"), custom_fields, cancel, T(7, "},"), T(7, "}")}, 1},
        {"rule 1 with another storno type", "json_correct_whole_item_missing1",
         {custom_fields, T(8, R"("storno_type": "refund")"), T(7, "},"), T(7, "}"), T(6, "}")}, 0},
        {"rule 5 without the line after the sub item", "json_correct_item_and_sub_items_missing1",
         {T(7, R"("references": [)"), "", "", "", "", "", "", T(7, "],"), T(9, "{")}, 0},
        {"rule 6 without the number line", "json_correct_item_and_sub_items_missing2",
         {custom_fields, cancel, T(7, "},"), T(9, "{")}, 0},
        {"rule 6 with a number member at the wrong depth", "json_correct_item_and_sub_items_missing2",
         {custom_fields, cancel, T(7, "},"), T(9, "{"), T(9, R"("number": "1")")}, 0},
        {"rule 9 needs one line more than it reads", "json_correct_item_missing2",
         {storno, T(8, R"("sub_items": [)")}, 0},
        {"rule 10 after the item line", "json_correct_item_missing3",
         {T(7, "],"), T(7, R"("item": {)"), T(8, R"("sub_items": [)"), T(9, "{"), T(10, R"("number": "1")")}, 2},
        {"rule 11 with a comma after the voucher id", "json_correct_voucher_correction1",
         {T(8, R"("voucher_id": "V-1",)"), custom_fields}, 0},
        {"rule 11 with the voucher id at depth 7", "json_correct_voucher_correction1",
         {T(7, R"("voucher_id": "V-1")"), custom_fields}, 0},
        {"rule 12 with another control character", "json_correct_voucher_name_after_corr_cancel1",
         {custom_fields, cancel, T(7, "},"), T(7, "\"text\": \"\x02\",")}, 0},
        {"rule 12 with a real voucher name", "json_correct_voucher_name_after_corr_cancel1",
         {custom_fields, cancel, T(7, "},"), T(7, R"("text": "Gutschein",)")}, 0},
        {"rule 12 after a refund", "json_correct_voucher_name_after_corr_cancel1",
         {custom_fields, T(8, R"("storno_type": "refund")"), T(7, "},"), T(7, "\"text\": \"\x01\",")}, 0},
        {"rule 13 before a member", "json_correct_parenthesis_last", {"  ],", R"(  "a": 1)"}, 0},
        {"rule 13 on the last line", "json_correct_parenthesis_last", {"},"}, 0},
        {"rule 13 on a closing line with more text", "json_correct_parenthesis_last", {"}, // x", "]"}, 0},
        {"a file indented with blanks", "json_correct_whole_item_missing3",
         {"              \"storno\": false,", "              }", "            },"}, 0},
    };
    for (const NearMiss& c : cases) {
        Lines lines = c.lines;
        // The lookup result is called at once, without a null test, so a misspelt rule name in the
        // table crashes the test rather than failing it.
        const RuleResult result = find_repair_rule(c.rule)(c.rule, lines, c.p, {});
        EXPECT_EQ(result.position, c.p) << c.label;
        EXPECT_EQ(result.change, 0) << c.label;
        EXPECT_EQ(lines, c.lines) << c.label;
    }
}

// These four rules look for the number member anywhere in the line. A line with eleven tabs and a
// further member still contains ten tabs followed by "number": "1", so it has to match; the near
// miss with nine tabs does not contain that text.
TEST(RepairRules, ContainsPatternsMatchDeeperIndentation) {
    for (const RuleCase& c : rule_cases()) {
        const std::string rule = c.rule;
        if (rule != "json_correct_item_and_sub_items_missing1" && rule != "json_correct_item_and_sub_items_missing2" &&
            rule != "json_correct_item_and_sub_items_missing3" && rule != "json_correct_item_missing3")
            continue;
        Lines lines = c.before;
        // The changed line is not one that the rules edit, which is why the expected change of the
        // row still holds.
        for (std::string& line : lines)
            if (line == T(10, R"("number": "1")")) line = T(11, R"("number": "1", "x": 2)");
        // Fails if the replacement found nothing, in which case the test would merely repeat the
        // unchanged fixture.
        ASSERT_NE(lines, c.before);
        const RuleResult result = find_repair_rule(rule)(rule, lines, c.p, {});
        EXPECT_EQ(result.change, c.change) << rule;
    }
}

TEST(RepairRules, DiscountCommaGoesInBeforeRefundAndVoid) {
    for (const char* type : {R"("storno_type": "refund")", R"("storno_type": "void")"}) {
        // The empty first line puts the storno type at position 2. At position 1 the rule leaves
        // the same two lines alone, as its near miss shows.
        Lines lines = {"", T(8, R"("discount": "percentage")"), T(8, type)};
        const RuleResult result = json_correct_discount_percentage1("r", lines, 2, {});
        EXPECT_EQ(result.change, 1);
        EXPECT_EQ(lines[1], T(8, R"("discount": "percentage",)"));
    }
}

// Unlike the rules that expect a fixed number of tabs, this one accepts blanks, tabs and even a
// no-break space before the bracket. It cuts the comma of the line it is called at; a comma on the
// following bracket, as in the second half, remains.
TEST(RepairRules, ParenthesisLastKeepsAnyIndentation) {
    Lines lines = {"    ],", "  }"};
    EXPECT_EQ(json_correct_parenthesis_last("r", lines, 0, {}).change, -1);
    EXPECT_EQ(lines, (Lines{"    ]", "  }"}));

    lines = {"\t \xC2\xA0},", "],"};
    EXPECT_EQ(json_correct_parenthesis_last("r", lines, 0, {}).change, -1);
    EXPECT_EQ(lines, (Lines{"\t \xC2\xA0}", "],"}));
}

TEST(RepairRules, FileIndentedWithBlanksIsMendedOnlyByParenthesisLast) {
    // Replaces each leading tab by two blanks, so 7 tabs become 14 blanks. Empty lines and lines
    // without leading tabs stay as they are.
    const auto with_blanks = [](Lines lines) {
        for (std::string& line : lines) {
            const std::size_t tabs = line.find_first_not_of('\t');
            if (tabs != std::string::npos && tabs > 0) line.replace(0, tabs, std::string(2 * tabs, ' '));
        }
        return lines;
    };
    JsonFixer all_rules({});
    test::JsonFixerWithRules parenthesis_only({"json_correct_parenthesis_last"});
    for (const RuleCase& c : rule_cases()) {
        Lines by_all = with_blanks(c.before);
        Lines by_parenthesis = by_all;
        // The two runs are compared with each other instead of with 0, because a fixture made for
        // another rule can also hold a closing bracket with a comma before another closing
        // bracket, which this rule mends at any indentation.
        EXPECT_EQ(all_rules.json_repair_content(by_all), parenthesis_only.json_repair_content(by_parenthesis))
            << c.label;
        EXPECT_EQ(by_all, by_parenthesis) << c.label;
        // Only for its own fixture is the full repair known; here the blanked result must equal
        // the blanked expected document.
        if (std::string(c.rule) == "json_correct_parenthesis_last") {
            EXPECT_EQ(by_all, with_blanks(c.after));
        }
    }
}

// Every edit step reports the lines before and after it with the rule's
// running change count.
TEST(RepairRules, ReportEveryEditStep) {
    struct Step {
        std::string old_text, new_text;
        std::int64_t change;
    };
    std::vector<Step> steps;
    // The texts arrive as views, so they are copied into strings before the rule goes on changing
    // its lines. The rule reports the name it was called with, hence the made-up one.
    const EditRecorder record = [&](std::string_view rule, std::string_view o, std::string_view n, std::int64_t c) {
        EXPECT_EQ(rule, "name given");
        steps.push_back({std::string(o), std::string(n), c});
    };

    // Removing the comma gives -1. The inserted bracket line adds 6 tabs + 1 character + LF = 8,
    // so the second record carries the running total 7, not the 8 of its own step. An insertion
    // has an empty old text.
    Lines lines = {T(8, R"("number": "1")"), T(7, "},"), T(7, R"("storno": true,)"), T(5, "]"), T(4, "},")};
    json_correct_whole_item_missing2("name given", lines, 2, record);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].old_text, T(7, R"("storno": true,)"));
    EXPECT_EQ(steps[0].new_text, T(7, R"("storno": true)"));
    EXPECT_EQ(steps[0].change, -1);
    EXPECT_EQ(steps[1].old_text, "");
    EXPECT_EQ(steps[1].new_text, T(6, "}"));
    EXPECT_EQ(steps[1].change, 7);

    steps.clear();
    lines = {T(7, R"("storno": false,)"), T(9, "{"), T(10, R"("number": "1")")};
    json_correct_item_and_sub_items_missing3("name given", lines, 0, record);
    ASSERT_EQ(steps.size(), 1u);
    // Two lines inserted together form one step, joined by an LF, with their full 17 + 23 = 40 as
    // its change.
    EXPECT_EQ(steps[0].new_text, T(7, R"("item": {)") + "\n" + T(8, R"("sub_items": [)"));
    EXPECT_EQ(steps[0].change, 40);

    steps.clear();
    lines = {T(7, R"("storno": true,)"), T(7, "}"), T(6, "},")};
    json_correct_whole_item_missing3("name given", lines, 0, record);
    ASSERT_EQ(steps.size(), 2u);
    // A deleted line has an empty new text. Its 7 tabs, bracket and LF take 9 off the earlier -1,
    // giving -10.
    EXPECT_EQ(steps[1].old_text, T(7, "}"));
    EXPECT_EQ(steps[1].new_text, "");
    EXPECT_EQ(steps[1].change, -10);
}

// The loop over a text holds only a window of its lines. Whatever the size
// of the batches it writes out, its result, balance and edit records must be
// those of the loop over the whole list, also for a pattern that a batch
// boundary cuts and for the "p < 2" tests at the start of the text.
TEST(RuleLoopWindow, GivesWhatTheLoopOverTheWholeListGives) {
    struct Edit {
        std::string rule, old_text, new_text;
        std::int64_t change;
        // The defaulted comparison lets whole lists of edits be compared with ==, which covers
        // their order as well as their contents.
        bool operator==(const Edit&) const = default;
    };
    struct Run {
        std::string text;
        std::int64_t balance;
        std::vector<Edit> edits;
    };
    // The reference run: it splits the complete text first and lets the loop work on the full
    // list, so no batch boundary can influence it.
    const auto whole_list = [](const std::string& input) {
        Run run;
        const RuleLoop loop(repair_rule_names(), [&](std::string_view r, std::string_view o, std::string_view n,
                                                     std::int64_t c) { run.edits.push_back({std::string(r), std::string(o), std::string(n), c}); });
        Lines lines = split_lines(input);
        run.balance = loop.run(lines);
        run.text = test::file_text(lines);
        return run;
    };
    // Runs the same rules from the raw text, with the loop itself cutting the lines and writing
    // the output in batches of the given size.
    const auto windowed = [](const std::string& input, std::size_t batch) {
        Run run;
        const RuleLoop loop(repair_rule_names(), [&](std::string_view r, std::string_view o, std::string_view n,
                                                     std::int64_t c) { run.edits.push_back({std::string(r), std::string(o), std::string(n), c}); });
        run.balance = loop.run(input, run.text, batch);
        return run;
    };

    // Every rule's fault, one document after the other, once packed tight and
    // once after runs of blank lines of changing length, so that batch
    // boundaries fall everywhere in the patterns; and the near misses of the
    // rules that look back, at the very start of a text.
    Texts all, spaced;
    for (const RuleCase& c : rule_cases()) {
        // The number of blank lines follows from the lines gathered so far without blanks. The
        // first document has 25 lines, so the second is preceded by 25 % 7 = 4 blank ones.
        spaced.insert(spaced.end(), all.size() % 7, "");
        for (const std::string& line : c.before) {
            all.push_back(line);
            spaced.push_back(line);
        }
    }
    const std::string storno = T(7, R"("storno": false,)");
    // Each text holds its pattern twice. The first time it lies at position 1, too near the start
    // to be mended; the second time enough lines precede it. A window that mistook its own start
    // for the start of the text would treat the two wrongly.
    const Texts at_start[] = {
        {T(7, "},"), storno, T(5, "]"), T(4, "},"), T(7, "},"), storno, T(5, "]"), T(4, "},")},
        {T(8, R"("discount": "percentage")"), T(8, R"("storno_type": "refund")"), T(8, R"("discount": "percentage")"),
         T(8, R"("storno_type": "void")")},
    };
    // The extra CR LF and the line of blanks check that the windowed loop ends and trims lines as
    // split_lines does. The empty text checks that a run without any line still ends with equal
    // results.
    std::vector<std::string> inputs = {test::file_text(all), test::file_text(spaced) + "\r\n  \n", ""};
    for (const Texts& lines : at_start) inputs.push_back(test::file_text(lines));

    for (const std::string& input : inputs) {
        const Run expected = whole_list(input);
        // Without any edit the comparison below would prove little, so every input except the
        // empty one must give the rules something to mend.
        ASSERT_FALSE(expected.edits.empty() && !input.empty());
        // A batch of 1 puts a boundary after every line, and the other small sizes shift the
        // boundaries against the patterns. The default size is the one used when the caller names
        // none.
        for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{8},
                                        std::size_t{13}, RuleLoop::DEFAULT_BATCH}) {
            // Adds batch and input size to failure messages, which would otherwise not tell which
            // of the nested runs went wrong.
            SCOPED_TRACE("batch " + std::to_string(batch) + " of " + std::to_string(input.size()) + " bytes");
            const Run got = windowed(input, batch);
            EXPECT_EQ(got.text, expected.text);
            EXPECT_EQ(got.balance, expected.balance);
            EXPECT_TRUE(got.edits == expected.edits);
        }
    }
}

}  // namespace
}  // namespace kfk::repair
