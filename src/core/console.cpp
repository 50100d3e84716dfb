#include "core/console.hpp"

#include <atomic>
#include <cstdio>
#include <utility>

namespace kfk {

namespace {
std::atomic<bool> enabled{true};
thread_local LineSink* thread_sink = nullptr;

// C1 controls (U+0080 to U+009F) are two bytes in UTF-8, C2 80 to C2 9F; a
// terminal may take U+009B for the start of a command as it takes ESC [.
bool is_c1_control_at(std::string_view text, std::size_t i) noexcept {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// Tab and line feed are how the program lays out its own lines (a record of
// several lines, a block of a report); every other control is input data.
bool is_shown_escaped(unsigned char c) noexcept { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

bool needs_escapes(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (is_shown_escaped(static_cast<unsigned char>(text[i])) || is_c1_control_at(text, i)) return true;
    return false;
}

void append_hex_escape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0xF]);
}

void write_to(std::FILE* stream, std::string_view line) {
    if (needs_escapes(line)) {
        const std::string shown = escape_for_terminal(line);
        std::fwrite(shown.data(), 1, shown.size(), stream);
    } else {
        std::fwrite(line.data(), 1, line.size(), stream);
    }
    std::fputc('\n', stream);
}
}  // namespace

std::string escape_for_terminal(std::string_view text) {
    if (!needs_escapes(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (is_shown_escaped(c)) {
            append_hex_escape(out, c);
        } else if (is_c1_control_at(text, i)) {
            append_hex_escape(out, static_cast<unsigned char>(text[++i]));  // the code point is the second byte
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void say(std::string_view line) {
    if (!enabled.load(std::memory_order_relaxed)) return;
    if (thread_sink) thread_sink->take_line(line);
    else write_console_line(line);
}

void write_console_line(std::string_view line) {
    // After the first failed write (a reader that went away) the lines are
    // dropped; the work they describe goes on.
    if (std::ferror(stdout)) return;
    write_to(stdout, line);
}

void write_error_line(std::string_view line) {
    std::fflush(stdout);  // what was said before stands before it
    if (std::ferror(stderr)) return;
    write_to(stderr, line);
    std::fflush(stderr);
}

LineSink* set_thread_line_sink(LineSink* sink) noexcept { return std::exchange(thread_sink, sink); }

void set_console_lines_enabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

}  // namespace kfk
