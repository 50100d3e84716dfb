/*
 * Tests text values for form and turns amounts and tax keys into whole hundredths. The functions
 * are independent of each other and keep no state between calls; the number check works in two
 * stages, and the date checks read their digits through one shared helper. Bad input is answered
 * with false, not_a_number or an empty optional, not with an exception.
 */
#include "validation/value_checks.hpp"

#include <cstdint>
#include <cstring>

namespace kfk::validation {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads `count` digits at `pos` as a number; false when one is no digit.
bool digits_at(std::string_view text, std::size_t pos, std::size_t count, int& out) noexcept {
    // The length is tested before any character is read, so a caller may pass a position at or
    // past the end. On failure out keeps its old value.
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

bool is_leap_year(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; both ISO checks test that range earlier in
// the same condition.
int days_in_month(int year, int month) noexcept {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// The integer part: digits, either ungrouped or in groups of three after a
// first group of one to three.
bool is_integer_part(std::string_view digits, char grouping) noexcept {
    if (digits.empty()) return false;
    if (grouping == 0 || digits.find(grouping) == std::string_view::npos) {
        for (const char c : digits)
            if (!is_digit(c)) return false;
        return true;
    }
    std::size_t group = 0;
    bool first = true;
    for (const char c : digits) {
        if (c == grouping) {
            // A group that ends at a grouping sign needs one to three digits if it is the first,
            // and exactly three after that: with a point as the sign, 1234.567 fails on its first
            // group, and a leading point fails on an empty one.
            if (group == 0 || group > 3 || (!first && group != 3)) return false;
            first = false;
            group = 0;
        } else if (is_digit(c)) {
            ++group;
        } else {
            return false;
        }
    }
    // No sign follows the last group, so its size is tested here: 1.23 ends with two digits and
    // fails.
    return group == 3;
}

}  // namespace

bool is_ascii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    // The bits of all bytes are gathered and their top bits tested once at the end; empty text
    // passes.
    std::uint64_t any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        // The copy puts no demand on the alignment of p, and byte order does not matter because
        // the mask treats all eight bytes alike.
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; n; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t code = 0;
        // C0 and C1 could only encode values below 0x80 in two bytes, so they fall to the last
        // branch together with stray continuation bytes and everything above F4.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes, so one cut off by the end of the text fails before
        // p[i] is read.
        if (static_cast<std::size_t>(end - p) <= extra) return false;
        for (std::size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Rejects values that would fit a shorter sequence, the surrogates, and what F4 can still
        // encode beyond 0x10FFFF.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        p += extra + 1;
    }
    return true;
}

// Counts the bytes that are no continuation bytes, which is the number of characters only if the
// text is valid UTF-8.
std::size_t utf8_length(std::string_view text) noexcept {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

NumberVerdict check_number(std::string_view value, const NumberNotation& notation, int accuracy,
                           bool implied) noexcept {
    // A verdict from the plain check is final; the steps below run only for values it leaves open.
    if (const auto verdict = check_plain_number(value, notation, accuracy, implied)) return *verdict;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) value.remove_prefix(1);
    const std::size_t decimal = value.find(notation.decimal);
    const std::string_view integer = value.substr(0, decimal);
    if (!is_integer_part(integer, notation.grouping)) return NumberVerdict::not_a_number;
    if (decimal == std::string_view::npos) return NumberVerdict::ok;
    if (implied) return NumberVerdict::not_a_number;
    const std::string_view fraction = value.substr(decimal + 1);
    if (fraction.empty()) return NumberVerdict::not_a_number;
    for (const char c : fraction)
        if (!is_digit(c)) return NumberVerdict::not_a_number;
    // Digits are tested before their number: with a decimal comma and an accuracy of 2, 1,23x is
    // not_a_number and 1,234 is too_many_decimals.
    return fraction.size() > static_cast<std::size_t>(accuracy) ? NumberVerdict::too_many_decimals
                                                                 : NumberVerdict::ok;
}

bool is_iso8601_date_time(std::string_view v) noexcept {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (v.size() < 19 || !digits_at(v, 0, 4, year) || v[4] != '-' || !digits_at(v, 5, 2, month) || v[7] != '-' ||
        !digits_at(v, 8, 2, day) || v[10] != 'T' || !digits_at(v, 11, 2, hour) || v[13] != ':' ||
        !digits_at(v, 14, 2, minute) || v[16] != ':' || !digits_at(v, 17, 2, second))
        return false;
    // The month range must be tested before days_in_month uses it. A second of 60 is accepted, as
    // a leap second is written that way.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    std::size_t pos = 19;
    if (pos < v.size() && (v[pos] == '.' || v[pos] == ',')) {
        const std::size_t start = ++pos;
        while (pos < v.size() && is_digit(v[pos])) ++pos;
        if (pos == start) return false;
    }
    if (pos == v.size()) return true;
    if (v[pos] == 'Z') return pos + 1 == v.size();
    int offset_hours = 0, offset_minutes = 0;
    // The offset takes exactly the last six characters: in 2024-02-29T12:00:00+01:00 pos is 19 and
    // the size 25. The size test comes before v[pos + 3] is read.
    return (v[pos] == '+' || v[pos] == '-') && v.size() == pos + 6 && digits_at(v, pos + 1, 2, offset_hours) &&
           v[pos + 3] == ':' && digits_at(v, pos + 4, 2, offset_minutes) && offset_hours <= 23 &&
           offset_minutes <= 59;
}

bool is_iso8601_date(std::string_view v) noexcept {
    int year = 0, month = 0, day = 0;
    return v.size() == 10 && digits_at(v, 0, 4, year) && v[4] == '-' && digits_at(v, 5, 2, month) && v[7] == '-' &&
           digits_at(v, 8, 2, day) && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool matches_date_format(std::string_view value, std::string_view format) noexcept {
    struct Field {
        std::string_view token;
        int low, high;
    };
    // YYYY must stand before YY, since the first token that fits is taken. Case counts: MM is the
    // month, mm the minute.
    static constexpr Field FIELDS[] = {{"YYYY", 0, 9999}, {"YY", 0, 99},  {"MM", 1, 12}, {"DD", 1, 31},
                                       {"hh", 0, 23},     {"HH", 0, 23},  {"mm", 0, 59}, {"ss", 0, 59}};
    std::size_t v = 0;
    std::size_t f = 0;
    while (f < format.size()) {
        bool matched = false;
        for (const Field& field : FIELDS) {
            if (format.substr(f).starts_with(field.token)) {
                int number = 0;
                // Each field is held to its own range only, without the calendar: 31.02.2024
                // matches DD.MM.YYYY.
                if (!digits_at(value, v, field.token.size(), number) || number < field.low || number > field.high)
                    return false;
                v += field.token.size();
                f += field.token.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (v >= value.size() || value[v] != format[f]) return false;
        ++v;
        ++f;
    }
    return v == value.size();
}

std::optional<long long> cents_of(std::string_view value, const NumberNotation& notation) noexcept {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) ++i;
    long long whole = 0;
    bool digits = false;
    for (; i < value.size() && value[i] != notation.decimal; ++i) {
        if (notation.grouping && value[i] == notation.grouping) continue;
        // The limit is tested before a digit is added, so whole stays below 10^16 + 10 and the
        // later multiplication by 100 fits a long long.
        if (!is_digit(value[i]) || whole > 1'000'000'000'000'000LL) return std::nullopt;
        whole = whole * 10 + (value[i] - '0');
        digits = true;
    }
    long long fraction = 0;  // the first three decimals, for the rounding
    int places = 0;
    if (i < value.size()) {
        for (++i; i < value.size(); ++i) {
            if (!is_digit(value[i])) return std::nullopt;
            digits = true;
            if (places < 3) {
                fraction = fraction * 10 + (value[i] - '0');
                ++places;
            }
        }
    }
    if (!digits) return std::nullopt;
    // Pads to thousandths, so that the third decimal can decide the rounding: with a decimal
    // comma, 12,5 gives 500 and 1250 cents, while 12,345 gives 1234 cents and a rest of 5, so
    // 1235.
    for (; places < 3; ++places) fraction *= 10;
    long long cents = whole * 100 + fraction / 10;
    if (fraction % 10 >= 5) ++cents;  // half away from zero: the sign comes after
    return negative ? -cents : cents;
}

// Keys are compared as text, so 02 is not 2. An unknown key gives nullopt, which keeps it apart
// from a key whose rate is 0; key 2 gives 700, that is 7 percent.
std::optional<long long> fixed_vat_rate(std::string_view key) noexcept {
    struct Rate {
        std::string_view key;
        long long hundredths;
    };
    // The conversion's key table (vat_types); a test holds the two together.
    static constexpr Rate RATES[] = {{"1", 1900},  {"2", 700},   {"3", 1070},  {"4", 550},  {"5", 0},
                                     {"6", 0},     {"7", 0},     {"11", 1900}, {"12", 700}, {"13", 1070},
                                     {"21", 1600}, {"22", 500},  {"23", 950},  {"33", 900}};
    for (const Rate& rate : RATES)
        if (rate.key == key) return rate.hundredths;
    return std::nullopt;
}

}  // namespace kfk::validation
