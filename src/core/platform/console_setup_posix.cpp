/*
 * With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the process.
 */
#include "core/platform/console_setup.hpp"

#include <csignal>

namespace kfk::platform {

void prepare_console_streams() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace kfk::platform
