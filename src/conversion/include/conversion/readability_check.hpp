// Tells before a conversion whether a list of closing files can be read and
// decoded the way the conversion run reads them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json_reader.hpp"

namespace kfk {

inline constexpr std::string_view ALL_FILES_READABLE = "Alle JSON-Dateien scheinen lesbar zu sein.";

struct ReadabilityResult {
    bool status = true;
    /// Set when one text is the outcome (all readable, or the first invalid JSON file).
    std::string message;
    /// Set instead when files could not be opened or read: one text per file.
    std::vector<std::string> errors;
    [[nodiscard]] bool is_list() const noexcept { return !errors.empty(); }
};

/// What the check says of each file, in list order, and its outcome: the one
/// voice of the check, whether it reads the files alone or a run reads them
/// for the check and the conversion at once.
class ReadabilityTally {
public:
    /// Says the lines and logs the records of one file read with `outcome`
    /// (`error`: the reader's description). False when the check ends at this
    /// file (invalid JSON): later files are not told.
    bool take(const std::filesystem::path& path, ReadOutcome outcome, const std::string& error);
    /// The outcome once every file was taken or the check ended.
    [[nodiscard]] ReadabilityResult finish();

private:
    ReadabilityResult result_;
};

/// Checks the files in list order. With jobs > 1 (0: every usable core) the
/// files are read side by side; the result, the console lines and the log
/// records are those of the check one file after the other.
ReadabilityResult check_json_files(const std::vector<std::filesystem::path>& json_list, int jobs = 1);

}  // namespace kfk
