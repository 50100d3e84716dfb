// Creation times of closings read back from a CSV set, as instants in UTC.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

namespace kfk {

using UtcInstant = date::sys_time<std::chrono::nanoseconds>;

/// Parses an ISO 8601 date-time, "YYYY-MM-DDTHH:MM:SS" (or a blank instead of
/// "T") with an optional fraction of up to nine digits and an optional offset
/// "Z", "+HH:MM", "+HHMM" or "+HH"; a text without offset is UTC. Nothing is
/// returned unless the whole text is such a date-time with a year from 1678
/// to 2261 (the span of the nanosecond instant).
std::optional<UtcInstant> parse_utc_instant(std::string_view text);

/// "2023-03-31 21:14:57+00:00"; a fraction of a second appears only when the
/// instant has one, with six digits, or nine when it has nanoseconds.
std::string render_utc_instant(UtcInstant instant);

}  // namespace kfk
