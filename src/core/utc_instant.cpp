// The date library's parser declares its seconds value without initialising
// it and converts it even when reading the seconds failed (the result is
// dropped then, but the conversion of garbage is undefined behaviour).
// parse_utc_instant therefore hands it only texts whose date, time and offset
// have their digits in place; g++ 12 still sees the uninitialised value and
// warns inside the library.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "core/utc_instant.hpp"

#include <sstream>

#include <fmt/format.h>

namespace kfk {

namespace {

constexpr std::size_t DATE_TIME_LENGTH = 19;  // YYYY-MM-DDTHH:MM:SS
// Appended before parsing: the date library reports a failure when a number
// runs up to the end of the input, and the sentinel also shows whether the
// parse consumed every character of the text.
constexpr char SENTINEL = '\x01';

std::optional<UtcInstant> parse_with(std::string_view text, const char* format) {
    std::istringstream in{std::string(text) + SENTINEL};
    UtcInstant instant{};
    in >> date::parse(format, instant);
    if (in.fail() || in.get() != SENTINEL || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return instant;
}

// The offset begins after the seconds and their fraction; the date library
// would take a tenth fraction digit for an unsigned offset hour, so the sign
// is demanded here.
std::size_t offset_start(std::string_view text) {
    std::size_t pos = DATE_TIME_LENGTH;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    }
    return pos;
}

// Digits and separators of "YYYY-MM-DDTHH:MM:SS" in their places (the
// separator between date and time is tested by the caller).
bool has_date_time_layout(std::string_view text) {
    for (std::size_t i = 0; i < DATE_TIME_LENGTH; ++i) {
        const char c = text[i];
        switch (i) {
            case 4: case 7: if (c != '-') return false; break;
            case 10: break;
            case 13: case 16: if (c != ':') return false; break;
            default: if (c < '0' || c > '9') return false;
        }
    }
    return true;
}

// "+HH", "+HHMM" or "+HH:MM" (or with "-"). The date library converts a
// sign without digits into an offset it then negates, beyond the range of
// its type (undefined behaviour), so only complete offsets reach it.
bool is_utc_offset(std::string_view rest) {
    const auto digits = [&](std::size_t from) {
        return rest[from] >= '0' && rest[from] <= '9' && rest[from + 1] >= '0' && rest[from + 1] <= '9';
    };
    if (rest.size() < 3 || (rest[0] != '+' && rest[0] != '-') || !digits(1)) return false;
    if (rest.size() == 3) return true;
    if (rest.size() == 5) return digits(3);
    return rest.size() == 6 && rest[3] == ':' && digits(4);
}

// Nanoseconds since 1970 in 64 bits reach from 1677 to 2262; years outside
// would overflow, so they are refused before the date library sees them.
bool year_in_range(std::string_view text) {
    int year = 0;
    for (char c : text.substr(0, 4)) {
        if (c < '0' || c > '9') return false;
        year = year * 10 + (c - '0');
    }
    return year >= 1678 && year <= 2261;
}

}  // namespace

std::optional<UtcInstant> parse_utc_instant(std::string_view text) {
    if (text.size() < DATE_TIME_LENGTH || (text[10] != 'T' && text[10] != ' ')) return std::nullopt;
    if (!has_date_time_layout(text) || !year_in_range(text)) return std::nullopt;
    const bool blank = text[10] == ' ';
    const std::size_t offset = offset_start(text);
    if (offset == text.size()) return parse_with(text, blank ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%dT%H:%M:%S");
    const std::string_view rest = text.substr(offset);
    if (rest == "Z") return parse_with(text.substr(0, offset), blank ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%dT%H:%M:%S");
    if (!is_utc_offset(rest)) return std::nullopt;
    // "%Ez" takes +HH:MM and +HH, but would stop after "+02" of "+0200"; "%z"
    // takes +HHMM. The whole-text check tells which one fitted.
    if (auto instant = parse_with(text, blank ? "%Y-%m-%d %H:%M:%S%Ez" : "%Y-%m-%dT%H:%M:%S%Ez")) return instant;
    return parse_with(text, blank ? "%Y-%m-%d %H:%M:%S%z" : "%Y-%m-%dT%H:%M:%S%z");
}

std::string render_utc_instant(UtcInstant instant) {
    const auto day = date::floor<date::days>(instant);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::nanoseconds> time{instant - day};
    std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                   static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                   time.hours().count(), time.minutes().count(), time.seconds().count());
    const auto nanos = time.subseconds().count();
    if (nanos % 1000 != 0)
        text += fmt::format(".{:09}", nanos);
    else if (nanos != 0)
        text += fmt::format(".{:06}", nanos / 1000);
    return text + "+00:00";
}

}  // namespace kfk
