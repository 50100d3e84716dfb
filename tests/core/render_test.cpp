#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/json_reader.hpp"
#include "core/render.hpp"

namespace kfk {
namespace {

using json::Value;

TEST(RenderDouble, ShortestRoundTripWithPythonLikeLayout) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {1.0, "1.0"},         {-0.0, "-0.0"},         {2.5, "2.5"},
        {100.0, "100.0"},     {0.1, "0.1"},           {0.0001, "0.0001"},
        {0.00001, "1e-05"},   {1.5e-5, "1.5e-05"},    {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},      {12345678901234567.0, "1.2345678901234568e+16"},
        {997.3100000000001, "997.3100000000001"},     {1e100, "1e+100"},
        {123.456, "123.456"}, {-7.25, "-7.25"},
    };
    for (const auto& c : cases) EXPECT_EQ(render_double(c.value), c.expected) << c.expected;
    EXPECT_EQ(render_double(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(render_double(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Plain, RendersEveryKindOfValue) {
    EXPECT_EQ(plain(Value("Müller")), "Müller");
    EXPECT_EQ(plain(Value(std::int64_t{-42})), "-42");
    EXPECT_EQ(plain(Value(1.0)), "1.0");
    EXPECT_EQ(plain(Value(true)), "True");
    EXPECT_EQ(plain(Value(false)), "False");
    EXPECT_EQ(plain(Value(nullptr)), "");
    EXPECT_EQ(plain(nullptr), "");
    EXPECT_EQ(plain(parse_json("123456789012345678901234567890")), "123456789012345678901234567890");
    EXPECT_EQ(plain(parse_json(R"({"a":1,"b":[2.0,"ä\"x",null,true]})")), R"({"a":1,"b":[2.0,"ä\"x",null,true]})");
}

TEST(QuotingRule, QuotesOnlyWhatWouldBreakTheRecord) {
    struct Case {
        std::string text;
        std::string field;
    };
    const Case cases[] = {
        {"Müller; Söhne", "\"Müller; Söhne\""},
        {"a\nb;c", "\"a;b;c\""},
        {"a\nb", "\"a;b\""},                   // a lone line feed would split the record
        {"say \"hi\"", "say \"hi\""},          // inner quotes alone stay as they are
        {"\"quoted\"", "\"\"\"quoted\"\"\""},  // a leading quote would be read as quoting
        {"x;\"y\"", "\"x;\"\"y\"\"\""},        // quotes inside a quoted field are doubled
        {"a\r\nb", "\"a\r;b\""},               // CR stays, LF becomes ";"
        {"a\rb", "\"a\rb\""},                  // a lone CR would end the record for many readers
        {"\r", "\"\r\""},
        {"Zwischensumme\r", "\"Zwischensumme\r\""},
        {std::string(40, 'x') + "\r", "\"" + std::string(40, 'x') + "\r\""},  // long texts take another scan
        {std::string(40, 'x') + ";", "\"" + std::string(40, 'x') + ";\""},
        {"", ""},
        {"plain", "plain"},
        // Texts are scanned eight bytes at a time: a breaker on either side of
        // a word's edge, and bytes that differ from one only in the top bit.
        {"1234567;", "\"1234567;\""},
        {"12345678;", "\"12345678;\""},
        {"123456789012345\n", "\"123456789012345;\""},
        {"1234567890123456\r", "\"1234567890123456\r\""},
        {"» Grüße « \xC2\x8a\xC2\x8d", "» Grüße « \xC2\x8a\xC2\x8d"},
        // ... and sixteen at a time where the processor can: a breaker at the
        // last and the first byte of a block, and none in three blocks.
        {std::string(15, 'x') + ";" + std::string(20, 'y'),
         "\"" + std::string(15, 'x') + ";" + std::string(20, 'y') + "\""},
        {std::string(16, 'x') + "\n" + std::string(20, 'y'),
         "\"" + std::string(16, 'x') + ";" + std::string(20, 'y') + "\""},
        {std::string(31, 'x') + "\r", "\"" + std::string(31, 'x') + "\r\""},
        {std::string(48, 'x'), std::string(48, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_field(c.text), c.field) << c.text;
    EXPECT_EQ(fix_string(Value(3.0)), "3.0");
    EXPECT_EQ(fix_string(nullptr), "");
}

TEST(FormatFloat, FixedPointWithGermanSeparators) {
    struct Case {
        Value value;
        int accuracy;
        const char* expected;
    };
    const Case cases[] = {
        {Value(1234.5), 2, "1.234,50"},
        {Value(1234567.891), 2, "1.234.567,89"},
        {Value(0.5), 2, "0,50"},
        {Value(std::int64_t{-7}), 2, "-7,00"},
        {Value(std::int64_t{2}), 3, "2,000"},
        {Value(std::int64_t{1000000}), 2, "1.000.000,00"},
        {Value(2.675), 2, "2,67"},  // the double lies just below 2.675
        {Value(0.125), 2, "0,12"},  // exact tie: to even
        {Value(0.375), 2, "0,38"},
        {Value(-0.001), 2, "-0,00"},
        {Value(-0.0), 2, "-0,00"},
        {Value(999.995), 2, "1.000,00"},  // stored slightly above .995
        {Value(1.005), 2, "1,00"},      // stored slightly below .005
        {Value(999999.999), 2, "1.000.000,00"},
        {Value(std::int64_t{123}), 0, "123"},
        {Value(std::int64_t{-1234}), 0, "-1.234"},
        {Value(1e17), 2, "100.000.000.000.000.000,00"},      // scaled, still within 64 bits
        {Value(1e18), 2, "1.000.000.000.000.000.000,00"},    // scaled, beyond 64 bits
        {Value(0.5), 19, "0,5000000000000000000"},
        {Value("12.5"), 2, "12,50"},
        {Value(" 19 "), 2, "19,00"},
        {Value("-1e3"), 2, "-1.000,00"},
        {Value(".5"), 2, "0,50"},
        {Value("1,5"), 2, "1,5"},
        {Value("19%"), 2, "19%"},
        {Value("abc"), 2, "abc"},
        {Value("inf"), 2, "inf"},
        {Value("1_000"), 2, "1_000"},
        {Value(""), 2, ""},
        {Value("a;b"), 2, "\"a;b\""},  // passed-through texts never break the record
        {Value(true), 2, "True"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float(c.value, c.accuracy), c.expected) << plain(c.value);
}

// The digits must always be those of the exact binary value rounded half to
// even, whichever way the rendering finds them: compared with libstdc++'s
// exact fixed rendering on amounts, their neighbouring doubles and wide values.
TEST(FormatFloat, DigitsAreTheExactValueRounded) {
    std::mt19937_64 random(20261215);
    auto reference = [](double d, int accuracy) {
        std::array<char, 400> buf;
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed, accuracy);
        return std::string(buf.data(), r.ptr);
    };
    auto ungrouped = [](std::string s) {
        std::erase(s, '.');
        std::replace(s.begin(), s.end(), ',', '.');
        return s;
    };
    for (int i = 0; i < 200000; ++i) {
        const int accuracy = static_cast<int>(random() % 8);
        const double cents = static_cast<double>(static_cast<std::int64_t>(random() % 2000000000) - 1000000000);
        double d = 0;
        switch (i % 4) {
            case 0: d = cents / 100.0; break;
            case 1: d = cents / 1000.0; break;
            case 2: d = std::nextafter(cents / 200.0, (i & 8) ? 1e300 : -1e300); break;
            default: {
                const std::uint64_t bits = random();
                std::memcpy(&d, &bits, sizeof d);
                if (!std::isfinite(d)) continue;
            }
        }
        ASSERT_EQ(ungrouped(format_number(d, accuracy)), reference(d, accuracy)) << plain(Value(d)) << " " << accuracy;
    }
}

TEST(FormatFloat, AbsentOrNullIsAnErrorForTheWriter) {
    EXPECT_THROW(format_float(nullptr, 2), MissingNumber);
    EXPECT_THROW(format_float(Value(nullptr), 2), MissingNumber);
}

// A literal beyond the range of a double reads as infinity. No field may ever
// say "inf" or "nan": every rendering for a field refuses such a number, and
// the error points at the value (the place that catches it names its path).
TEST(FormatFloat, NonFiniteNumbersAreRefusedByEveryFieldRendering) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Value value;
        const char* description;
    };
    const Case cases[] = {
        {parse_json("1e400"), "endliche Zahl erwartet, unendlich gefunden"},
        {parse_json("-1e400"), "endliche Zahl erwartet, minus unendlich gefunden"},
        {Value(nan), "endliche Zahl erwartet, NaN gefunden"},
        {Value(" 1e400 "), "endliche Zahl erwartet, unendlich gefunden"},  // a text read as a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(compact_json(c.value));
        EXPECT_TRUE(is_non_finite_number(c.value));
        try {
            (void)format_float(c.value, 2);
            ADD_FAILURE() << "format_float rendered a non-finite number";
        } catch (const NonFiniteNumber& e) {
            EXPECT_STREQ(e.what(), c.description);
            EXPECT_EQ(e.where(), &c.value);
        }
        if (!c.value.is_string()) {
            EXPECT_THROW((void)fix_string(c.value), NonFiniteNumber);
            EXPECT_THROW((void)format_bool(c.value), NonFiniteNumber);
            EXPECT_THROW((void)plain_field(c.value), NonFiniteNumber);
            EXPECT_THROW((void)finite_value(c.value), NonFiniteNumber);
        }
    }
    for (const double d : {inf, -inf, nan}) EXPECT_THROW((void)format_number(d, 2), MissingNumber);
    // A non-finite number is a MissingNumber: every place that copes with an
    // absent number copes with it alike.
    EXPECT_THROW((void)format_float(Value(inf), 2), MissingNumber);
    // A list written into a field as JSON, and its value at fault.
    const Value list = parse_json(R"([1,{"a":1e400}])");
    try {
        (void)fix_string(list);
        ADD_FAILURE() << "fix_string rendered a list holding infinity";
    } catch (const NonFiniteNumber& e) {
        EXPECT_EQ(e.where(), &list.as_array()[1].at("a"));
    }

    // What stays: a text that only looks like a word, a whole number too wide
    // for a double, and the log renderings.
    EXPECT_FALSE(is_non_finite_number(Value("inf")));
    EXPECT_EQ(format_float(Value("inf"), 2), "inf");
    const Value wide = parse_json("1" + std::string(400, '0'));
    EXPECT_FALSE(is_non_finite_number(wide));
    EXPECT_TRUE(format_float(wide, 2).ends_with(".000,00"));
    EXPECT_EQ(plain(Value(inf)), "inf");
}

TEST(FormatBool, TruthWordsBecomeDigits) {
    struct Case {
        Value value;
        const char* expected;
    };
    const Case cases[] = {
        {Value(true), "1"},      {Value(false), "0"},      {Value("wahr"), "1"},   {Value("TRUE"), "1"},
        {Value("Falsch"), "0"},  {Value("unwahr"), "0"},   {Value("false"), "0"},  {Value("ja"), "ja"},
        {Value(nullptr), ""},    {Value(std::int64_t{1}), "1"}, {Value("x;y"), "\"x;y\""},
    };
    for (const auto& c : cases) EXPECT_EQ(format_bool(c.value), c.expected) << plain(c.value);
    EXPECT_EQ(format_bool(nullptr), "");
}

TEST(RoundTo, CorrectRoundingOfTheBinaryValue) {
    EXPECT_EQ(round_to(2.675, 2), 2.67);
    EXPECT_EQ(round_to(0.125, 2), 0.12);
    EXPECT_EQ(round_to(0.135, 2), 0.14);  // 0.135 is stored slightly above
    EXPECT_EQ(round_to(-1.005, 2), -1.0);
    EXPECT_EQ(round_to(84.03361344537815, 2), 84.03);
    EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
    EXPECT_TRUE(std::signbit(round_to(-0.001, 2)));  // as "-0.00" read back

    // Whatever path it takes, the result is the double that the exactly
    // rounded decimal text reads back as.
    std::mt19937_64 random(1215);
    for (int i = 0; i < 100000; ++i) {
        const int decimals = static_cast<int>(random() % 6);
        double d = static_cast<double>(static_cast<std::int64_t>(random() % 4000000000) - 2000000000) / 1000.0;
        if (i % 3 == 0) d = std::nextafter(d, (i & 4) ? 1e300 : -1e300);
        if (i % 7 == 0) d *= 1e9;  // beyond the whole numbers a double holds exactly
        std::array<char, 400> buf;
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed, decimals);
        double expected = 0;
        std::from_chars(buf.data(), r.ptr, expected);
        ASSERT_EQ(round_to(d, decimals), expected) << plain(Value(d)) << " " << decimals;
    }
}

}  // namespace
}  // namespace kfk
