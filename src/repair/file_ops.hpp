// File-system steps of the repair engine that need more care than
// std::filesystem gives: whole-file reads with a readable failure text, and a
// move that never replaces an existing file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kfk::repair {

/// The path as UTF-8 text, the way it appears in log records.
std::string path_text(const std::filesystem::path& path);

/// "[Errno 2] No such file or directory: 'a.json'": the failure of one path in
/// the form users of the tool know from the registers' service scripts.
std::string describe_error(const std::error_code& error, const std::filesystem::path& path);
/// The same for a failure that concerns two paths ("'a' -> 'b'").
std::string describe_error(const std::error_code& error, const std::filesystem::path& from,
                           const std::filesystem::path& to);

/// A file opened for reading bytes, closed again on destruction. Opening
/// goes through the platform's wide-character call where paths need it.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    /// The open file; null when opening failed.
    [[nodiscard]] std::FILE* get() const noexcept { return file_; }
    /// Why the file could not be opened; nothing when it is open.
    [[nodiscard]] const std::optional<std::string>& failure() const noexcept { return failure_; }
    /// Why a read failed; nothing while every read succeeded.
    [[nodiscard]] std::optional<std::string> read_failure() const;

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::optional<std::string> failure_;
};

/// Reads the whole file into `bytes`. Gives the failure description when the
/// file cannot be opened or read (a folder or a device counts as unreadable).
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& bytes);

/// Moves `from` to `to`; fails with "file exists" when any entry named `to`
/// is there already, so a backup or an input file is never overwritten.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// True when an entry of that name exists, a dangling symbolic link included.
bool entry_exists(const std::filesystem::path& path);

}  // namespace kfk::repair
