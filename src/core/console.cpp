#include "core/console.hpp"

#include <atomic>
#include <cstdio>

namespace kfk {

namespace {
std::atomic<bool> enabled{true};
}

void say(std::string_view line) {
    // After the first failed write (a reader that went away) the lines are
    // dropped; the work they describe goes on.
    if (!enabled.load(std::memory_order_relaxed) || std::ferror(stdout)) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void set_console_lines_enabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

}  // namespace kfk
