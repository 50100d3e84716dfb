#include "core/console.hpp"

#include <atomic>
#include <cstdio>
#include <utility>

namespace kfk {

namespace {
std::atomic<bool> enabled{true};
thread_local LineSink* thread_sink = nullptr;
}  // namespace

void say(std::string_view line) {
    if (!enabled.load(std::memory_order_relaxed)) return;
    if (thread_sink) thread_sink->take_line(line);
    else write_console_line(line);
}

void write_console_line(std::string_view line) {
    // After the first failed write (a reader that went away) the lines are
    // dropped; the work they describe goes on.
    if (std::ferror(stdout)) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

LineSink* set_thread_line_sink(LineSink* sink) noexcept { return std::exchange(thread_sink, sink); }

void set_console_lines_enabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

}  // namespace kfk
