// The repair engine sees a file as a list of text lines: this is how it
// reads them, writes them back, and cuts white space off them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "repair/file_ops.hpp"
#include "repair/line_list.hpp"

namespace kfk::repair {

using Lines = LineList;

/// Unicode white space (the ASCII blanks and tab, vertical tab, form feed,
/// NEL, no-break spaces, the typographic spaces and line/paragraph
/// separators), as UTF-8, cut from one end of a line.
std::string_view trim_trailing_white_space(std::string_view line);
std::string_view trim_leading_white_space(std::string_view line);
inline std::string_view trim_white_space(std::string_view line) {
    return trim_leading_white_space(trim_trailing_white_space(line));
}

/// Cuts a text into lines one at a time, so that a long text never needs
/// all of its lines at once. LF, CR LF and a lone CR each end a line; a line
/// end after the last line opens no further (empty) line. Every line loses
/// its trailing white space.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view text) noexcept : rest_(text) {}
    [[nodiscard]] bool done() const noexcept { return rest_.empty(); }
    /// The next line; only while not done().
    std::string_view next() noexcept;

private:
    std::string_view rest_;
};

/// All lines of the text, cut as LineSplitter does.
Lines split_lines(std::string_view text);

/// Reads a file whole and makes sure it is UTF-8. Gives the failure
/// description when it cannot be opened or read, or is not UTF-8. The mode
/// and owner of the file read are stored when asked for.
std::optional<std::string> read_utf8_text(const std::filesystem::path& path, std::string& bytes,
                                          std::optional<ModeAndOwner>* mode_and_owner = nullptr);

/// Reads a file as UTF-8 lines (split_lines), failing as read_utf8_text.
std::optional<std::string> read_lines(const std::filesystem::path& path, Lines& lines);

/// Creates the file and writes every line followed by one LF, no byte-order
/// mark. Gives the failure description; a partly written file stays.
std::optional<std::string> write_lines(const std::filesystem::path& path, const Lines& lines);

}  // namespace kfk::repair
