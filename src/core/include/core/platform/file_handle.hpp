// Files opened by the engine as plain descriptors: always binary (a CR LF
// stays two bytes on every system), never inherited by another program, and
// for writing never through a link, so that a link planted in a set's place
// cannot send a write elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "core/platform/file_entry.hpp"

namespace kfk::platform {

enum class OpenFor {
    reading,             ///< links followed
    reading_no_link,     ///< a link in the file's place is refused (ELOOP)
    probing,             ///< reading without waiting: a pipe without a writer does not block the open
    writing_new,         ///< created; EEXIST when anything stands at the name
    writing_truncated,   ///< created or emptied
    appending,           ///< created or continued at its end
};

/// A descriptor, or -errno.
int open_file(const std::filesystem::path& path, OpenFor purpose);

/// What was read or written (0 at the end of a file), or -errno.
long read_some(int fd, void* buffer, std::size_t size);
long write_some(int fd, const void* bytes, std::size_t size);

/// Moves the position to `offset` bytes from the start; 0 or an errno value.
int seek_to(int fd, std::uint64_t offset);

/// Flushes the file to its medium; 0 or an errno value. A medium that cannot
/// (EINVAL, EROFS) reports it as such, for the caller to weigh.
int sync_file(int fd);

/// Closes the descriptor; 0 or an errno value.
int close_file(int fd);

/// The kind and size of an open file.
struct OpenedFile {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
};

/// 0 or an errno value.
int describe_open_file(int fd, OpenedFile& file);

/// A stdio stream on the descriptor, which it then owns; nullptr on failure
/// (the descriptor stays the caller's).
std::FILE* stream_of(int fd, const char* mode);

/// fopen(path, "rb") for every path the system can name (wide on Windows);
/// nullptr with errno set on failure.
std::FILE* open_read_stream(const std::filesystem::path& path);

}  // namespace kfk::platform
