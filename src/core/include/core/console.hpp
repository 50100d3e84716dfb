// Progress and diagnostic lines for a console user on standard output, and
// the one way out to a terminal: every line written here or by the log's
// console output passes escape_for_terminal, so text from the input can show
// but never command the terminal.
#pragma once

#include <string>
#include <string_view>

namespace kfk {

/// The text as a terminal is to show it: control characters other than tab
/// and line feed as escapes, a carriage return as \r, the others as \x1b
/// (C1 controls, U+0080 to U+009F, by their code point: \x9b). Files keep
/// the bytes; only what goes to a terminal passes here.
std::string escape_for_terminal(std::string_view text);

/// Names a text from outside the program (a command-line argument: a file or
/// folder the user named) whose line feeds are data, not the program's own
/// line breaks. Wherever one of its path components that holds a line feed
/// appears in a line for the terminal, that line feed is shown as \n, so that
/// a file named "a\nAlle JSON-Dateien scheinen lesbar zu sein." cannot pass
/// for a line of the program. Files keep the bytes. Texts without a line feed
/// are not kept, so the usual run pays nothing for this.
void mark_input_text(std::string_view text);
/// The value as it is, marked likewise as a whole: a text of the input (a
/// receipt id, a VAT id) quoted raw in a line of the log or the console.
std::string_view input_value(std::string_view value);
/// Forgets every marked text: a process that runs one job after another in
/// one console (the test suites) starts each afresh.
void forget_input_texts();

/// Writes the line and a line feed to standard output, escaped for the
/// terminal. A program without a console (the wizard) may silence it.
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
/// was taken earlier and is shown now), escaped for the terminal.
void write_console_line(std::string_view line);
/// Writes a line and a line feed to standard error, escaped for the terminal,
/// after what standard output holds so far: a failure's description, say.
void write_error_line(std::string_view line);
/// Writes the option parser's usage message (lines ending in line feeds) to
/// standard error, escaped for the terminal: it quotes the arguments.
void write_usage_error(std::string_view text);

}  // namespace kfk
