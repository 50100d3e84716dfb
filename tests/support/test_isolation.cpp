/*
 * Hooks into GoogleTest to put the process-wide log and the marked input texts back after each
 * test, and wraps its stream capture so that an open flag ends each capture exactly once, by
 * take() or by the destructor.
 */
#include "support/test_isolation.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "core/console.hpp"
#include "core/log.hpp"

namespace kfk::test {
namespace {

class RestoreLogAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { saved_ = log::save_log_state(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        log::restore_log_state(saved_);
        // The input texts a test's run marked must not change how a later
        // test's console lines look.
        forget_input_texts();
    }
    log::LogState saved_;
};

}  // namespace

// The listener list takes ownership and deletes the listener at the end.
void isolate_tests_from_each_other() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RestoreLogAfterEachTest);
}

CapturedStream::CapturedStream(Which which) : which_(which) {
    if (which_ == STDOUT) ::testing::internal::CaptureStdout();
    else ::testing::internal::CaptureStderr();
}

CapturedStream::~CapturedStream() { (void)take(); }

std::string CapturedStream::take() {
    // Makes a second call, such as the destructor's after a normal take(), return an empty text
    // instead of ending a capture that is no longer there.
    if (!open_) return {};
    open_ = false;
    return which_ == STDOUT ? ::testing::internal::GetCapturedStdout() : ::testing::internal::GetCapturedStderr();
}

}  // namespace kfk::test
