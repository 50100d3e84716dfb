// Opening the files of a set on Windows. Windows has no openat2: each folder
// on the way from the set's folder and the file itself are asked what they
// are before the open, and the open itself refuses a reparse point (a
// symbolic link or a junction) standing at the name, so that a link put in
// between is refused as well. Devices and pipes are named, never read.
#include "validation/set_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/path_text.hpp"
#include "core/platform/file_handle.hpp"

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_unreadable(const fs::path& file, int error) {
    throw std::runtime_error("Datei nicht lesbar: " + path_text(file) + " (" + std::strerror(error) + ")");
}

SetFileKind kind_of(platform::EntryKind kind) {
    switch (kind) {
        case platform::EntryKind::none: return SetFileKind::missing;
        case platform::EntryKind::regular: return SetFileKind::regular;
        case platform::EntryKind::link: return SetFileKind::link;
        case platform::EntryKind::folder: return SetFileKind::directory;
        case platform::EntryKind::device: return SetFileKind::device;
        case platform::EntryKind::other: break;
    }
    return SetFileKind::other;
}

// A path that leaves the folder counts as a link, as on Linux.
bool leaves_folder(const fs::path& relative) {
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return true;
    for (const fs::path& part : relative)
        if (part == "..") return true;
    return false;
}

// What stands on the way to the file: a link in a folder of the path is as
// good as one at its end.
SetFileKind kind_on_the_way(const fs::path& folder, const fs::path& relative) {
    fs::path step = folder;
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
        step /= *part;
        const SetFileKind kind = kind_of(platform::entry_kind(step));
        if (kind != SetFileKind::directory) return kind == SetFileKind::missing ? kind : SetFileKind::link;
    }
    return kind_of(platform::entry_kind(folder / relative));
}

}  // namespace

SetFile::~SetFile() {
    if (fd_ >= 0) platform::close_file(fd_);
}

SetFile::SetFile(SetFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kind_(other.kind_), path_(std::move(other.path_)) {}

SetFile& SetFile::operator=(SetFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) platform::close_file(fd_);
        fd_ = std::exchange(other.fd_, -1);
        kind_ = other.kind_;
        path_ = std::move(other.path_);
    }
    return *this;
}

std::size_t SetFile::read(char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const long n = platform::read_some(fd_, into + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            if (n == -EINTR) continue;
            throw_unreadable(path_, static_cast<int>(-n));
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Windows has no pread on a descriptor: a second descriptor of the same file
// reads the head, so that this one keeps its position.
std::string SetFile::read_head(std::size_t size) {
    const int fd = platform::open_file(path_, platform::OpenFor::reading_no_link);
    if (fd < 0) throw_unreadable(path_, -fd);
    SetFile head;
    head.fd_ = fd;
    head.path_ = path_;
    std::string bytes(size, '\0');
    bytes.resize(head.read(bytes.data(), size));
    return bytes;
}

std::string SetFile::read_all(std::size_t limit) {
    platform::OpenedFile file;
    if (const int error = platform::describe_open_file(fd_, file); error != 0) throw_unreadable(path_, error);
    if (file.size > limit) throw std::runtime_error("Datei zu groß für die Prüfung: " + path_text(path_));
    std::string bytes(static_cast<std::size_t>(file.size), '\0');
    bytes.resize(read(bytes.data(), bytes.size()));
    return bytes;
}

std::uint64_t SetFile::size() {
    platform::OpenedFile file;
    if (const int error = platform::describe_open_file(fd_, file); error != 0) throw_unreadable(path_, error);
    return file.size;
}

void SetFile::seek(std::uint64_t offset) {
    if (const int error = platform::seek_to(fd_, offset); error != 0) throw_unreadable(path_, error);
}

SetFile open_set_file(const fs::path& folder_path, const fs::path& relative) {
    SetFile opened;
    const fs::path folder = folder_path.empty() ? fs::path(".") : folder_path;
    opened.path_ = folder_path / relative;
    if (platform::entry_kind(folder) != platform::EntryKind::folder &&
        platform::target_kind(folder) != platform::EntryKind::folder)
        return opened;
    if (leaves_folder(relative)) {
        opened.kind_ = SetFileKind::link;
        return opened;
    }
    opened.kind_ = kind_on_the_way(folder, relative);
    if (opened.kind_ != SetFileKind::regular) return opened;
    const int fd = platform::open_file(folder / relative, platform::OpenFor::reading_no_link);
    if (fd < 0) {
        if (fd == -ENOENT || fd == -ENOTDIR) {
            opened.kind_ = SetFileKind::missing;
            return opened;
        }
        if (fd == -ELOOP) {
            opened.kind_ = SetFileKind::link;
            return opened;
        }
        throw_unreadable(opened.path_, -fd);
    }
    platform::OpenedFile file;
    if (const int error = platform::describe_open_file(fd, file); error != 0) {
        platform::close_file(fd);
        throw_unreadable(opened.path_, error);
    }
    opened.kind_ = kind_of(file.kind);
    if (opened.kind_ == SetFileKind::regular) opened.fd_ = fd;
    else platform::close_file(fd);
    return opened;
}

SetFile open_set_file(const fs::path& file) {
    return open_set_file(file.has_parent_path() ? file.parent_path() : fs::path("."), file.filename());
}

}  // namespace kfk::validation
