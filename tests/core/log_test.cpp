#include <gtest/gtest.h>

#include <regex>

#include "core/log.hpp"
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
    test::write_file(dir / "x.log", "earlier\n");
    auto file = std::make_shared<log::FileOutput>(dir / "x.log");
    log::root().add_output(file);
    log::root().set_level(log::INFO);
    log::info("INFO: one");
    log::debug("hidden");
    log::root().close_file_outputs();
    log::warning("WARNING: after close");
    log::root().remove_file_outputs();
    log::warning("not written: detached");

    const std::string text = test::read_file(dir / "x.log");
    const std::regex expected(
        "earlier\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - INFO: one\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - WARNING: after close\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, NamedLoggersHaveTheirOwnLevelAndPropagate) {
    test::TempDir dir;
    auto file = std::make_shared<log::FileOutput>(dir / "y.log");
    log::root().add_output(file);
    log::add_level_name(9, "DEBUG9");
    log::Logger& fixer = log::get_logger("test_named");
    fixer.set_level(9);
    fixer.log(9, "fine detail");
    log::debug("root stays at warning");
    EXPECT_EQ(log::level_name(9), "DEBUG9");
    EXPECT_EQ(log::level_name(12), "Level 12");
    EXPECT_EQ(&log::get_logger("test_named"), &fixer);
    const std::string text = test::read_file(dir / "y.log");
    EXPECT_NE(text.find(" - fine detail\n"), std::string::npos);
    EXPECT_EQ(text.find("root stays"), std::string::npos);
}

}  // namespace
}  // namespace kfk
