// A receipt's or a TSE's time as whole seconds since 1970 in UTC, read
// without streams: the report compares two of them for every receipt, and
// the general parser (parse_utc_instant) costs more than the conversion of
// the receipt itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kfk {

/// "YYYY-MM-DDTHH:MM:SS" (or a blank for the T), an optional fraction, and
/// "Z", "+HH:MM", "+HHMM", "+HH" or nothing (UTC); the same texts that
/// parse_utc_instant takes, the fraction dropped. None for any other text.
std::optional<std::int64_t> utc_seconds(std::string_view text);

}  // namespace kfk
