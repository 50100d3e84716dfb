// Inputs the fuzz targets (fuzz/) found to break the engine, each run again
// through the path where it broke. The fixtures lie in tests/data/hardening.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hostile_support.hpp"
#include "postprocessing/fiscal_audit.hpp"
#include "core/utc_instant.hpp"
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

}

// A creation time followed by a sign without digits ("22:10:00- VERGESSEN")
// made the date library negate the smallest 64-bit offset (undefined
// behaviour). It is no date-time either: the report stops naming the file.
TEST(FuzzFindings, CreationTimeWithSignWithoutOffset) {
    test::TempDir dir;
    const RunOutcome run = convert({example_path()}, dir.path());
    ASSERT_TRUE(run.result.status);
    fs::copy_file(fixture("offset_without_digits.lines.csv"), run.result.output_dir / "lines.csv",
                  fs::copy_options::overwrite_existing);
    testing::internal::CaptureStdout();
    try {
        fiscal_audit(run.result.output_dir);
        ADD_FAILURE() << "the report went through";
    } catch (const FiscalAuditError& e) {
        EXPECT_NE(std::string(e.what()).find("lines.csv, line 2"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStdout();
}

// The layouts the report reads, and texts close to them that it refuses
// before the date library sees them.
TEST(FuzzFindings, OnlyCompleteDateTimesReachTheDateLibrary) {
    for (const char* text : {"2024-05-02T22:10:)0+02:00", "2024-05-02T22:10: 0+02:00", "2024-05-02T22:1x:00",
                             "2024-0-502T22:10:00", "2024-05-02T22:10:+1", "2024-05-02T22-10-00",
                             "2024-05-02T22:10:00- VERGESSEN", "2024-05-02T22:10:00+", "2024-05-02T22:10:00-2:00",
                             "2024-05-02T22:10:00+02:0", "2024-05-02T22:10:00+02:000", "2024-05-02T22:10:00+0a"})
        EXPECT_FALSE(parse_utc_instant(text).has_value()) << text;
    for (const char* text : {"2024-05-02T22:10:00", "2024-05-02 22:10:00.5Z", "2024-05-02T22:10:00+02",
                             "2024-05-02T22:10:00+0200", "2024-05-02T22:10:00.123456789-02:30"})
        EXPECT_TRUE(parse_utc_instant(text).has_value()) << text;
}

}  // namespace
}  // namespace kfk::hardening
