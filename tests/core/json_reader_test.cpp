/*
 * Checks the JSON layer from text to value: parse_json() throws JsonDecodeError on bad text, while
 * JsonFileReader reports what became of a file as a ReadOutcome. The reader also takes lone
 * backslashes as found in Windows paths, which the plain parser rejects; backslash_prepass() is
 * tested for that rewriting on its own. Reading with a document, checking without one and reading
 * with the texts left in the reader are held against each other, since they must agree.
 */
#include <gtest/gtest.h>

#include "core/json_reader.hpp"
#include "core/render.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

using json::Type;
using json::Value;

TEST(JsonDocument, KeepsOrderKindsAndDigits) {
    // u is 2^64 - 1 and neg is one below the smallest 64-bit integer: neither fits std::int64_t,
    // so their digits must survive without a trip through double. -0 is an integer and loses its
    // sign; 1E2 has an exponent and is rendered as the double 100.0.
    const Value doc = parse_json(R"({"z":1,"a":1.0,"m":-0,"big":123456789012345678901234567890,"u":18446744073709551615,
                                     "neg":-9223372036854775809,"max":9223372036854775807,"e":1E2,"t":"Ä\"\\/\n"})");
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.as_object()) keys.emplace_back(k.view());
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "big", "u", "neg", "max", "e", "t"}));
    EXPECT_EQ(doc.at("z").type(), Type::Int);
    EXPECT_EQ(doc.at("a").type(), Type::Double);
    EXPECT_EQ(plain(doc.at("a")), "1.0");
    EXPECT_EQ(plain(doc.at("m")), "0");
    EXPECT_EQ(plain(doc.at("big")), "123456789012345678901234567890");
    EXPECT_EQ(plain(doc.at("u")), "18446744073709551615");
    EXPECT_EQ(plain(doc.at("neg")), "-9223372036854775809");
    EXPECT_EQ(doc.at("max").as_int(), 9223372036854775807);
    EXPECT_EQ(plain(doc.at("e")), "100.0");
    EXPECT_EQ(doc.at("t").as_string(), "Ä\"\\/\n");
}

TEST(JsonDocument, LastRepeatedKeyWinsAtItsFirstPosition) {
    JsonFileReader reader;
    const json::Document decoded = reader.decode(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(compact_json(decoded.root()), R"({"a":3,"b":2})");
    const Value doc = parse_json(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(compact_json(doc), R"({"a":3,"b":2})");
    // Also beyond the size where lookups switch to hashing.
    std::string big = "{";
    for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The 101st member repeats k5, so the size stays 100 and the new value sits at index 5.
    big += "\"k5\":\"last\"}";
    const json::Document decoded_many = reader.decode(big);
    const Value& many = decoded_many.root();
    EXPECT_EQ(many.as_object().size(), 100u);
    EXPECT_EQ(many.at("k5").as_string(), "last");
    EXPECT_EQ(many.as_object().begin()[5].key.view(), "k5");
}

TEST(JsonDocument, RejectsWhatIsNotOneJsonText) {
    // The tab in "x\ty" is a real control character, which JSON forbids unescaped inside a string.
    // A leading byte order mark is refused too.
    const char* bad[] = {
        "",  "{",  "{\"a\":1,}",  "[1 2]",  "[01]",  "[1.]",  "{\"a\":1} x",  "{\"a\":1}{\"b\":2}",
        "\"ab\" x", "{\"a\":\"x\ty\"}",  "\xEF\xBB\xBF{}",  "[\"\\x\"]",  "NaN",  "{'a':1}", "[-]",
    };
    for (const char* text : bad) EXPECT_THROW(parse_json(text), JsonDecodeError) << text;
    EXPECT_NO_THROW(parse_json(" {\"a\" : [ ] }\n\r\t "));
    EXPECT_NO_THROW(parse_json("3"));
}

TEST(JsonDocument, DeepNestingIsAFaultNotACrash) {
    // The brackets are balanced, so depth alone is the reason for the error; recursing this deep
    // without a limit could overflow the stack and end the whole test program.
    const std::string deep(100000, '[');
    EXPECT_THROW(parse_json(deep + std::string(100000, ']')), JsonDecodeError);
}

TEST(JsonDocument, StructuralEqualityByValue) {
    // Member order does not count and 12 equals 12.0, whereas the order of list entries does
    // count.
    EXPECT_EQ(parse_json(R"({"a":12,"b":[1,{"x":null}]})"), parse_json(R"({"b":[1.0,{"x":null}],"a":12.0})"));
    EXPECT_NE(parse_json("[1,2]"), parse_json("[2,1]"));
    EXPECT_NE(parse_json(R"({"a":1})"), parse_json(R"({"a":1,"b":1})"));
    // 2^53 + 1 has no double of its own; converted, it would round to 9007199254740992 and compare
    // equal.
    EXPECT_NE(parse_json("9007199254740993"), parse_json("9007199254740992.0"));  // exact, not via double
    EXPECT_NE(parse_json("\"1\""), parse_json("1"));
    EXPECT_NE(parse_json("true"), parse_json("1"));
    EXPECT_NE(parse_json("false"), parse_json("0.0"));
    EXPECT_EQ(parse_json("[true,null]"), parse_json("[true,null]"));
}

TEST(BackslashPrepass, DoublesOnlyLoneBackslashes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"(C:\Temp)", R"(C:\\Temp)"},  {R"(C:\new)", R"(C:\new)"},    {R"(\u00e4)", R"(\\u00e4)"},
        {R"(a\\b)", R"(a\\b)"},         {R"(a\\\x)", R"(a\\\x)"},      {R"(end\)", R"(end\\)"},
        {R"(\"\/\b\f\r\t)", R"(\"\/\b\f\r\t)"},
    };
    for (const auto& c : cases) EXPECT_EQ(backslash_prepass(c.in), c.out) << c.in;
}

TEST(JsonFileReader, TellsOpenReadAndDecodeFailuresApart) {
    test::TempDir dir;
    test::write_file(dir / "ok.json", R"({"p":"C:\Temp","n":"C:\new","u":"\u00e4"})");
    test::write_file(dir / "bom.json", "\xEF\xBB\xBF{}");
    // 0xFC is a letter in Latin-1 but cannot occur in UTF-8; this counts as a failed read, not as
    // invalid JSON.
    test::write_file(dir / "latin1.json", "{\"a\":\"M\xFCller\"}");
    test::write_file(dir / "empty.json", "");
    test::write_file(dir / "cut.json", "{\"a\":[1,2");
    std::filesystem::create_directory(dir / "folder.json");

    JsonFileReader reader;
    const ReadResult ok = reader.read(dir / "ok.json");
    ASSERT_EQ(ok.outcome, ReadOutcome::ok) << ok.error;
    EXPECT_EQ(ok.document.at("p").as_string(), "C:\\Temp");
    // The path holds the escape \n, so the value contains a line break instead of a backslash and
    // an n.
    EXPECT_EQ(ok.document.at("n").as_string(), "C:\new");
    EXPECT_EQ(ok.document.at("u").as_string(), "\\u00e4");

    // The check without a document gives every file the verdict of the read.
    test::write_file(dir / "big.json", "[1, 123456789012345678901234567890]");
    // The number exceeds 64 bits: the check must accept it in big.json and still notice the
    // missing bracket here.
    test::write_file(dir / "big_cut.json", "[123456789012345678901234567890");
    const std::pair<const char*, ReadOutcome> cases[] = {
        {"bom.json", ReadOutcome::invalid_json},   {"latin1.json", ReadOutcome::read_failed},
        {"empty.json", ReadOutcome::invalid_json}, {"cut.json", ReadOutcome::invalid_json},
        {"big.json", ReadOutcome::ok},             {"big_cut.json", ReadOutcome::invalid_json},
        {"missing.json", ReadOutcome::open_failed}, {"folder.json", ReadOutcome::open_failed},
        {"ok.json", ReadOutcome::ok},  // the reader keeps working after failures (buffers are reused)
    };
    for (const auto& [name, outcome] : cases) {
        EXPECT_EQ(reader.read(dir / name).outcome, outcome) << name;
        EXPECT_EQ(reader.check(dir / name).outcome, outcome) << name;
    }
}

// The conversion reads each closing with its texts left in the reader: the
// document must be the one a copying read gives, with escaped texts, repeated
// keys and texts of every length, file after file through the same reader.
TEST(JsonFileReader, TransientReadGivesTheDocumentOfACopyingRead) {
    test::TempDir dir;
    test::write_file(dir / "texts.json",
                     R"({"k":"a","k":"b\n\"c"","long_key_of_more_than_sixteen":"xäy","l":["", "\\", 1.5]})");
    std::vector<std::filesystem::path> files = test::example_paths();
    // begin() + 1 needs at least one example path to be there.
    files.insert(files.begin() + 1, dir / "texts.json");
    // Two readers, because the texts of a transient document stay in its reader: a further read
    // through the same one could overwrite them before the comparison. For the same reason got is
    // compared within its own round of the loop.
    JsonFileReader copying, transient;
    for (const std::filesystem::path& file : files) {
        const ReadResult expected = copying.read(file);
        const ReadResult got = transient.read_transient(file);
        ASSERT_EQ(got.outcome, expected.outcome) << file;
        EXPECT_EQ(compact_json(got.document.root()), compact_json(expected.document.root())) << file;
        EXPECT_TRUE(got.document.root() == expected.document.root()) << file;
    }
}

}  // namespace
}  // namespace kfk
