/*
 * Tests a JSON syntax checker that returns a fault text, or nothing when the text is valid. Each
 * grammar case is checked whole and again through the incremental checker in small pieces, and
 * both verdicts must agree. Further tests aim at what the case table cannot reach: stop bytes at
 * different offsets of long strings, the nesting limit, the state after a fault, and files of
 * several megabytes. For the incremental checker the order is feed() for each piece, then finish()
 * once.
 */
#include "repair/json_check.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace kfk::repair {
namespace {

// The label also becomes part of the test name. The text is a std::string so that a case can hold
// a NUL byte.
struct TextCase {
    const char* label;
    std::string text;
    bool valid;
};

// GoogleTest finds this overload through the namespace of the type and prints the label instead of
// the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

// The file check reads in pieces; every cut through a token, an escape or a
// UTF-8 sequence must give the verdict of the whole text.
std::optional<std::string> check_in_pieces(std::string_view text, std::size_t piece) {
    // Stops at the first fault. Without one, finish() decides, since an unclosed list or string
    // shows only when the text ends; an empty text is never fed and gets its fault there. The
    // piece size must not be 0, or the loop would not advance.
    JsonTextChecker checker;
    for (std::size_t at = 0; at < text.size(); at += piece)
        if (auto fault = checker.feed(text.substr(at, piece))) return fault;
    return checker.finish();
}

class CheckJsonText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CheckJsonText, TellsValidFromInvalid) {
    const TextCase& c = GetParam();
    const auto fault = check_json_text(c.text);
    EXPECT_EQ(!fault.has_value(), c.valid) << c.label << ": " << fault.value_or("(valid)");
    // Size 1 cuts between all neighbouring bytes. Only the verdict is compared, not the wording of
    // the fault.
    for (const std::size_t piece : {1, 2, 3, 5, 8, 64}) {
        const auto in_pieces = check_in_pieces(c.text, piece);
        EXPECT_EQ(!in_pieces.has_value(), c.valid) << c.label << " in pieces of " << piece;
    }
}

using namespace std::string_literals;

// The cases concern grammar, not meaning: 1e400 passes although it exceeds a double, and so do
// duplicate keys and a lone surrogate escape. The NUL case needs its s suffix: as a plain literal
// it would end at the NUL and fail merely as an unterminated string.
INSTANTIATE_TEST_SUITE_P(
    Grammar, CheckJsonText,
    ::testing::Values(
        // Top-level values and white space.
        TextCase{"object", R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})", true},
        TextCase{"scalar at top", "  42 \r\n\t", true},
        TextCase{"string at top", R"("x")", true},
        TextCase{"empty containers", "[{}, [], {\"a\": []}]", true},
        TextCase{"empty text", "", false},
        TextCase{"only white space", " \n\t", false},
        TextCase{"trailing garbage", R"({"a": 1} x)", false},
        TextCase{"two values", "1 2", false},
        TextCase{"byte-order mark", "\xEF\xBB\xBF{}", false},
        TextCase{"form feed is no JSON white space", "\f{}", false},
        // Numbers, with the non-standard literals the registers' tools accept.
        TextCase{"numbers", "[0, -0, 12, -3.25, 1e5, 1E+5, 2.5e-3, 1e400]", true},
        TextCase{"NaN and infinities", "[NaN, Infinity, -Infinity]", true},
        TextCase{"plus sign", "[+1]", false},
        TextCase{"leading zero", "[01]", false},
        TextCase{"bare minus", "[-]", false},
        TextCase{"fraction without digits", "[1.]", false},
        TextCase{"fraction without integer part", "[.5]", false},
        TextCase{"exponent without digits", "[1e+]", false},
        TextCase{"-NaN", "[-NaN]", false},
        TextCase{"+Infinity", "[+Infinity]", false},
        TextCase{"lower-case nan", "[nan]", false},
        TextCase{"truncated literal", "[tru]", false},
        TextCase{"literal with capital", "[True]", false},
        // Strings.
        TextCase{"escapes", R"(["\" \\ \/ \b \f \n \r \t \u00e4 \uD83D\uDE00"])", true},
        TextCase{"lone surrogate escape", R"(["\ud800"])", true},
        TextCase{"non-ASCII text", "[\"Grüß""e € 😀\"]", true},
        TextCase{"stray backslash", R"(["C:\temp\x"])", false},
        TextCase{"short unicode escape", R"(["\u00e"])", false},
        TextCase{"raw tab in string", "[\"a\tb\"]", false},
        TextCase{"raw line feed in string", "[\"a\nb\"]", false},
        TextCase{"raw NUL in string", "[\"a\0b\"]"s, false},
        TextCase{"raw U+0001 in string", "[\"\x01\"]", false},
        TextCase{"DEL in string", "[\"\x7f\"]", true},
        TextCase{"unterminated string", R"(["abc)", false},
        TextCase{"backslash at the end", "[\"abc\\", false},
        TextCase{"single quotes", "['a']", false},
        // Structure.
        TextCase{"duplicate keys", R"({"a": 1, "a": 2})", true},
        TextCase{"trailing comma in list", "[1, 2,]", false},
        TextCase{"trailing comma in object", R"({"a": 1,})", false},
        TextCase{"missing comma", "[1 2]", false},
        TextCase{"missing colon", R"({"a" 1})", false},
        TextCase{"key not a string", "{1: 2}", false},
        TextCase{"unclosed list", "[1, [2]", false},
        TextCase{"unclosed object", R"({"a": {})", false},
        TextCase{"mismatched bracket", "[1}", false},
        TextCase{"surplus closing bracket", "[1]]", false},
        TextCase{"comma after closing bracket", "{\n\t\"a\": [\n\t\t{\n\t\t},\n\t]\n}\n", false},
        // Bytes that are not UTF-8.
        TextCase{"invalid start byte", "[\"\xFF\"]", false},
        TextCase{"overlong encoding", "[\"\xC0\xAF\"]", false},
        TextCase{"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
        TextCase{"truncated sequence", "[\"\xE2\x82\"]", false},
        TextCase{"invalid byte outside strings", "[1]\xFF", false}),
    [](const ::testing::TestParamInfo<TextCase>& test_info) {
        // Test names may hold only letters, digits and underscores, so "-NaN" becomes "_NaN".
        // Labels must still differ after this: "+NaN" beside "-NaN" would give the same name
        // twice, which GoogleTest rejects.
        std::string name;
        for (const char c : std::string(test_info.param.label)) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
        return name;
    });

// Long strings are skipped eight bytes at a time; a stop byte at any offset of
// such a block, and in the tail shorter than a block, must still be seen.
TEST(CheckJsonText, FindsStopBytesAtEveryOffsetOfLongStrings) {
    // A fault must be present exactly when the text is invalid, hence the comparison with !=. The
    // piece sizes 3 and 7 shift the string against the blocks of eight, and 16 spans two of them.
    const auto verdicts_agree = [](const std::string& text, bool valid) {
        bool agree = check_json_text(text).has_value() != valid;
        for (const std::size_t piece : {3, 7, 16}) agree = agree && check_in_pieces(text, piece).has_value() != valid;
        return agree;
    };
    // Lengths up to 39 cover strings shorter than a block as well as four blocks with a tail of
    // seven bytes.
    for (std::size_t length = 0; length < 40; ++length) {
        const std::string plain(length, 'a');
        EXPECT_TRUE(verdicts_agree("[\"" + plain + "\"]", true)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string with_control = plain;
            // 0x1F is the highest control character that JSON forbids unescaped. It replaces a
            // byte, so the length stays the same, while the variants below insert and grow the
            // string.
            with_control[at] = '\x1F';
            EXPECT_TRUE(verdicts_agree("[\"" + with_control + "\"]", false)) << length << " " << at;
            std::string with_escape = plain;
            // The inserted text is a unicode escape followed by an escaped quote, which must not
            // end the string.
            with_escape.insert(at, "\\u00e4\\\"");
            EXPECT_TRUE(verdicts_agree("[\"" + with_escape + "\"]", true)) << length << " " << at;
            std::string with_quote = plain;
            // A bare quote ends the string early: length 3 and offset 1 give ["a"aa"], where the
            // letters after the closing quote are the fault.
            with_quote.insert(at, "\"");
            EXPECT_TRUE(verdicts_agree("[\"" + with_quote + "\"]", false)) << length << " " << at;
            std::string with_umlaut = plain;
            // A two-byte and a three-byte sequence, so the multi-byte characters also fall across
            // block and piece borders.
            with_umlaut.insert(at, "ä€");
            EXPECT_TRUE(verdicts_agree("[\"" + with_umlaut + "\"]", true)) << length << " " << at;
        }
    }
}

// Depth 3 gives [[[]]].
std::string nested_lists(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The limit itself is allowed and one level more is a fault, also when the depth has to carry over
// from piece to piece. A million levels must end in a fault and not exhaust the call stack; the
// last two texts are never closed, so the opening brackets alone must suffice.
TEST(CheckJsonText, LimitsNestingWithoutRecursion) {
    EXPECT_FALSE(check_json_text(nested_lists(MAX_JSON_NESTING)));
    EXPECT_TRUE(check_json_text(nested_lists(MAX_JSON_NESTING + 1)));
    EXPECT_FALSE(check_in_pieces(nested_lists(MAX_JSON_NESTING), 100));
    EXPECT_TRUE(check_in_pieces(nested_lists(MAX_JSON_NESTING + 1), 100));
    EXPECT_TRUE(check_json_text(nested_lists(1'000'000)));
    EXPECT_TRUE(check_json_text(std::string(1'000'000, '{')));
    EXPECT_TRUE(check_json_text(std::string(1'000'000, '[')));
}

TEST(JsonTextChecker, KeepsItsFirstFault) {
    JsonTextChecker checker;
    // The second comma stands where a value is due. What is fed afterwards cannot repair or
    // replace the fault, so callers may go on to finish() and still get the first one.
    const auto fault = checker.feed("[1,,");
    ASSERT_TRUE(fault);
    EXPECT_EQ(checker.feed("2]"), fault);
    EXPECT_EQ(checker.finish(), fault);
}

TEST(CheckJsonFile, ReadsTheWholeFile) {
    test::TempDir dir;
    const auto good = dir / "gut; Datei ä.json";
    test::write_file(good, "{\n\t\"a\": [1, 2]\n}\n");
    EXPECT_FALSE(check_json_file(good));

    const auto broken = dir / "broken.json";
    // The comma before the closing brace is the only difference from the good file.
    test::write_file(broken, "{\n\t\"a\": [1, 2],\n}\n");
    EXPECT_TRUE(check_json_file(broken));

    // Several read pieces long, with a string across their borders and a
    // fault only at the very end.
    const std::string long_text = "{\"a\": \"" + std::string(3'000'000, 'x') + "\", \"b\": [" +
                                  std::string(2'000'000, ' ') + "1.5e3]}";
    const auto large = dir / "large.json";
    // The text is over 5,000,000 bytes long. It is valid with a line feed at the end and invalid
    // with a surplus brace there, so the second verdict depends on the last byte being read.
    test::write_file(large, long_text + "\n");
    EXPECT_FALSE(check_json_file(large));
    test::write_file(large, long_text + "}");
    EXPECT_TRUE(check_json_file(large));
}

TEST(CheckJsonFile, FailsWhenTheFileCannotBeRead) {
    test::TempDir dir;
    // A file that cannot be opened is returned as a fault with the system's error text, not
    // thrown. A folder in place of a file must give a fault too.
    const auto missing = check_json_file(dir / "missing.json");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("No such file or directory"), std::string::npos) << *missing;
    EXPECT_TRUE(check_json_file(dir.path()));
}

}  // namespace
}  // namespace kfk::repair
