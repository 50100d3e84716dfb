// Number fields: the exact decimal of a binary value, rounded half to even,
// with German separators. All output goes through integer arithmetic or
// std::to_chars, so the locale never changes a byte.
#include "core/render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kfk {

namespace {

constexpr int kMaxExactAccuracy = 19;

// 10^0 to 10^19, all below 2^64: one multiplication scales a mantissa.
constexpr std::array<std::uint64_t, kMaxExactAccuracy + 1> kWholePowersOfTen = [] {
    std::array<std::uint64_t, kMaxExactAccuracy + 1> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

// |d| scaled by 10^accuracy and rounded to a whole number from the exact
// binary value, ties to even (12.345 at two places gives 1234 or 1235 as the
// stored double lies). A double is m * 2^e with m below 2^53, and m * 10^19 is
// below 2^117, so the product and the remainder of the shift are exact in 128
// bits. False for values too wide for that (beyond about 2^63).
bool scaled_whole(double d, int accuracy, unsigned __int128& out) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(d) & ~(std::uint64_t{1} << 63);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int e = (biased == 0 ? 1 : biased) - 1075;
    const unsigned __int128 p = static_cast<unsigned __int128>(m) * kWholePowersOfTen[accuracy];
    if (e >= 0) {
        if (e > 10) return false;
        out = p << e;
        return true;
    }
    const int shift = -e;
    if (shift >= 118) {  // below half a unit of the last place
        out = 0;
        return true;
    }
    unsigned __int128 q = p >> shift;
    const unsigned __int128 rest = p - (q << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    out = q;
    return true;
}

// Decimal digits of a whole number, at least `min_digits` of them.
std::size_t whole_digits(unsigned __int128 n, std::size_t min_digits, char* out) noexcept {
    char tmp[48];
    std::size_t len = 0;
    while (n >= 10'000'000'000'000'000'000ULL) {
        const auto low = static_cast<std::uint64_t>(n % 10'000'000'000'000'000'000ULL);
        n /= 10'000'000'000'000'000'000ULL;
        auto low_digits = low;
        for (int k = 0; k < 19; ++k, low_digits /= 10) tmp[sizeof tmp - 1 - len++] = static_cast<char>('0' + low_digits % 10);
    }
    for (auto low = static_cast<std::uint64_t>(n); low != 0; low /= 10) tmp[sizeof tmp - 1 - len++] = static_cast<char>('0' + low % 10);
    while (len < min_digits) tmp[sizeof tmp - 1 - len++] = '0';
    std::memcpy(out, tmp + sizeof tmp - len, len);
    return len;
}

// "-1234567,891" style: "." between groups of three, "," before the decimals.
std::string grouped_decimal(bool negative, std::string_view digits, std::size_t decimals) {
    const std::size_t whole = digits.size() - decimals;
    std::string out;
    out.resize(negative + whole + (whole - 1) / 3 + (decimals ? decimals + 1 : 0));
    char* p = out.data();
    if (negative) *p++ = '-';
    for (std::size_t k = 0; k < whole; ++k) {
        if (k > 0 && (whole - k) % 3 == 0) *p++ = '.';
        *p++ = digits[k];
    }
    if (decimals) {
        *p++ = ',';
        std::memcpy(p, digits.data() + whole, decimals);
    }
    return out;
}

// grouped_decimal of the digits of `scaled` (at least one whole digit). Every
// number field of a closing passes here: a value that fits into 64 bits (all
// amounts, by far) is written from its last digit backwards into one buffer,
// without an intermediate copy of its digits.
std::string grouped_scaled(bool negative, unsigned __int128 scaled, std::size_t decimals) {
    if (scaled > std::numeric_limits<std::uint64_t>::max()) {
        char digits[48];
        const std::size_t n = whole_digits(scaled, decimals + 1, digits);
        return grouped_decimal(negative, std::string_view(digits, n), decimals);
    }
    auto n = static_cast<std::uint64_t>(scaled);
    char buf[64];  // 20 digits with their 6 group points, up to 19 decimals, a comma and a sign
    char* p = buf + sizeof buf;
    for (std::size_t k = 0; k < decimals; ++k, n /= 10) *--p = static_cast<char>('0' + n % 10);
    if (decimals) *--p = ',';
    for (int in_group = 0;; ++in_group, n /= 10) {
        if (in_group == 3) {
            *--p = '.';
            in_group = 0;
        }
        *--p = static_cast<char>('0' + n % 10);
        if (n < 10) break;
    }
    if (negative) *--p = '-';
    return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

}  // namespace

namespace {

std::string non_finite_description(double d) {
    const char* found = std::isnan(d) ? "NaN" : d < 0 ? "minus unendlich" : "unendlich";
    return std::string("endliche Zahl erwartet, ") + found + " gefunden";
}

}  // namespace

NonFiniteNumber::NonFiniteNumber(double d, const void* where) : MissingNumber(non_finite_description(d), where) {}

std::string format_number(double d, int accuracy) {
    if (!std::isfinite(d)) throw NonFiniteNumber(d, nullptr);
    const bool negative = std::signbit(d);
    unsigned __int128 scaled = 0;
    if (accuracy >= 0 && accuracy <= kMaxExactAccuracy && scaled_whole(d, accuracy, scaled)) {
        return grouped_scaled(negative, scaled, static_cast<std::size_t>(accuracy));
    }
    // Wide values: libstdc++'s exact fixed rendering.
    std::array<char, 400> buf;  // the widest double in fixed notation needs 310 + decimals
    const auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(d), std::chars_format::fixed,
                                         std::max(accuracy, 0));
    if (ec != std::errc()) throw std::runtime_error("number rendering failed");
    std::string text(buf.data(), ptr);
    const std::size_t point = text.find('.');
    std::size_t decimals = 0;
    if (point != std::string::npos) {
        decimals = text.size() - point - 1;
        text.erase(point, 1);
    }
    return grouped_decimal(negative, text, decimals);
}

namespace {

// A whole number written with more digits than a double can hold (beyond
// about 1.8e308) would become "inf"; its digits are grouped instead, and the
// decimals are zeros.
std::string format_whole_digits(std::string_view digits, int accuracy) {
    std::string out;
    if (!digits.empty() && digits.front() == '-') {
        out.push_back('-');
        digits.remove_prefix(1);
    }
    out.reserve(digits.size() + digits.size() / 3 + 2 + static_cast<std::size_t>(std::max(accuracy, 0)));
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) out.push_back('.');
        out.push_back(digits[k]);
    }
    if (accuracy > 0) {
        out.push_back(',');
        out.append(static_cast<std::size_t>(accuracy), '0');
    }
    return out;
}

}  // namespace

std::string format_float(const json::Value* v, int accuracy) {
    if (!v) throw MissingNumber("Zahl fehlt", nullptr);
    switch (v->type()) {
        case json::Type::Null: throw MissingNumber("Zahl erwartet, null gefunden", v);
        case json::Type::BigInt: {
            const double d = v->to_double();
            return std::isfinite(d) ? format_number(d, accuracy) : format_whole_digits(plain(*v), accuracy);
        }
        case json::Type::Int: return format_number(static_cast<double>(v->as_int()), accuracy);
        case json::Type::Double: {
            const double d = v->as_double();
            if (!std::isfinite(d)) throw NonFiniteNumber(d, v);
            return format_number(d, accuracy);
        }
        case json::Type::String: {
            double d = 0;
            if (!parse_decimal_text(v->as_string(), d)) return quote_field(v->as_string());
            if (!std::isfinite(d)) throw NonFiniteNumber(d, v);
            return format_number(d, accuracy);
        }
        default: return quote_field(plain_field(*v));
    }
}

std::string format_member_float(const json::Value& holder, std::string_view key, int accuracy) {
    const json::Value* v = holder.find(key);
    if (!v) throw MissingNumber("Zahl fehlt: '" + std::string(key) + "'", &holder);
    return format_float(*v, accuracy);
}

bool is_non_finite_number(const json::Value& v) {
    if (v.is_double()) return !std::isfinite(v.as_double());
    double d = 0;
    return v.is_string() && parse_decimal_text(v.as_string(), d) && !std::isfinite(d);
}

double finite_value(const json::Value& v) {
    const double d = v.to_double();
    if (!std::isfinite(d)) throw NonFiniteNumber(d, &v);
    return d;
}

double round_to(double d, int decimals) {
    if (!std::isfinite(d)) return d;
    // The rounded decimal as a whole number over a power of ten, both exact
    // doubles: their quotient is the double nearest to the decimal, as reading
    // its text back would give.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                              1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    unsigned __int128 scaled = 0;
    if (decimals >= 0 && decimals <= kMaxExactAccuracy && scaled_whole(d, decimals, scaled) &&
        scaled < (static_cast<unsigned __int128>(1) << 53)) {
        const double magnitude = static_cast<double>(static_cast<std::uint64_t>(scaled)) / kPowersOfTen[decimals];
        return std::signbit(d) ? -magnitude : magnitude;
    }
    std::array<char, 400> buf;
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return d;
    double result = 0;
    std::from_chars(buf.data(), ptr, result);
    return result;
}

}  // namespace kfk
