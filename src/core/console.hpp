// Progress and diagnostic lines for a console user on standard output.
#pragma once

#include <string_view>

namespace kfk {

/// Writes the line and a line feed to standard output. A program without a
/// console (the wizard) may silence it.
void say(std::string_view line);
/// Turns the output of say() on or off for the whole process.
void set_console_lines_enabled(bool enabled);

}  // namespace kfk
