/*
 * Runs the whole conversion on three example closings and checks, through the log file and the
 * console output, that the recalculation takes place and what it replaces. The fixture copies the
 * examples into a temporary folder, and converted_log() starts the parser on them and returns the
 * text of the log it wrote. The tests then count messages, so the expected numbers depend on these
 * three files.
 */
#include <gtest/gtest.h>

#include "conversion/run_parser.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

// The example closings: Z 41 reports its totals in the recalculated form, Z 42
// groups them differently, Z 43 has none.
class RunParserPlausibilityTest : public ::testing::Test {
protected:
    // Works on copies, so a run cannot alter the examples. The folder name contains a semicolon, a
    // space and an umlaut, which takes such paths through the conversion as well.
    void SetUp() override {
        for (const char* name : {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json", "json_Z0043_2024-03-13.json"}) {
            const fs::path copy = dir / "Eingang; Kassen ä" / name;
            test::write_file(copy, test::read_file(test::source_dir() / "examples" / name));
            inputs.push_back(copy);
        }
    }
    // The root logger outlives the test. Its file outputs are detached here, before the fixture's
    // temporary directory is destroyed, and the level is reset so that a verbose run does not
    // affect the next test.
    void TearDown() override {
        log::root().remove_file_outputs();
        log::root().set_level(log::WARNING);
    }
    // Also fills stdout_text, so that member is meaningful only after this call. A failed run is
    // reported with its message, but reading the log is still attempted.
    std::string converted_log(int verbose) {
        testing::internal::CaptureStdout();
        const RunResult r = run_parser({.json_list = inputs, .csv_dir = dir / "Ausgabe", .verbose = verbose});
        stdout_text = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.status) << r.message;
        return test::read_file(r.output_dir / "_Parsing.log");
    }
    static long occurrences(const std::string& text, const std::string& what) {
        long n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    test::TempDir dir;
    std::vector<fs::path> inputs;
    std::string stdout_text;
};

TEST_F(RunParserPlausibilityTest, EveryClosingIsRecalculatedAndComparedBeforeItsRows) {
    // The contents are read before the run and compared afterwards: replaced totals must not be
    // written back into the input files.
    std::vector<std::string> before;
    for (const fs::path& p : inputs) before.push_back(test::read_file(p));

    const std::string log_text = converted_log(5);

    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(test::read_file(inputs[i]), before[i]) << inputs[i];
    // The closing line break in the pattern pins the end of the message, so a longer message with
    // the same beginning is not counted.
    EXPECT_EQ(occurrences(log_text, " - INFO: Found transactions\n"), 3);
    EXPECT_EQ(occurrences(log_text, " - INFO: Recalculating business cases, full and cash amounts.\n"), 1);  // Z 43
    EXPECT_EQ(occurrences(log_text, " - INFO: Recalculated full amount matches reported full amount.\n"), 3);
    // Z 43 stored its cash sum unrounded; the comparison rounds it to cents and replaces it.
    EXPECT_EQ(occurrences(log_text, " - INFO: Recalculated cash amount matches reported cash amount.\n"), 2);
    EXPECT_EQ(occurrences(log_text, " - WARNING: Mismatch of recalculated cash amount and reported cash amount. "
                                    "Recalculated: 55.6, Reported: 55.60000000000001\n"), 1);
    // Z 42 groups business cases by type and lacks the recalculation's payment keys.
    EXPECT_EQ(occurrences(log_text, " - WARNING: Will replace reported business cases with recalculated business cases to avoid mismatch.\n"), 1);
    EXPECT_EQ(occurrences(log_text, " - WARNING: Will replace reported payment types with recalculated payment types to avoid mismatch.\n"), 1);
    EXPECT_EQ(occurrences(log_text, " - WARNING: Will replace reported cash amounts by currency with recalculated cash amounts by currency to avoid mismatch.\n"), 1);
    // One of the four is the cash mismatch checked above; the other three match the number of
    // replacement warnings.
    EXPECT_EQ(occurrences(log_text, " - WARNING: Mismatch of recalculated"), 4) << log_text;
    // The message for closings with all totals goes to the console, not into the log.
    EXPECT_EQ(occurrences(stdout_text, "INFO: No recalculation of business cases, full and cash amounts required.\n"), 2);
    EXPECT_EQ(occurrences(log_text, "No recalculation of business cases"), 0);
}

TEST_F(RunParserPlausibilityTest, DefaultVerbosityKeepsOnlyTheWarnings) {
    const std::string log_text = converted_log(0);
    // The same run as above without verbosity: the information lines vanish from the log, while
    // the number of mismatch warnings stays at four.
    EXPECT_EQ(occurrences(log_text, " - INFO: "), 0);
    EXPECT_EQ(occurrences(log_text, " - WARNING: Mismatch of recalculated"), 4);
}

}  // namespace
}  // namespace kfk
