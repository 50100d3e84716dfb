// The report's fast reading of receipt and TSE times against the general
// parser: the same instant, to the second, and the same texts refused.
#include <gtest/gtest.h>

#include <chrono>

#include "conversion/utc_seconds.hpp"
#include "core/utc_instant.hpp"

namespace kfk {
namespace {

TEST(UtcSeconds, AgreesWithTheGeneralParser) {
    const char* texts[] = {
        "2024-03-11T08:14:03+01:00", "2024-03-11T07:14:03.000Z", "2024-03-11T07:14:03.123456789Z",
        "2024-03-11 07:14:03",       "2024-03-11T07:14:03",      "2024-02-29T23:59:59-0530",
        "2024-12-31T23:59:59+14",    "1970-01-01T00:00:00Z",     "2000-02-29T12:00:00+00:00",
        // refused by both
        "2023-02-29T10:00:00Z", "2024-13-01T10:00:00Z", "2024-03-11T24:00:00Z", "2024-03-11T07:14Z",
        "2024-03-11T07:14:03+1", "2024-03-11T07:14:03.Z", "2024-03-11T07:14:03 Z", "", "heute",
        "2024-03-11T07:14:03+01:00x", "2024-3-11T07:14:03Z", "2024-03-11T07:14:03+25:00", "2024-03-11T07:14:03+01:75",
        "2024-03-11T07:14:60Z", "1677-12-31T23:59:59Z", "2262-01-01T00:00:00Z",
    };
    for (const char* text : texts) {
        const std::optional<UtcInstant> general = parse_utc_instant(text);
        const std::optional<std::int64_t> fast = utc_seconds(text);
        ASSERT_EQ(fast.has_value(), general.has_value()) << "\"" << text << "\"";
        if (general) {
            EXPECT_EQ(*fast, std::chrono::floor<std::chrono::seconds>(*general).time_since_epoch().count()) << text;
        }
    }
}

}  // namespace
}  // namespace kfk
