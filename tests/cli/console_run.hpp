// parser_console run in the test's process, with what it printed and its
// exit status; the log it attached is taken off again, so the next run
// starts as a fresh program would.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parser_console.hpp"
#include "core/log.hpp"

namespace kfk::cli {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "parser_console");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = parser_console_main(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    Outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    log::root().remove_file_outputs();
    log::root().set_level(log::WARNING);
    return o;
}

}  // namespace kfk::cli
