// What keeps one test from leaning on another when a suite runs in one
// process, in any order: process-wide state a test changes is put back after
// it, and a captured standard stream is released even when the code under
// test throws.
#pragma once

#include <string>

namespace kfk::test {

/// Registers a GoogleTest listener that saves the process-wide log (levels,
/// outputs) before each test and restores it after: a test that builds the
/// repair engine (which attaches a console output at level ERROR) or runs a
/// conversion (which sets the root's level) leaves the next test the log it
/// found. Call once, after InitGoogleTest.
void isolate_tests_from_each_other();

/// Captures standard error (or standard output) for its lifetime. `take()`
/// gives what was written and ends the capture; a capture never taken (the
/// code under test threw) is ended on destruction, so that the stream is not
/// left redirected for every later test.
class CapturedStream {
public:
    enum Which { STDOUT, STDERR };
    explicit CapturedStream(Which which);
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    std::string take();

private:
    Which which_;
    bool open_ = true;
};

}  // namespace kfk::test
