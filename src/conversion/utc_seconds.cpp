/*
 * Turns an ISO-like timestamp into whole seconds since 1970-01-01 UTC, or nothing if the text does
 * not fit. The fixed-width date and time are checked for layout, digits and range, a fraction is
 * skipped without rounding, and what remains must be a valid offset. The date then becomes a day
 * count, to which the time of day is added and from which the offset is subtracted.
 */
#include "conversion/utc_seconds.hpp"

namespace kfk {

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so it must be 1 to 12; utc_seconds tests the month before it
    // calls this.
    return month == 2 && leap(year) ? 29 : DAYS[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0: 1 March gives 2 / 5 + 1 - 1 = 0, and 1 April gives 155 / 5 + 1 - 1
    // = 31.
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 counts as year 1969, era 4, with doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The offset east of UTC in seconds, for the rest of the text after the
// seconds and their fraction.
std::optional<std::int64_t> offset_seconds(std::string_view rest) {
    // A time without any offset is taken as UTC.
    if (rest.empty() || rest == "Z") return 0;
    if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
    int hours = 0;
    int minutes = 0;
    if (!digits(rest, 1, 2, hours)) return std::nullopt;
    if (rest.size() == 3) {
        // "+HH"
    } else if (rest.size() == 6 && rest[3] == ':') {
        if (!digits(rest, 4, 2, minutes)) return std::nullopt;
    } else if (rest.size() == 5) {
        if (!digits(rest, 3, 2, minutes)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // "-03:30" gives 3 * 3600 + 30 * 60 = 12600, returned as -12600.
    const std::int64_t seconds = hours * 3600 + minutes * 60;
    return rest[0] == '+' ? seconds : -seconds;
}

}  // namespace

std::optional<std::int64_t> utc_seconds(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test comes first, because the tests after it read up to index 16 and the seconds
    // end at index 18.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
        !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second))
        return std::nullopt;
    // The years parse_utc_instant takes (nanoseconds since 1970 in 64 bits).
    if (year < 1678 || year > 2261 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;  // a point without digits is read as no fraction, as parse_utc_instant reads it
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    const std::optional<std::int64_t> offset = offset_seconds(text.substr(at));
    if (!offset) return std::nullopt;
    // Local time east of UTC is ahead, hence the minus: 1970-01-01T01:00:00+01:00 gives 3600 -
    // 3600 = 0.
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - *offset;
}

}  // namespace kfk
