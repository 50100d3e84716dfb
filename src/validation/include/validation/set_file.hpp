// Opening the files of a set to be validated. A set comes from elsewhere: a
// name in it may be a link to a file of this machine, a pipe that blocks
// forever, a device that never ends or a file of the kernel's pseudo file
// systems. Such a file is named, never read. The system calls for this stand
// here and nowhere else in the validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kfk::validation {

enum class SetFileKind { regular, missing, link, fifo, device, socket, directory, pseudo_file, other };

/// The kind as the report names it, German ("symbolische Verknüpfung", ...).
std::string_view kind_text(SetFileKind kind);

/// A file of the set, open for reading when it is a regular file.
class SetFile {
public:
    SetFile() = default;
    ~SetFile();
    SetFile(SetFile&& other) noexcept;
    SetFile& operator=(SetFile&& other) noexcept;
    SetFile(const SetFile&) = delete;
    SetFile& operator=(const SetFile&) = delete;

    [[nodiscard]] SetFileKind kind() const noexcept { return kind_; }
    [[nodiscard]] bool readable() const noexcept { return kind_ == SetFileKind::regular; }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    /// Reads up to `size` bytes at the current position; fewer only at the
    /// end of the file. Throws std::runtime_error naming the file when the
    /// read fails.
    std::size_t read(char* into, std::size_t size);
    /// The first `size` bytes of the file (fewer when it is shorter), without
    /// moving the position.
    std::string read_head(std::size_t size);
    /// The whole file; throws when it is larger than `limit` bytes.
    std::string read_all(std::size_t limit);
    /// The file's size in bytes now.
    std::uint64_t size();
    /// Moves the position to `offset` bytes from the start, for a table read
    /// in parts.
    void seek(std::uint64_t offset);

    friend SetFile open_set_file(const std::filesystem::path& folder, const std::filesystem::path& relative);

private:
    int fd_ = -1;
    SetFileKind kind_ = SetFileKind::missing;
    std::filesystem::path path_;
};

/// Opens `file` without following a link in its last component and without
/// blocking on a pipe, then asks the open descriptor what it is: only a
/// regular file on a real file system stays open. A file that does not exist
/// is SetFileKind::missing; one that exists but cannot be opened throws
/// std::runtime_error naming it.
SetFile open_set_file(const std::filesystem::path& file);

/// Opens `relative` inside `folder` as above; a link in any of its
/// components, or a path that leaves the folder, counts as a link.
SetFile open_set_file(const std::filesystem::path& folder, const std::filesystem::path& relative);

}  // namespace kfk::validation
