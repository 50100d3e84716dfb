/*
 * Drives the shared root logger and checks what reaches the outputs attached to it. Each test
 * attaches an output, logs around level changes or detachment, then reads back the file or the
 * counts. Outputs and level belong to the root and outlast a test, so the fixture drops file
 * outputs and restores WARNING afterwards; the counting test detaches its own counter.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/log.hpp"
#include "core/output_capture.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        log::root().remove_file_outputs();
        log::root().set_level(log::WARNING);
    }
};

TEST_F(LogTest, FileOutputAppendsTimestampedRecordsAndReopensAfterClose) {
    test::TempDir dir;
    // Text already in the file shows that opening appends: the pattern below must still begin with
    // it.
    test::write_file(dir / "x.log", "earlier\n");
    auto file = std::make_shared<log::FileOutput>(dir / "x.log");
    log::root().add_output(file);
    log::root().set_level(log::INFO);
    log::info("INFO: one");
    log::debug("hidden");
    // Closing leaves the output attached, so the next record reopens the file; removing it is what
    // ends the writing.
    log::root().close_file_outputs();
    log::warning("WARNING: after close");
    log::root().remove_file_outputs();
    log::warning("not written: detached");

    const std::string text = test::read_file(dir / "x.log");
    const std::regex expected(
        "earlier\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - INFO: one\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - WARNING: after close\n");
    // regex_match must cover the whole text, so a stray "hidden" or "not written" line fails too.
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, NamedLoggersHaveTheirOwnLevelAndPropagate) {
    test::TempDir dir;
    auto file = std::make_shared<log::FileOutput>(dir / "y.log");
    log::root().add_output(file);
    log::add_level_name(9, "DEBUG9");
    log::Logger& fixer = log::get_logger("test_named");
    fixer.set_level(9);
    // Reaches the root's file although the root stands at WARNING: the level of the logger called
    // decides.
    fixer.log(9, "fine detail");
    log::debug("root stays at warning");
    EXPECT_EQ(log::level_name(9), "DEBUG9");
    EXPECT_EQ(log::level_name(12), "Level 12");
    EXPECT_EQ(&log::get_logger("test_named"), &fixer);
    const std::string text = test::read_file(dir / "y.log");
    EXPECT_NE(text.find(" - fine detail\n"), std::string::npos);
    EXPECT_EQ(text.find("root stays"), std::string::npos);
}

// The counts follow the level a record was logged at, whatever its text
// says; records made on another thread count when they are written out, once.
TEST_F(LogTest, CountingOutputCountsByLevelAndTheMarkedRecordsApart) {
    auto counter = std::make_shared<log::CountingOutput>("WARNING: Will replace");
    log::root().add_output(counter);
    log::root().set_level(log::INFO);
    log::info("INFO: not counted");
    log::warning("WARNING: with prefix");
    log::warning("vat_totals_dict: without prefix");
    log::warning("WARNING: Will replace reported full amount with recalculated full amount to avoid mismatch.");
    log::error("no prefix either");
    log::critical("ERROR: Export abgebrochen");
    log::get_logger("test_counting").warning("from a named logger");
    CapturedOutput captured;
    {
        const CaptureScope scope(captured);
        log::warning("WARNING: Will replace reported cash amount");
    }
    EXPECT_EQ(counter->counts().warnings, 4U);  // the captured one is not out yet
    // Must precede the detaching, or the counter would miss the captured warning.
    captured.replay();
    log::root().remove_output(counter);
    log::warning("after detaching");

    const log::CountingOutput::Counts counts = counter->counts();
    // Four direct warnings, one of them from the named logger, plus the replayed one.
    EXPECT_EQ(counts.warnings, 5U);
    // One error and one critical; the latter's "ERROR:" text plays no part.
    EXPECT_EQ(counts.errors, 2U);
    // The full amount and cash amount records, which are also among the five warnings.
    EXPECT_EQ(counts.marked, 2U);
}

}  // namespace
}  // namespace kfk
