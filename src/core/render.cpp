#include "core/render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace kfk {

namespace {

constexpr bool is_ascii_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view to_chars_view(char* first, char* last, double d, std::chars_format fmt) {
    auto [ptr, ec] = std::to_chars(first, last, d, fmt);
    if (ec != std::errc()) throw std::runtime_error("number rendering failed");
    return {first, static_cast<std::size_t>(ptr - first)};
}

// "d.ddde+XX" -> positional text with the decimal point moved by the exponent.
std::string positional_from_scientific(std::string_view sci) {
    std::string out;
    std::size_t i = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        i = 1;
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (std::size_t k = i; k < e_pos; ++k)
        if (sci[k] != '.') digits.push_back(sci[k]);
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return out;
}

int scientific_exponent(std::string_view sci) {
    std::string_view exp_text = sci.substr(sci.find('e') + 1);
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    return exponent;
}

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0xF]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void append_json_number(std::string& out, double d) {
    if (std::isnan(d)) out += "NaN";
    else if (std::isinf(d)) out += d < 0 ? "-Infinity" : "Infinity";
    else out += render_double(d);
}

void append_compact_json(std::string& out, const json::Value& v) {
    switch (v.type()) {
        case json::Type::Null: out += "null"; break;
        case json::Type::Bool: out += v.as_bool() ? "true" : "false"; break;
        case json::Type::Double: append_json_number(out, v.as_double()); break;
        case json::Type::Int:
        case json::Type::BigInt: out += plain(v); break;
        case json::Type::String: append_json_string(out, v.as_string()); break;
        case json::Type::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                append_compact_json(out, e);
            }
            out.push_back(']');
            break;
        }
        case json::Type::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, value] : v.as_object()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, key);
                out.push_back(':');
                append_compact_json(out, value);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::string render_double(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    std::array<char, 64> buf{};
    const std::string_view sci = to_chars_view(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
    const int exponent = scientific_exponent(sci);
    if (exponent >= -4 && exponent < 16) return positional_from_scientific(sci);
    return std::string(sci);
}

std::string plain(const json::Value& v) {
    switch (v.type()) {
        case json::Type::Null: return {};
        case json::Type::Bool: return v.as_bool() ? "True" : "False";
        case json::Type::Int: {
            std::array<char, 24> buf{};
            auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v.as_int());
            return std::string(buf.data(), ptr);
        }
        case json::Type::BigInt: return std::string(v.as_big_int());
        case json::Type::Double: return render_double(v.as_double());
        case json::Type::String: return std::string(v.as_string());
        case json::Type::Array:
        case json::Type::Object: return compact_json(v);
    }
    return {};
}

std::string plain(const json::Value* v) { return v ? plain(*v) : std::string(); }

namespace {

// A list or object written into a field as JSON must not say "Infinity"
// either. Such fields are rare, so their values are looked through here.
void refuse_non_finite_inside(const json::Value& v) {
    if (v.is_double() && !std::isfinite(v.as_double())) throw NonFiniteNumber(v.as_double(), &v);
    if (v.is_array())
        for (const json::Value& e : v.as_array()) refuse_non_finite_inside(e);
    else if (v.is_object())
        for (const auto& m : v.as_object()) refuse_non_finite_inside(m.value);
}

}  // namespace

std::string plain_field(const json::Value& v) {
    switch (v.type()) {
        case json::Type::Double:
        case json::Type::Array:
        case json::Type::Object: refuse_non_finite_inside(v); break;
        default: break;
    }
    return plain(v);
}

std::string compact_json(const json::Value& v) {
    std::string out;
    append_compact_json(out, v);
    return out;
}

namespace {

// Whether any byte of the word equals `byte` (the classic test for a zero byte
// of w XOR byte*0x01..01; exact, no false hits).
constexpr bool has_byte(std::uint64_t w, unsigned char byte) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t x = w ^ (ones * byte);
    return ((x - ones) & ~x & highs) != 0;
}

// Whether the text holds ";", a line feed or a carriage return: eight bytes
// at a time, as almost every field has none of them.
bool holds_record_breaker(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if (has_byte(w, ';') || has_byte(w, '\n') || has_byte(w, '\r')) return true;
    }
    for (; n > 0; ++p, --n)
        if (*p == ';' || *p == '\n' || *p == '\r') return true;
    return false;
}

}  // namespace

std::string quote_field(std::string_view text) {
    // Almost no field needs quotes, and the scan for that looks at eight
    // bytes at a time. A carriage return needs the quotes as much as a line feed: a reader that
    // takes CR LF as the record end may take a bare CR for one as well.
    const bool needs_quotes = (!text.empty() && text[0] == '"') || holds_record_breaker(text);
    if (!needs_quotes) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    out.push_back('"');
    for (const char c : text) {
        if (c == '\n') out.push_back(';');
        else if (c == '"') out += "\"\"";
        else out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string fix_string(const json::Value* v) {
    if (!v) return {};
    if (v->is_string()) return quote_field(v->as_string());
    return quote_field(plain_field(*v));
}

bool parse_decimal_text(std::string_view text, double& out) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_ascii_space(text[b])) ++b;
    while (e > b && is_ascii_space(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // Digits with an optional fraction, or a fraction alone; then an optional exponent.
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        std::size_t exp_digits = 0;
        while (j < t.size() && is_digit(t[j])) ++j, ++exp_digits;
        if (exp_digits == 0) return false;
        i = j;
    }
    if (i != t.size()) return false;
    double value = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(t).c_str(), nullptr);
    else if (ec != std::errc() || ptr != t.data() + t.size()) return false;
    out = negative ? -value : value;
    return true;
}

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

std::string format_bool(const json::Value* v) {
    if (!v || v->is_null()) return {};
    if (v->is_bool()) return v->as_bool() ? "1" : "0";
    const std::string text = plain_field(*v);
    const std::string upper = ascii_upper(text);
    if (upper == "TRUE" || upper == "WAHR") return "1";
    if (upper == "FALSE" || upper == "FALSCH" || upper == "UNWAHR") return "0";
    return quote_field(text);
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

std::string encode_hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0x0F]);
    }
    return out;
}

}  // namespace kfk
