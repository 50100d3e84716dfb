// Target (d): the renderings of numbers and texts against slow references
// built from the C library: printf("%.*f") re-grouped for the number fields,
// the shortest printf("%.*e") that reads back for the plain rendering, and a
// regular expression for the texts that count as numbers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>

#include "core/json_value.hpp"
#include "core/render.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace kfk;

std::string printf_text(const char* format, int precision, double d) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, format, precision, d);
    return std::string(buf, static_cast<std::size_t>(n));
}

// printf's fixed notation with "." grouping the thousands and a decimal comma.
std::string number_field_reference(double d, int accuracy) {
    const std::string fixed = printf_text("%.*f", accuracy, d);
    const bool negative = fixed[0] == '-';
    const std::size_t point = fixed.find('.');
    const std::string whole = fixed.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
    std::string out = negative ? "-" : "";
    for (std::size_t k = 0; k < whole.size(); ++k) {
        if (k > 0 && (whole.size() - k) % 3 == 0) out += '.';
        out += whole[k];
    }
    if (point != std::string::npos) out += "," + fixed.substr(point + 1);
    return out;
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Decimal {
    bool negative = false;
    std::string digits;  // significant digits, no trailing zeros
    int exponent = 0;    // of the first digit
};

bool reads_back(const Decimal& x, double d) {
    const std::string text = (x.negative ? "-" : "") + x.digits + "e" + std::to_string(x.exponent - static_cast<int>(x.digits.size()) + 1);
    return same_double(std::strtod(text.c_str(), nullptr), d);
}

// The p-digit decimal one unit above or below in the last digit.
Decimal neighbour(Decimal x, int step) {
    const std::int64_t n = std::stoll(x.digits) + step;
    if (n <= 0) return x;
    const std::size_t width = x.digits.size();
    x.digits = std::to_string(n);
    if (x.digits.size() > width) x.exponent += 1, x.digits.pop_back();   // 99 + 1 = 100
    else if (x.digits.size() < width) x.exponent -= 1, x.digits += "9";  // 10 - 1 = 9(9)
    return x;
}

// The fewest significant digits that read back to d. printf gives the closest
// decimal of each length; next to a power of two the interval that reads back
// is lopsided, so the decimal one unit beside it may read back where the
// closest does not.
Decimal shortest_decimal(double d) {
    for (int p = 1; p <= 17; ++p) {
        const std::string sci = printf_text("%.*e", p - 1, d);
        Decimal x;
        x.negative = sci[0] == '-';
        for (char c : sci.substr(0, sci.find('e')))
            if (c >= '0' && c <= '9') x.digits += c;
        x.exponent = std::atoi(sci.c_str() + sci.find('e') + 1);
        for (const Decimal& candidate : {x, neighbour(x, 1), neighbour(x, -1)}) {
            if (!reads_back(candidate, d)) continue;
            Decimal found = candidate;
            while (found.digits.size() > 1 && found.digits.back() == '0') found.digits.pop_back();
            return found;
        }
    }
    fuzz::fail("no decimal of 17 digits reads back");
}

std::string plain_reference(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    const Decimal x = shortest_decimal(d);
    std::string out = x.negative ? "-" : "";
    if (x.exponent < -4 || x.exponent > 15) {
        out += x.digits.substr(0, 1);
        if (x.digits.size() > 1) out += "." + x.digits.substr(1);
        char exponent[8];
        std::snprintf(exponent, sizeof exponent, "e%c%02d", x.exponent < 0 ? '-' : '+', std::abs(x.exponent));
        return out + exponent;
    }
    if (x.exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-x.exponent - 1), '0') + x.digits;
    std::string whole = x.digits.substr(0, std::min<std::size_t>(x.digits.size(), x.exponent + 1));
    whole.resize(static_cast<std::size_t>(x.exponent) + 1, '0');
    const std::string fraction = x.digits.size() > whole.size() ? x.digits.substr(whole.size()) : "0";
    return out + whole + "." + fraction;
}

// A number that no field can hold is refused: a field never says "inf" or "nan".
template <class Render>
void expect_refused(const Render& render, const std::string& what) {
    try {
        const std::string got = render();
        fuzz::fail(what + " wrote a non-finite number: " + got);
    } catch (const NonFiniteNumber&) {
    }
}

void check_double(double d) {
    for (int accuracy : {2, 3}) {
        if (!std::isfinite(d)) {
            expect_refused([&] { return format_number(d, accuracy); }, "format_number");
            expect_refused([&] { return format_float(json::Value(d), accuracy); }, "format_float");
            continue;
        }
        const std::string got = format_number(d, accuracy);
        if (got != number_field_reference(d, accuracy))
            fuzz::fail("format_number " + printf_text("%.*g", 17, d) + ": " + got);
    }
    const std::string got = render_double(d);
    if (got != plain_reference(d)) fuzz::fail("render_double " + printf_text("%.*g", 17, d) + ": " + got);
    if (std::isfinite(d)) {
        const double rounded = round_to(d, 2);
        if (!same_double(rounded, std::strtod(printf_text("%.*f", 2, d).c_str(), nullptr)))
            fuzz::fail("round_to " + printf_text("%.*g", 17, d));
    }
}

// A carriage return is quoted like a line feed (a reader of CR LF records
// would take a lone one for the end of the record) but stays as it is.
std::string quoting_reference(std::string_view text) {
    if (text.find_first_of(";\n\r") == std::string_view::npos && !text.starts_with('"')) return std::string(text);
    std::string out = "\"";
    for (char c : text) out += c == '\n' ? std::string(";") : c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void check_text(const std::string& text) {
    static const std::regex number(
        R"(^[ \t\n\r\f\v]*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t\n\r\f\v]*$)");
    // std::regex recurses per character; long texts would only test its stack.
    if (text.size() > 200) return;
    const bool is_number = std::regex_match(text, number);
    double value = 0;
    if (parse_decimal_text(text, value) != is_number) fuzz::fail("parse_decimal_text on \"" + text + "\"");
    const json::Value v(text);
    for (int accuracy : {2, 3}) {
        std::string expected = quoting_reference(text);
        if (is_number) {
            const double reference = std::strtod(text.c_str(), nullptr);
            if (!same_double(value, reference)) fuzz::fail("the value of \"" + text + "\"");
            if (!std::isfinite(reference)) {
                expect_refused([&] { return format_float(v, accuracy); }, "format_float on \"" + text + "\"");
                continue;
            }
            expected = number_field_reference(reference, accuracy);
        }
        if (format_float(v, accuracy) != expected) fuzz::fail("format_float on \"" + text + "\"");
    }
    if (fix_string(v) != quoting_reference(text)) fuzz::fail("fix_string on \"" + text + "\"");
}

// Doubles of three kinds: any bit pattern, decimal-looking amounts (whole
// numbers divided by a power of ten), and exact binary ties such as 0.125.
double double_from(const std::uint8_t* data) {
    std::int64_t bits = 0;
    std::memcpy(&bits, data + 1, sizeof bits);
    double d = 0;
    switch (data[0] % 3) {
        case 0: std::memcpy(&d, &bits, sizeof d); break;
        case 1: d = static_cast<double>(bits % 100000000000000) / std::pow(10.0, data[0] / 3 % 7); break;
        default: d = std::ldexp(static_cast<double>(bits % 1000000000), -(data[0] / 3 % 12)); break;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 9) check_double(double_from(data));
    check_text(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
