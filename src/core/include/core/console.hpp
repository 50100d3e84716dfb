// Progress and diagnostic lines for a console user on standard output.
#pragma once

#include <string_view>

namespace kfk {

/// Writes the line and a line feed to standard output. A program without a
/// console (the wizard) may silence it.
void say(std::string_view line);
/// Turns the output of say() on or off for the whole process.
void set_console_lines_enabled(bool enabled);

/// Takes the console lines of one thread instead of standard output: work
/// done apart whose lines are shown later, in order.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void take_line(std::string_view line) = 0;
};
/// Sets the calling thread's sink (nullptr: standard output again); returns
/// the one it replaces.
LineSink* set_thread_line_sink(LineSink* sink) noexcept;
/// Writes a line to standard output whatever the thread's sink (a line that
/// was taken earlier and is shown now).
void write_console_line(std::string_view line);

}  // namespace kfk
