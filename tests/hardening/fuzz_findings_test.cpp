// Inputs the fuzz targets (fuzz/) found to break the engine, each run again
// through the path where it broke. The fixtures lie in tests/data/hardening.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hostile_support.hpp"
#include "postprocessing/utc_instant.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return test::source_dir() / "tests" / "data" / "hardening" / name; }

// A creation time whose seconds are no digits ("22:10:)0") made the date
// library convert an uninitialised value (undefined behaviour, caught by
// UBSan in the audit report). Such a time is no ISO 8601 date-time: the audit
// report stops with an error naming the file and the value; the CSV set
// stays as written.
TEST(FuzzFindings, CreationTimeWithoutSecondDigits) {
    test::TempDir dir;
    const RunOutcome run = convert({fixture("seconds_not_digits.json")}, dir.path(), true);
    EXPECT_TRUE(run.threw);
    EXPECT_NE(run.error.find("businesscases.csv"), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("2024-05-02T22:10:)0+02:00"), std::string::npos) << run.error;
    EXPECT_EQ(data_rows(dir / "CSVs" / "transactions.csv"), 2u);

    for (const char* text : {"2024-05-02T22:10:)0+02:00", "2024-05-02T22:10: 0+02:00", "2024-05-02T22:1x:00",
                             "2024-0-502T22:10:00", "2024-05-02T22:10:+1", "2024-05-02T22-10-00"})
        EXPECT_FALSE(parse_utc_instant(text).has_value()) << text;
    EXPECT_TRUE(parse_utc_instant("2024-05-02T22:10:00.5+02:00").has_value());
}

}  // namespace
}  // namespace kfk::hardening
