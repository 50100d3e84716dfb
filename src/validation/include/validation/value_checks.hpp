// Checks of single values against what index.xml declares for their column.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kfk::validation {

/// True when every byte is ASCII (below 0x80).
bool is_ascii(std::string_view text) noexcept;

/// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

/// Characters of a UTF-8 text (bytes that begin a character).
std::size_t utf8_length(std::string_view text) noexcept;

/// The declared notation of Numeric values. `grouping` 0: no grouping symbol.
struct NumberNotation {
    char decimal = ',';
    char grouping = '.';
};

enum class NumberVerdict { ok, not_a_number, too_many_decimals };

/// The common forms of a Numeric value, read in one pass where every value
/// of the set passes: an optional sign, then digits, or digits, the decimal
/// symbol and digits ("-1234", "1234,56"). nullopt for any other text, which
/// check_number() reads in full.
inline std::optional<NumberVerdict> check_plain_number(std::string_view value, const NumberNotation& notation,
                                                       int accuracy, bool implied = false) noexcept {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (is_digit(notation.decimal) || is_digit(notation.grouping)) return std::nullopt;
    std::size_t i = !value.empty() && (value.front() == '-' || value.front() == '+') ? 1 : 0;
    const std::size_t integer_start = i;
    while (i < value.size() && is_digit(value[i])) ++i;
    if (i == integer_start) return std::nullopt;
    if (i == value.size()) return NumberVerdict::ok;
    if (value[i] != notation.decimal) return std::nullopt;
    if (implied) return NumberVerdict::not_a_number;
    const std::size_t fraction_start = ++i;
    while (i < value.size() && is_digit(value[i])) ++i;
    if (i != value.size() || i == fraction_start) return NumberVerdict::not_a_number;
    return i - fraction_start > static_cast<std::size_t>(accuracy) ? NumberVerdict::too_many_decimals
                                                                   : NumberVerdict::ok;
}

/// A non-empty Numeric value: an optional sign, digits (grouped in threes by
/// the grouping symbol, or not grouped at all), then the decimal symbol and at
/// least one digit when it has decimals. More decimals than `accuracy` is its
/// own verdict; with `implied` the value carries no decimal symbol at all.
NumberVerdict check_number(std::string_view value, const NumberNotation& notation, int accuracy,
                           bool implied = false) noexcept;

/// An ISO 8601 date-time: YYYY-MM-DDThh:mm:ss, optional fraction of a second,
/// optional Z or an offset +hh:mm / -hh:mm; real calendar dates only.
bool is_iso8601_date_time(std::string_view value) noexcept;

/// An ISO 8601 calendar date YYYY-MM-DD.
bool is_iso8601_date(std::string_view value) noexcept;

/// A Date value against a GDPdU Format such as DD.MM.YYYY: the letters YYYY,
/// YY, MM, DD, hh, mm, ss stand for digits (month 01-12, day 01-31, hour
/// 00-23, minute and second 00-59); every other character stands for itself.
bool matches_date_format(std::string_view value, std::string_view format) noexcept;

/// A Numeric value in whole cents, rounded half away from zero: amounts are
/// compared as audit software compares them. nullopt when it is no number
/// in the notation or too large.
std::optional<long long> cents_of(std::string_view value, const NumberNotation& notation) noexcept;

/// The rate in hundredths of a percent (19 % = 1900) of a VAT key with a rate
/// of its own, as the conversion's key table has it; nullopt for any other
/// key, which the register names and rates itself.
std::optional<long long> fixed_vat_rate(std::string_view key) noexcept;

}  // namespace kfk::validation
