// Readability check of the repair engine: is a file one valid JSON text?
// A validating scanner that builds nothing, so it keeps pace with the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kfk::repair {

/// Containers nested deeper than this are refused: the default limit of the
/// simdjson parser the conversion reads with, so a file that passes here is
/// one it can read. Register files nest about a dozen levels.
inline constexpr std::size_t MAX_JSON_NESTING = 1024;

/// Nothing when `text` is one valid JSON text, else what is wrong and where.
/// RFC 8259 with these particulars: NaN, Infinity and -Infinity count as
/// numbers; repeated keys are fine; a byte-order mark, bytes that are not
/// UTF-8, raw control characters in strings and anything but white space
/// after the value are faults.
std::optional<std::string> check_json_text(std::string_view text);

/// The same check for a text that arrives in pieces. It keeps only the bytes
/// of a token cut off at the end of a piece, so a file of any size is checked
/// in a small window while it is read.
class JsonTextChecker {
public:
    JsonTextChecker();
    ~JsonTextChecker();
    JsonTextChecker(const JsonTextChecker&) = delete;
    JsonTextChecker& operator=(const JsonTextChecker&) = delete;

    /// Takes the next piece; gives the fault as soon as one is certain.
    /// After a fault every further call gives that fault again.
    std::optional<std::string> feed(std::string_view piece);
    /// The text is complete: gives its fault, or nothing when it is valid.
    std::optional<std::string> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The check for the content of a file; a file that cannot be read fails.
std::optional<std::string> check_json_file(const std::filesystem::path& path);

}  // namespace kfk::repair
