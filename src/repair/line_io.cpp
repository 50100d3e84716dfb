/*
 * Turns the bytes of a file into lines without trailing white space, and writes such lines back
 * with LF ends. Reading refuses invalid UTF-8 before the text is split, and the splitter hands out
 * one trimmed line at a time. Failures come back as a message, and an empty optional means
 * success. The original line ends and trailing white space are not kept, so reading and writing
 * back can change a file's size.
 */
#include "repair/line_io.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <utility>

#include <simdjson.h>

#include "repair/file_ops.hpp"

namespace kfk::repair {

namespace fs = std::filesystem;

namespace {

constexpr bool is_ascii_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The white space characters beyond ASCII, as UTF-8.
constexpr std::string_view WIDE_WHITE_SPACE[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9a\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8a", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9f",
    "\xE3\x80\x80",
};

// Length in bytes of the white space character that ends `line`, 0 if none.
std::size_t white_space_at_end(std::string_view line) {
    if (line.empty()) return 0;
    if (static_cast<unsigned char>(line.back()) < 0x80) return is_ascii_white_space(line.back()) ? 1 : 0;
    // Whole sequences are compared, not single bytes: "à" is C3 A0 and stays, although its last
    // byte also ends the no-break space C2 A0.
    for (std::string_view ws : WIDE_WHITE_SPACE)
        if (line.ends_with(ws)) return ws.size();
    return 0;
}

std::size_t white_space_at_start(std::string_view line) {
    if (line.empty()) return 0;
    if (static_cast<unsigned char>(line.front()) < 0x80) return is_ascii_white_space(line.front()) ? 1 : 0;
    for (std::string_view ws : WIDE_WHITE_SPACE)
        if (line.starts_with(ws)) return ws.size();
    return 0;
}

// Stream operations need not set errno, so a failure that left it at 0 gets the fallback code.
int errno_or(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

std::string_view trim_trailing_white_space(std::string_view line) {
    while (std::size_t n = white_space_at_end(line)) line.remove_suffix(n);
    return line;
}

std::string_view trim_leading_white_space(std::string_view line) {
    while (std::size_t n = white_space_at_start(line)) line.remove_prefix(n);
    return line;
}

// The text after the last line end is returned whole and leaves the rest empty. For "a\r\nb", end
// is 1, three bytes are dropped and "b" remains.
std::string_view LineSplitter::next() noexcept {
    const std::size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) return trim_trailing_white_space(std::exchange(rest_, {}));
    const std::string_view line = rest_.substr(0, end);
    const bool cr_lf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
    rest_.remove_prefix(end + (cr_lf ? 2 : 1));
    return trim_trailing_white_space(line);
}

Lines split_lines(std::string_view text) {
    std::vector<std::string> lines;
    // Lone CR line ends are not counted here, so the vector may still grow.
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (LineSplitter splitter(text); !splitter.done();) lines.emplace_back(splitter.next());
    return Lines(std::move(lines));
}

std::optional<std::string> read_utf8_text(const fs::path& path, std::string& bytes,
                                          std::optional<ModeAndOwner>* mode_and_owner) {
    if (auto failure = read_whole_file(path, bytes, mode_and_owner)) return failure;
    if (!simdjson::validate_utf8(bytes.data(), bytes.size()))
        return "'utf-8' codec can't decode the file: invalid UTF-8 byte sequence";
    return std::nullopt;
}

std::optional<std::string> read_lines(const fs::path& path, Lines& lines) {
    // Cleared first, so a failed read leaves an empty list instead of earlier lines.
    lines = Lines();
    std::string bytes;
    if (auto failure = read_utf8_text(path, bytes)) return failure;
    lines = split_lines(bytes);
    return std::nullopt;
}

std::optional<std::string> write_lines(const fs::path& path, const Lines& lines) {
    // Keeps a stale errno from an earlier call out of the message.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return describe_error({errno_or(EIO), std::generic_category()}, path);
    for (const std::string& line : lines) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.put('\n');
        if (!out) break;
    }
    // Closing flushes buffered bytes, so a write error may show up only now.
    out.close();
    if (!out) return describe_error({errno_or(EIO), std::generic_category()}, path);
    return std::nullopt;
}

}  // namespace kfk::repair
