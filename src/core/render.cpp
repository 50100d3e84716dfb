/*
 * Turns JSON values into the text of semicolon-separated fields, and decimal text into doubles.
 * The plain functions choose the text by type: doubles go through render_double, lists and objects
 * through compact_json, which comes back to plain for integers. fix_string and format_bool sit on
 * top: they take their text from plain_field, which throws on NaN and infinity, and pass what may
 * need quotes to quote_field. No state is kept between calls.
 */
#include "core/render.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kfk {

namespace {

constexpr bool is_ascii_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Without a precision, std::to_chars writes the shortest digits that read back as the same double.
// The view points into the caller's buffer and is good only as long as that buffer.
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
    // std::from_chars accepts a leading minus but not a plus, so the plus of "e+05" has to go
    // first.
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const int point = exponent + 1;  // digits before the decimal point
    // 1.5e-03 has the digits "15" and point -2: "0.", two zeros and the digits give 0.0015.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1e+02 has one digit and point 3, so two zeros follow and the result is 100.0. The ".0"
        // keeps a whole double distinguishable from an integer.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // 1.2345e+02 has point 3 and is split into 123 and 45.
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
                // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast
                // they would be escaped as control characters. They are copied unchanged.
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

// These spellings differ from the "nan" and "inf" of render_double. They can appear when
// compact_json or plain is called directly; plain_field throws before it gets here.
void append_json_number(std::string& out, double d) {
    if (std::isnan(d)) out += "NaN";
    else if (std::isinf(d)) out += d < 0 ? "-Infinity" : "Infinity";
    else out += render_double(d);
}

// Writes no spaces and keeps the members in the order as_object yields them. The recursion goes as
// deep as the value is nested.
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

// Changes a to z only, whatever the locale, so the bytes of UTF-8 umlauts stay as they are.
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
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // 64 are ample.
    std::array<char, 64> buf{};
    const std::string_view sci = to_chars_view(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
    const int exponent = scientific_exponent(sci);
    // The bounds are those of Python's repr: 1e-04 becomes 0.0001 and 1e+15 becomes
    // 1000000000000000.0, while 1e-05 and 1e+16 stay in scientific form.
    if (exponent >= -4 && exponent < 16) return positional_from_scientific(sci);
    return std::string(sci);
}

// Null and booleans read differently here than inside a list or object: a null by itself is empty
// and true is "True", but compact_json writes null and true.
std::string plain(const json::Value& v) {
    switch (v.type()) {
        case json::Type::Null: return {};
        case json::Type::Bool: return v.as_bool() ? "True" : "False";
        case json::Type::Int: {
            std::array<char, 24> buf{};
            auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v.as_int());
            return std::string(buf.data(), ptr);
        }
        // The digits are copied as text, so no precision is lost on the way through a number type.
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
    // The exception is given the address of the offending element itself, not of the list around
    // it, so that address means something only while the document lives.
    if (v.is_double() && !std::isfinite(v.as_double())) throw NonFiniteNumber(v.as_double(), &v);
    if (v.is_array())
        for (const json::Value& e : v.as_array()) refuse_non_finite_inside(e);
    else if (v.is_object())
        for (const auto& m : v.as_object()) refuse_non_finite_inside(m.value);
}

}  // namespace

// The check runs before any text is built. The other types cannot hold a non-finite number and
// skip it.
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
    // A matching byte is 0 after the XOR; subtracting 1 sets its top bit, which ~x lets through. A
    // borrow can also mark a 0x01 byte above a match, so the result tells whether there is a hit,
    // not where.
    return ((x - ones) & ~x & highs) != 0;
}

// Whether the text holds ";", a line feed or a carriage return: eight bytes
// at a time, as almost every field has none of them.
bool holds_record_breaker(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has the instructions for
    // it: TSE signatures and process data are long texts.
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    // Each loop leaves its rest to the next: 29 bytes take one round of sixteen, one of eight and
    // five single bytes.
    for (; n >= 16; p += 16, n -= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, semicolon), _mm_cmpeq_epi8(w, line_feed)),
                                          _mm_cmpeq_epi8(w, carriage_return));
        if (_mm_movemask_epi8(hits) != 0) return true;
    }
#endif
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        // The text may start at any address, so the word is copied rather than read through a cast
        // pointer.
        std::memcpy(&w, p, sizeof w);
        if (has_byte(w, ';') || has_byte(w, '\n') || has_byte(w, '\r')) return true;
    }
    for (; n > 0; ++p, --n)
        if (*p == ';' || *p == '\n' || *p == '\r') return true;
    return false;
}

}  // namespace

// A quote forces quoting only as the first character: a"b goes out unchanged, while "a" becomes
// """a""".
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
        // Even inside quotes no line feed is written: a, line feed, b becomes "a;b". A carriage
        // return is kept.
        if (c == '\n') out.push_back(';');
        else if (c == '"') out += "\"\"";
        else out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// A missing value and a JSON null both give an empty field. Strings go straight to the quoting,
// without a copy through plain_field.
std::string fix_string(const json::Value* v) {
    if (!v) return {};
    if (v->is_string()) return quote_field(v->as_string());
    return quote_field(plain_field(*v));
}

// For " +.5e1 " the spaces and the sign are taken off, ".5e1" passes the scan and out becomes 5.
// On false, out is untouched.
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
    // The scan by hand also keeps out "inf" and "nan", which std::from_chars would accept, and a
    // second sign as in "+-5".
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
    // Out of range, std::from_chars leaves value alone. strtod gives infinity for 1e999 and zero
    // for 1e-999, and both count as parsed, so callers can receive an infinite result.
    if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(t).c_str(), nullptr);
    else if (ec != std::errc() || ptr != t.data() + t.size()) return false;
    out = negative ? -value : value;
    return true;
}

std::string format_bool(const json::Value* v) {
    if (!v || v->is_null()) return {};
    if (v->is_bool()) return v->as_bool() ? "1" : "0";
    const std::string text = plain_field(*v);
    const std::string upper = ascii_upper(text);
    if (upper == "TRUE" || upper == "WAHR") return "1";
    if (upper == "FALSE" || upper == "FALSCH" || upper == "UNWAHR") return "0";
    // Text that is no known truth word keeps its own spelling, not the upper-case copy; the
    // integer 1 arrives here and stays "1".
    return quote_field(text);
}

std::string encode_hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A negative char would index before the table; as unsigned, 0xE4 gives 14 and 4, so "e4".
        const auto b = static_cast<unsigned char>(c);
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0x0F]);
    }
    return out;
}

}  // namespace kfk
