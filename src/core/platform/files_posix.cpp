/*
 * Carries out the file operations with POSIX calls and hands failures back as return values. Calls
 * that yield a descriptor or a byte count return a negated errno, while those with nothing to
 * yield return 0 or a positive errno. The kind lookups turn any failure into EntryKind::none, and
 * the stream functions return null.
 */
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/file_entry.hpp"
#include "core/platform/file_handle.hpp"
#include "core/platform/renames.hpp"

namespace kfk::platform {

namespace fs = std::filesystem;

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::regular;
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::device;
    return EntryKind::other;
}

int flags_for(OpenFor purpose) {
    switch (purpose) {
        case OpenFor::reading: return O_RDONLY | O_CLOEXEC;
        case OpenFor::reading_no_link: return O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
        // Without O_NONBLOCK, opening a named pipe that has no writer would wait for one.
        case OpenFor::probing: return O_RDONLY | O_NONBLOCK | O_CLOEXEC;
        // O_EXCL refuses an existing name with EEXIST; O_NOFOLLOW refuses a link only as the last
        // part of the path.
        case OpenFor::writing_new: return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        case OpenFor::writing_truncated: return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
        case OpenFor::appending: return O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC;
}

}  // namespace

// ------------------------------------------------------------- entries

EntryKind entry_kind(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? kind_of(st.st_mode) : EntryKind::none;
}

// Follows links, unlike entry_kind: a dangling link is none here but link there.
EntryKind target_kind(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? kind_of(st.st_mode) : EntryKind::none;
}

// 0 means no real folder; lstat makes a link to a folder count as none.
std::uint64_t folder_identity(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

int make_folder(const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

// ------------------------------------------------------------- handles

int open_file(const fs::path& path, OpenFor purpose) {
    // The process's umask narrows 0666, which matters only when the file is created.
    const int fd = ::open(path.c_str(), flags_for(purpose), 0666);
    return fd >= 0 ? fd : -errno;
}

// May return fewer bytes than asked for; 0 for a nonzero size means end of file.
long read_some(int fd, void* buffer, std::size_t size) {
    const ssize_t got = ::read(fd, buffer, size);
    return got >= 0 ? static_cast<long>(got) : -errno;
}

long write_some(int fd, const void* bytes, std::size_t size) {
    const ssize_t put = ::write(fd, bytes, size);
    return put >= 0 ? static_cast<long>(put) : -errno;
}

int seek_to(int fd, std::uint64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int sync_file(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int close_file(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int describe_open_file(int fd, OpenedFile& file) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    file.kind = kind_of(st.st_mode);
    file.size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// On success the stream owns the descriptor and fclose closes it; on null it still belongs to the
// caller.
std::FILE* stream_of(int fd, const char* mode) { return ::fdopen(fd, mode); }

std::FILE* open_read_stream(const fs::path& path) { return std::fopen(path.c_str(), "rb"); }

// ------------------------------------------------------------- renames

// renameat2's flags exist on Linux's own file systems; others (FAT, network
// shares) answer EINVAL, an old kernel ENOSYS.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Folded into one code, so a caller can tell "not supported here" from a real failure such as
    // EEXIST for a taken name.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return ENOTSUP;
    return errno;
}

// Both names must exist; they swap in one atomic step, so neither is ever absent.
int exchange_names(const fs::path& a, const fs::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return ENOTSUP;
    return errno;
}

int rename_replacing(const fs::path& from, const fs::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// An open file does not block a rename on POSIX, so there is no holder to search for inside a
// folder.
fs::path file_held_open(const fs::path& entry) { return entry; }

// Removes a link itself, not its target.
int remove_file_name(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

}  // namespace kfk::platform
