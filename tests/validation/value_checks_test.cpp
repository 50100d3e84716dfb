/*
 * Checks the building blocks of the validation one by one, without files: numbers and amounts in a
 * declared notation, fixed VAT rates, UTF-8, dates and the two containers that number keys. Most
 * tests run a list of values against the expected answer and print the value on failure. The
 * containers are tested through the numbers they give: a new key gets the next one, a known key
 * its old one, and look-ups must agree with that afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/vat_split.hpp"
#include "validation/key_set.hpp"
#include "validation/value_checks.hpp"

namespace kfk::validation {
namespace {

TEST(NumberCheck, FollowsTheDeclaredNotation) {
    // The decimal symbol comes first, the grouping symbol second; swapped, 1.234,56 would no
    // longer be a number.
    const NumberNotation german{',', '.'};
    const NumberNotation english{'.', ','};
    struct Case {
        const char* value;
        NumberNotation notation;
        // The most decimals allowed, not a required count: with 2, both 1.234.567,8 and 1.234,56
        // pass. The form is judged apart from it, so 1,234 is a number with too many decimals,
        // while 12.34 is none.
        int accuracy;
        NumberVerdict verdict;
    };
    const Case cases[] = {
        {"1.234,56", german, 2, NumberVerdict::ok},
        {"1234,56", german, 2, NumberVerdict::ok},
        {"1.234.567,8", german, 2, NumberVerdict::ok},
        {"-0,00", german, 2, NumberVerdict::ok},
        {"+7", german, 0, NumberVerdict::ok},
        {"007", german, 0, NumberVerdict::ok},
        {"1,234", german, 2, NumberVerdict::too_many_decimals},
        {"7,0", german, 0, NumberVerdict::too_many_decimals},
        {"12.34", german, 2, NumberVerdict::not_a_number},     // grouping not in threes
        {"1.2345", german, 2, NumberVerdict::not_a_number},
        {"1234.567,00", german, 2, NumberVerdict::not_a_number},  // first group longer than three
        {".123", german, 2, NumberVerdict::not_a_number},
        {",5", german, 2, NumberVerdict::not_a_number},
        {"5,", german, 2, NumberVerdict::not_a_number},
        {"19%", german, 2, NumberVerdict::not_a_number},
        {"1 234", german, 2, NumberVerdict::not_a_number},
        {"12.5", german, 2, NumberVerdict::not_a_number},     // a point as decimal symbol
        {"-", german, 2, NumberVerdict::not_a_number},
        {"1,2,3", german, 2, NumberVerdict::not_a_number},
        {"True", german, 0, NumberVerdict::not_a_number},
        {"1,234.56", english, 2, NumberVerdict::ok},
        {"1.234,56", english, 2, NumberVerdict::not_a_number},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_number(c.value, c.notation, c.accuracy), c.verdict) << c.value;
    // With the last argument true a decimal symbol is refused, although 12,5 would fit the
    // notation and the two decimals allowed; digits alone still pass.
    EXPECT_EQ(check_number("12,5", german, 2, true), NumberVerdict::not_a_number);
    EXPECT_EQ(check_number("1250", german, 2, true), NumberVerdict::ok);
}

TEST(AmountInCents, RoundsHalfAwayFromZeroInTheNotation) {
    const NumberNotation german{',', '.'};
    const NumberNotation english{'.', ','};
    struct Case {
        const char* value;
        NumberNotation notation;
        // No value means that the text gives no amount: empty, a bare sign, a stray character, or
        // more digits than a long long can hold, which must not wrap round to some wrong sum.
        std::optional<long long> cents;
    };
    const Case cases[] = {
        {"7,20", german, 720},        {"7,2", german, 720},       {"7", german, 700},
        {"-0,05", german, -5},        {"1.234,56", german, 123456}, {"1,234.56", english, 123456},
        {"0,005", german, 1},         {"0,00499", german, 0},     {"-0,005", german, -1},
        {"12,34567", german, 1235},   {"+3,10", german, 310},     {"", german, std::nullopt},
        {"-", german, std::nullopt},  {"1%", german, std::nullopt}, {"1,2,3", german, std::nullopt},
        {"99999999999999999999", german, std::nullopt},
    };
    // Rounding looks at all further decimals: 0,005 gives 1 and -0,005 gives -1, but 0,00499 gives
    // 0, and 12,34567 is 1234.567 cents and gives 1235.
    for (const Case& c : cases) EXPECT_EQ(cents_of(c.value, c.notation), c.cents) << c.value;
}

// The rates of the keys with a rate of their own are the conversion's.
TEST(FixedVatRate, IsTheConversionsKeyTable) {
    for (const VatType& type : vat_types) {
        const std::string key = std::to_string(type.key);
        ASSERT_TRUE(fixed_vat_rate(key).has_value()) << key;
        // Rates are whole hundredths of a percent: a factor of 1.19 gives 1900. Rounding is needed
        // because 1.19 - 1.0 is slightly below 0.19 in binary and would be cut to 1899.
        EXPECT_EQ(*fixed_vat_rate(key), std::llround((type.factor - 1.0) * 10000.0)) << key;
    }
    EXPECT_FALSE(fixed_vat_rate("8").has_value());
    // The key is compared as text, so a leading zero makes it another key.
    EXPECT_FALSE(fixed_vat_rate("01").has_value());
}

TEST(TextCheck, CountsCharactersAndKnowsUtf8) {
    EXPECT_EQ(utf8_length("Müller"), 6u);
    EXPECT_EQ(utf8_length("😀"), 1u);
    EXPECT_TRUE(is_ascii("plain;text 0123456789"));
    // The ü stands at offset 16 with plain characters on both sides, so a check that looks only at
    // the beginning or the end would miss it.
    EXPECT_FALSE(is_ascii("plain text with ü in it"));
    for (const char* valid : {"", "Ärger", "€", "😀"}) EXPECT_TRUE(is_valid_utf8(valid)) << valid;
    // In order: a Latin-1 byte, a lead byte without its continuation, an overlong form of the
    // slash, a surrogate, a code point above U+10FFFF, and a three-byte character cut after two
    // bytes.
    for (const char* invalid : {"M\xFCller", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_FALSE(is_valid_utf8(invalid)) << invalid;
}

TEST(TimestampCheck, Iso8601DateTimesAndDates) {
    for (const char* good : {"2024-03-11T22:47:31+01:00", "2024-03-11T07:14:03.000Z", "2024-02-29T00:00:00",
                             "2024-03-11T22:47:31,5-05:30"})
        EXPECT_TRUE(is_iso8601_date_time(good)) << good;
    // Each value misses in one respect: no time, German notation, 29 February in a common year, a
    // space for the T, hour 24, an offset without colon, text after the Z, month 13.
    for (const char* bad : {"2024-03-11", "11.03.2024 22:47:31", "2023-02-29T00:00:00", "2024-03-11 22:47:31",
                            "2024-03-11T24:00:00", "2024-03-11T22:47:31+0100", "2024-03-11T22:47:31Zx",
                            "2024-13-01T00:00:00"})
        EXPECT_FALSE(is_iso8601_date_time(bad)) << bad;
    EXPECT_TRUE(is_iso8601_date("2024-03-12"));
    EXPECT_FALSE(is_iso8601_date("2024-3-12"));
}

TEST(DateFormatCheck, LettersStandForDigitsInRange) {
    EXPECT_TRUE(matches_date_format("31.12.2024", "DD.MM.YYYY"));
    // Upper and lower case are different fields: 59 is accepted for the minutes mm but would be
    // out of range for the month MM.
    EXPECT_TRUE(matches_date_format("2024-12-31 23:59:59", "YYYY-MM-DD hh:mm:ss"));
    EXPECT_FALSE(matches_date_format("32.12.2024", "DD.MM.YYYY"));
    EXPECT_FALSE(matches_date_format("31.13.2024", "DD.MM.YYYY"));
    EXPECT_FALSE(matches_date_format("31.12.24", "DD.MM.YYYY"));
    EXPECT_FALSE(matches_date_format("31/12/2024", "DD.MM.YYYY"));
    EXPECT_FALSE(matches_date_format("31.12.2024x", "DD.MM.YYYY"));
}

TEST(KeySet, NumbersKeysInOrderAndFindsThemAfterGrowing) {
    KeySet keys;
    // Enough keys to make the table grow repeatedly; the numbers must still be those of the order
    // of insertion, starting at 0.
    for (int i = 0; i < 5000; ++i) {
        const auto [number, added] = keys.insert("key " + std::to_string(i));
        ASSERT_TRUE(added);
        ASSERT_EQ(number, static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(keys.insert("key 42"), std::make_pair(std::uint32_t{42}, false));
    EXPECT_EQ(keys.find("key 4999"), 4999u);
    EXPECT_EQ(keys.find("key 5000"), std::nullopt);
    // Read as C strings, both keys would end at the zero byte and be equal, and the look-up of the
    // second would find the first.
    EXPECT_EQ(keys.insert(std::string_view("\0a", 2)).first, 5000u);  // bytes, not C strings
    EXPECT_EQ(keys.find(std::string_view("\0b", 2)), std::nullopt);
    // 5000 keys and the one with the zero byte; neither the repeated insert nor the failed
    // look-ups added anything.
    EXPECT_EQ(keys.size(), 5001u);
}

// Receipts come in rising order in our own sets, in any order in others:
// numbers, duplicates and look-ups must not depend on it. A plain map is the
// reference.
TEST(PairKeys, AgreeWithAMapInAnyOrderOfInsertion) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::string>> keys;
    };
    std::vector<std::pair<std::uint32_t, std::string>> rising, rising_then_back, with_text;
    // The step skips 2, 5, 8 and so on: 1, 3, 4, 6, 7, 9. That leaves 33 receipts for each closing
    // and gaps between them, which the look-ups of absent keys at the end rely on.
    for (std::uint32_t closing = 0; closing < 20; ++closing)
        for (int bon = 1; bon <= 50; bon += 1 + bon % 3) rising.emplace_back(closing, std::to_string(bon));
    rising_then_back = rising;
    // Closings 0 to 2 take 99 keys and "7" is the fifth of closing 3, so the insert must return
    // 1000 + 99 + 4 = 1103 and report nothing added.
    rising_then_back.emplace_back(3, "7");     // a duplicate
    rising_then_back.emplace_back(2, "1000");  // out of order, new
    with_text = rising;
    // Put among the keys of closing 3, so a text key of a later closing interrupts the rising
    // order and moves the numbers after it up by one.
    with_text.insert(with_text.begin() + 100, {5, "A-17"});
    with_text.emplace_back(19, "007");  // not canonical: kept as text
    // Already present from the rising keys: it must return that number and not the one of "007".
    with_text.emplace_back(19, "7");
    const Case cases[] = {{"rising", rising}, {"rising, then a duplicate and one back", rising_then_back},
                          {"text keys among them", with_text}};
    for (const Case& c : cases) {
        PairKeys keys(1000);
        std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> reference;
        for (const auto& key : c.keys) {
            const auto [number, added] = keys.insert(key.first, key.second);
            // The size is taken before the insertion, so a new key gets the next number from 1000
            // on; for a known key emplace changes nothing and returns the entry with its old
            // number.
            const auto [it, reference_added] =
                reference.emplace(key, static_cast<std::uint32_t>(1000 + reference.size()));
            ASSERT_EQ(added, reference_added) << c.name << ": " << key.first << "/" << key.second;
            ASSERT_EQ(number, it->second) << c.name << ": " << key.first << "/" << key.second;
        }
        for (const auto& [key, number] : reference) {
            // A hint may speed up the search but never change its result. Tried are none, the
            // exact number, one too low, one too high and 0; for the first and last key some of
            // these lie outside the numbers given.
            for (const std::optional<std::uint32_t> hint :
                 {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(number),
                  std::optional<std::uint32_t>(number - 3), std::optional<std::uint32_t>(number + 1),
                  std::optional<std::uint32_t>(0)})
                ASSERT_EQ(keys.find(key.first, key.second, hint), number) << c.name << ": " << key.second;
            // A finding names the receipt by the key its number was given.
            ASSERT_EQ(keys.key_of(number), key) << c.name << ": " << number;
        }
        // Absent for different reasons: a gap in the receipts, a closing past the last, a receipt
        // past the last, an unknown text key, and a number below the first.
        for (const auto& [closing, text] : {std::pair<std::uint32_t, std::string>{0, "2"}, {20, "1"}, {7, "51"},
                                            {5, "A-18"}, {0, "0"}})
            EXPECT_EQ(keys.find(closing, text, 1000u), std::nullopt) << c.name << ": " << closing << "/" << text;
    }
}

}  // namespace
}  // namespace kfk::validation
