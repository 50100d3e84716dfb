// File-system steps of the repair engine that need more care than
// std::filesystem gives: whole-file reads with a readable failure text that
// refuse anything but a regular file, new files that take over the mode and
// owner of the file they replace, and a move that never replaces an
// existing file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

/// The permission bits and the owning user and group of a file.
struct ModeAndOwner {
    std::uint32_t mode = 0;
    std::uint32_t user = 0;
    std::uint32_t group = 0;
};

/// A regular file opened for reading bytes, closed again on destruction.
/// Anything else is refused before a byte is read: a folder, a device, a
/// pipe or a socket (a pipe may never end, and its bytes are gone once read).
/// Opening never waits for a writer. It goes through the platform's
/// wide-character call where paths need it.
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
    /// The open file's mode and owner, where the platform has them.
    [[nodiscard]] const std::optional<ModeAndOwner>& mode_and_owner() const noexcept { return mode_and_owner_; }

private:
    void open();

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::optional<std::string> failure_;
    std::optional<ModeAndOwner> mode_and_owner_;
};

/// Reads the whole file into `bytes`. Gives the failure description when the
/// file cannot be opened or read (OpenFile refuses all but regular files).
/// The file's mode and owner are stored when asked for.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& bytes,
                                           std::optional<ModeAndOwner>* mode_and_owner = nullptr);

/// Creates a file that must not exist yet and writes the bytes. Given a mode
/// and owner, the file takes them on as far as the process may set them (an
/// owner it may not give is left as it is). Gives the failure description; a
/// partly written file stays.
std::optional<std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                          const std::optional<ModeAndOwner>& mode_and_owner);

/// The file a symbolic link finally names, so that it is the file that gets
/// replaced and not the link; any other path, and a link that names nothing,
/// as it is.
std::filesystem::path link_target(const std::filesystem::path& path);

/// Moves `from` to `to`; fails with "file exists" when any entry named `to`
/// is there already, so a backup or an input file is never overwritten.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// True when an entry of that name exists, a dangling symbolic link included.
bool entry_exists(const std::filesystem::path& path);

}  // namespace kfk::repair
