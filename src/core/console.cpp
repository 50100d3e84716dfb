#include "core/console.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// The texts marked as input that hold a line feed; `marked` spares every line
// the lock while there are none (the usual case). A hostile input could mark
// a text per receipt: past MARKS_HELD of them every line feed of a line is
// shown as \n, which keeps the promise and costs a display nicety only.
constexpr std::size_t MARKS_HELD = 256;
std::atomic<bool> marked{false};
std::mutex marks_mutex;
std::vector<std::string> marks;
bool every_line_feed_escaped = false;

bool is_path_separator(char c) noexcept { return c == '/' || c == '\\'; }

std::string line_feeds_escaped(std::string_view text) {
    std::string shown;
    shown.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n') shown += "\\n";
        else shown.push_back(c);
    }
    return shown;
}

void add_mark(std::string_view text) {
    const std::lock_guard<std::mutex> lock(marks_mutex);
    if (std::find(marks.begin(), marks.end(), text) != marks.end()) return;
    if (marks.size() < MARKS_HELD) marks.emplace_back(text);
    else every_line_feed_escaped = true;
    marked.store(true, std::memory_order_release);
}

// The line with each marked text's line feeds as \n.
std::string with_marked_line_feeds_escaped(std::string_view line) {
    const std::lock_guard<std::mutex> lock(marks_mutex);
    if (every_line_feed_escaped) return line_feeds_escaped(line);
    std::string out(line);
    for (const std::string& mark : marks) {
        const std::string shown = line_feeds_escaped(mark);
        for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + shown.size()))
            out.replace(at, mark.size(), shown);
    }
    return out;
}

bool has_marked_line_feeds(std::string_view text) noexcept {
    return marked.load(std::memory_order_acquire) && text.find('\n') != std::string_view::npos;
}

void write_to(std::FILE* stream, std::string_view line) {
    if (needs_escapes(line) || has_marked_line_feeds(line)) {
        const std::string shown = escape_for_terminal(line);
        std::fwrite(shown.data(), 1, shown.size(), stream);
    } else {
        std::fwrite(line.data(), 1, line.size(), stream);
    }
    std::fputc('\n', stream);
}

std::string escape_controls(std::string_view text) {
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
}  // namespace

void mark_input_text(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_path_separator(text[end])) ++end;
        const std::string_view component = text.substr(start, end - start);
        if (component.find('\n') != std::string_view::npos) add_mark(component);
        start = end + 1;
    }
}

std::string_view input_value(std::string_view value) {
    if (value.find('\n') != std::string_view::npos) add_mark(value);
    return value;
}

void forget_input_texts() {
    const std::lock_guard<std::mutex> lock(marks_mutex);
    marks.clear();
    every_line_feed_escaped = false;
    marked.store(false, std::memory_order_release);
}

std::string escape_for_terminal(std::string_view text) {
    if (has_marked_line_feeds(text)) return escape_controls(with_marked_line_feeds_escaped(text));
    return escape_controls(text);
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

void write_usage_error(std::string_view text) {
    if (text.empty()) return;
    if (text.ends_with('\n')) text.remove_suffix(1);
    write_error_line(text);
}

}  // namespace kfk
