// Tells before a conversion whether a list of closing files can be read and
// decoded the way the conversion run reads them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

/// Checks the files in list order. With jobs > 1 (0: every usable core) the
/// files are read side by side; the result, the console lines and the log
/// records are those of the check one file after the other.
ReadabilityResult check_json_files(const std::vector<std::filesystem::path>& json_list, int jobs = 1);

}  // namespace kfk
