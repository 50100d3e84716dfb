// The forms in which a text may stand for the bytes a register passed to its
// TSE as process data. A closing keeps "\uXXXX" sequences as text (the
// conversion copies them into the tables as they are), and a set writes a
// line feed as a backslash and "n"; the signature and the TSE's own export
// hold the register's bytes. Every check that compares the two tries the
// forms in this order, the text as it stands first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kfk::tse {

enum class DataForm {
    literal,             ///< the text as it stands
    line_feeds,          ///< every "\n" a line feed
    unicode,             ///< "\uXXXX" sequences as UTF-8
    line_feeds_unicode,  ///< both
};

struct ProcessDataForm {
    DataForm form;
    std::string bytes;
};

/// The text with every "\uXXXX" (four hex digits; a surrogate pair as one
/// character) written as UTF-8; nullopt when it holds no such sequence. A
/// lone surrogate stays as it is written.
std::optional<std::string> decode_unicode_escapes(std::string_view text);

/// The distinct forms of a process data text, literal first. `line_feeds` is
/// the reading with "\n" undone where the source has one (a set's field).
std::vector<ProcessDataForm> process_data_forms(const std::string& literal, const std::optional<std::string>& line_feeds);

/// How the log names a form that is not the literal text; empty for literal.
std::string_view data_form_text(DataForm form);

}  // namespace kfk::tse
