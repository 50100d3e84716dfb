/*
 * Turns raw values into the texts the report prints: escaped HTML, German amounts and counts, and
 * dates. Amounts run from decimal() to euro(), counts from count_text() to counted(), and both
 * take their digit grouping from grouped_digits(). The two date functions share one format test
 * but differ when it fails: german_date() hands the text back, day_sort_key() gives an empty key.
 * Only escape_html() escapes.
 */
#include "report/html_text.hpp"

#include <charconv>
#include <cmath>

#include "core/german_numbers.hpp"

namespace kfk::report {

// Works in one pass over the input, so the "&" of a replacement is not escaped again.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string decimal(double value, int decimals) {
    // NaN and infinity print as zero.
    if (!std::isfinite(value)) value = 0.0;
    char buf[64];
    // to_chars ignores the locale and writes a point, which euro() searches for.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text(buf, result.ptr);
    // "-0.00" is no amount anyone wants to read.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string euro(double amount) {
    const std::string text = decimal(amount, 2);
    const bool negative = text.front() == '-';
    const std::size_t point = text.find('.');
    // The sign is taken off so that only digits are grouped: -1234.5 is "-1234.50" here, and
    // leaves "1234".
    const std::string whole = text.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
    // Appended piece by piece: g++ 12 warns falsely on "-" + std::string.
    std::string out(negative ? "-" : "");
    out += grouped_digits(whole);
    out += ',';
    out.append(text, point + 1);
    return out;
}

std::string count_text(std::uint64_t n) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, n);
    return grouped_digits(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
}

std::string count_text(std::int64_t n) {
    if (n >= 0) return count_text(static_cast<std::uint64_t>(n));
    std::string out("-");
    // Adding 1 before negating keeps the smallest int64 from overflowing: -5 gives 4, then 5.
    out += count_text(static_cast<std::uint64_t>(-(n + 1)) + 1);
    return out;
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
    std::string text = count_text(n);
    text += ' ';
    // Zero takes the plural.
    text += n == 1 ? one : many;
    return text;
}

namespace {

// Tests the form only, not the calendar.
bool is_iso_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

std::string german_date(std::string_view iso_day) {
    if (!is_iso_day(iso_day)) return std::string(iso_day);
    std::string text;
    text += iso_day.substr(8, 2);
    text += '.';
    text += iso_day.substr(5, 2);
    text += '.';
    text += iso_day.substr(0, 4);
    return text;
}

// "2024-03-09" becomes "20240309", which sorts as a number.
std::string day_sort_key(std::string_view iso_day) {
    if (!is_iso_day(iso_day)) return {};
    std::string key;
    key += iso_day.substr(0, 4);
    key += iso_day.substr(5, 2);
    key += iso_day.substr(8, 2);
    return key;
}

}  // namespace kfk::report
