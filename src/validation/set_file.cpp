/*
 * Opens the files of an export so that only regular files below the given folder are ever read.
 * open_set_file opens the folder, resolves the name beneath it without following links, and then
 * asks the open descriptor what it got. The SetFile it returns owns a descriptor only for a
 * regular file on an ordinary file system; in other cases it carries the kind, for the caller to
 * report. The read methods need such a descriptor and throw with the path when the system reports
 * an error.
 */
#include "validation/set_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

// O_NONBLOCK lets the open of a pipe return at once instead of waiting for a writer, and O_NOCTTY
// keeps a terminal device from becoming the controlling one. O_NOFOLLOW covers the last part of a
// path only.
constexpr int OPEN_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Takes the error number as an argument, because building the message could change errno.
[[noreturn]] void throw_unreadable(const fs::path& file, int error) {
    throw std::runtime_error("Datei nicht lesbar: " + file.string() + " (" + std::strerror(error) + ")");
}

// Closes the descriptor on each way out, exceptions included, unless release has handed it over
// and left -1 behind.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The kernel's own views of itself: their files have no fixed content, and
// some of them block or never end.
bool on_pseudo_file_system(int fd) {
    struct statfs fs_info {};
    // If the file system cannot be determined, the file counts as an ordinary one.
    if (::fstatfs(fd, &fs_info) != 0) return false;
    switch (static_cast<unsigned long>(fs_info.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
            return true;
        default: return false;
    }
}

SetFileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return SetFileKind::regular;
    if (S_ISLNK(mode)) return SetFileKind::link;
    if (S_ISFIFO(mode)) return SetFileKind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return SetFileKind::device;
    if (S_ISSOCK(mode)) return SetFileKind::socket;
    if (S_ISDIR(mode)) return SetFileKind::directory;
    return SetFileKind::other;
}

// What stands at `name` in `folder`, not following a link.
SetFileKind kind_at(int folder, const fs::path& name) {
    struct stat info {};
    // Each failure reads as missing, not just an absent name.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return SetFileKind::missing;
    return kind_of(info.st_mode);
}

// A link in a folder on the way is as good as one at the end; a kernel
// without openat2 gets each step looked at before the open.
int open_beneath(int folder, const fs::path& relative) {
    // Zeroed in full, since the kernel rejects a mode here when no file is to be created.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(OPEN_FLAGS);
    // A link anywhere on the path fails with ELOOP, and an absolute path or one that climbs out
    // fails with EXDEV.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    // ENOSYS means a kernel without the call; EPERM is what some sandboxes answer for a call they
    // do not allow. Other errors are final and stay in errno for the caller.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    fs::path step;
    // Checks the folders and leaves out the last part, which O_NOFOLLOW covers: for a/b/c.csv it
    // looks at a and then at a/b.
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
        step /= *part;
        if (kind_at(folder, step) == SetFileKind::link) {
            // The same error as openat2 gives, so the caller handles both ways alike.
            errno = ELOOP;
            return -1;
        }
    }
    return ::openat(folder, relative.c_str(), OPEN_FLAGS);
}

}  // namespace

SetFile::~SetFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so exactly one object closes the descriptor.
SetFile::SetFile(SetFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kind_(other.kind_), path_(std::move(other.path_)) {}

SetFile& SetFile::operator=(SetFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        kind_ = other.kind_;
        path_ = std::move(other.path_);
    }
    return *this;
}

// Returns fewer bytes than asked for only at the end of the file, as short reads are continued and
// interrupted ones repeated.
std::size_t SetFile::read(char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd_, into + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_unreadable(path_, errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::string SetFile::read_head(std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        // pread leaves the file position alone, so a later read still starts where it would have.
        const ssize_t n = ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(got));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_unreadable(path_, errno);
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Reads from the current position and takes the size at the time of the call; a file that shrinks
// meanwhile gives a shorter string. A size equal to the limit is still accepted.
std::string SetFile::read_all(std::size_t limit) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw_unreadable(path_, errno);
    if (static_cast<std::uintmax_t>(info.st_size) > limit)
        throw std::runtime_error("Datei zu groß für die Prüfung: " + path_.string());
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    bytes.resize(read(bytes.data(), bytes.size()));
    return bytes;
}

std::uint64_t SetFile::size() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw_unreadable(path_, errno);
    return static_cast<std::uint64_t>(info.st_size);
}

void SetFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw_unreadable(path_, errno);
}

SetFile open_set_file(const fs::path& folder_path, const fs::path& relative) {
    SetFile opened;
    opened.path_ = folder_path / relative;
    const char* const folder_name = folder_path.empty() ? "." : folder_path.c_str();
    // The folder itself may be reached through a link; the ban applies to what lies below it.
    const Descriptor folder(::open(folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return opened;
        throw_unreadable(opened.path_, errno);
    }
    Descriptor fd(open_beneath(folder.get(), relative));
    if (fd.get() < 0) {
        // Saved first, as the calls that follow may overwrite errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return opened;
        // ELOOP: a link on the way; ENXIO: a socket, which cannot be opened
        // at all; EXDEV: a path that leaves the folder.
        if (error == ELOOP || error == ENXIO || error == EXDEV) {
            const SetFileKind kind = kind_at(folder.get(), relative);
            // A regular file here means that the link was a folder on the way: with sub being a
            // link, sub/x.csv looks regular when asked for by path. A missing result is reported
            // as a link too; a pipe, device or socket keeps its own kind.
            opened.kind_ = kind == SetFileKind::missing || kind == SetFileKind::regular ? SetFileKind::link : kind;
            return opened;
        }
        throw_unreadable(opened.path_, error);
    }
    struct stat info {};
    // Asks the open descriptor and not the path, so the kind belongs to the very file that will be
    // read.
    if (::fstat(fd.get(), &info) != 0) throw_unreadable(opened.path_, errno);
    opened.kind_ = kind_of(info.st_mode);
    if (opened.kind_ == SetFileKind::regular && on_pseudo_file_system(fd.get()))
        opened.kind_ = SetFileKind::pseudo_file;
    // Any other kind stays with the local Descriptor and is closed on return.
    if (opened.kind_ == SetFileKind::regular) opened.fd_ = fd.release();
    return opened;
}

// A bare file name has no parent and is looked up in the working directory.
SetFile open_set_file(const fs::path& file) {
    return open_set_file(file.has_parent_path() ? file.parent_path() : fs::path("."), file.filename());
}

}  // namespace kfk::validation
