#include "repair/file_ops.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#if defined(_WIN32)
#  include "core/platform/renames.hpp"
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace kfk::repair {

namespace fs = std::filesystem;

namespace {

std::error_code last_errno(int fallback) {
    return {errno != 0 ? errno : fallback, std::generic_category()};
}

// The error number leads the system's text, so a failure can be looked up
// whatever the language of the message.
std::string error_head(const std::error_code& error) {
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return fmt::format("[Errno {}] {}", error.value(), error.message());
    return error.message();
}

// Why an entry that is no regular file is not read.
std::string refusal(fs::file_type type, const fs::path& path) {
    if (type == fs::file_type::directory)
        return describe_error(std::make_error_code(std::errc::is_a_directory), path);
    // A device such as /dev/zero never ends: reading it whole would fill the memory.
    if (type == fs::file_type::character || type == fs::file_type::block)
        return fmt::format("not a file but a device: '{}'", path_text(path));
    return fmt::format("keine reguläre Datei (Pipe, Gerät oder Socket), wird nicht gelesen: '{}'", path_text(path));
}

#if !defined(_WIN32)
fs::file_type file_type_of(mode_t mode) {
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISBLK(mode)) return fs::file_type::block;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    return fs::file_type::unknown;
}

// Takes on the owner first: a change of owner may clear the set-user-ID and
// set-group-ID bits that the mode then sets again. A user who may not give
// the file its owner may still be allowed its group; what the process may
// not set stays as it is.
void take_on(int fd, const ModeAndOwner& like) {
    if (::fchown(fd, like.user, like.group) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), like.group);
    (void)::fchmod(fd, static_cast<mode_t>(like.mode));
}
#endif

}  // namespace

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string describe_error(const std::error_code& error, const fs::path& path) {
    return fmt::format("{}: '{}'", error_head(error), path_text(path));
}

std::string describe_error(const std::error_code& error, const fs::path& from, const fs::path& to) {
    return fmt::format("{}: '{}' -> '{}'", error_head(error), path_text(from), path_text(to));
}

OpenFile::OpenFile(const fs::path& path) : path_(path) { open(); }

#if defined(_WIN32)

void OpenFile::open() {
    std::error_code ec;
    const fs::file_status status = fs::status(path_, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        failure_ = refusal(status.type(), path_);
        return;
    }
    errno = 0;
    file_ = ::_wfopen(path_.c_str(), L"rb");
    if (!file_) failure_ = describe_error(last_errno(EIO), path_);
}

#else

void OpenFile::open() {
    errno = 0;
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) {
        const std::error_code error = last_errno(EIO);
        // A socket cannot be opened at all: it is named for what it is.
        const bool other_entry = ::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        failure_ = other_entry ? refusal(file_type_of(info.st_mode), path_) : describe_error(error, path_);
        return;
    }
    errno = 0;
    if (::fstat(fd, &info) != 0) {
        failure_ = describe_error(last_errno(EIO), path_);
    } else if (!S_ISREG(info.st_mode)) {
        failure_ = refusal(file_type_of(info.st_mode), path_);
    } else {
        // A regular file never makes a read wait; stdio expects plain reads.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file_ = ::fdopen(fd, "rb");
        if (!file_) failure_ = describe_error(last_errno(EIO), path_);
    }
    if (!file_) {
        ::close(fd);
        return;
    }
    mode_and_owner_ = ModeAndOwner{static_cast<std::uint32_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

#endif

OpenFile::~OpenFile() {
    if (file_) std::fclose(file_);
}

std::optional<std::string> OpenFile::read_failure() const {
    if (!file_ || !std::ferror(file_)) return std::nullopt;
    return describe_error(last_errno(EIO), path_);
}

std::optional<std::string> read_whole_file(const fs::path& path, std::string& bytes,
                                           std::optional<ModeAndOwner>* mode_and_owner) {
    bytes.clear();
    OpenFile file(path);
    if (file.failure()) return file.failure();
    if (mode_and_owner) *mode_and_owner = file.mode_and_owner();
    // Read straight into the text at the size the file has now, then go on
    // in chunks in case it is still growing.
    std::error_code ec;
    const auto size_now = fs::file_size(path, ec);
    std::size_t length = 0;
    std::size_t wanted = ec ? std::size_t{1} << 16 : static_cast<std::size_t>(size_now) + 1;
    for (;;) {
        bytes.resize(length + wanted);
        const std::size_t got = std::fread(bytes.data() + length, 1, wanted, file.get());
        length += got;
        if (got < wanted) break;
        wanted = std::size_t{1} << 16;
    }
    bytes.resize(length);
    return file.read_failure();
}

#if defined(_WIN32)

std::optional<std::string> write_new_file(const fs::path& path, std::string_view bytes,
                                          const std::optional<ModeAndOwner>&) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) return describe_error(last_errno(EIO), path);
    return std::nullopt;
}

#else

std::optional<std::string> write_new_file(const fs::path& path, std::string_view bytes,
                                          const std::optional<ModeAndOwner>& mode_and_owner) {
    errno = 0;
    // O_EXCL: the name was chosen as free; should something take it in the
    // meantime, it is neither overwritten nor followed as a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return describe_error(last_errno(EIO), path);
    while (!bytes.empty()) {
        errno = 0;
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::error_code failure = last_errno(EIO);
            ::close(fd);
            return describe_error(failure, path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (mode_and_owner) take_on(fd, *mode_and_owner);
    errno = 0;
    if (::close(fd) != 0) return describe_error(last_errno(EIO), path);
    return std::nullopt;
}

#endif

fs::path link_target(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::canonical(path, ec);
    return ec ? path : target;
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
    // The platform's errno value, so that the log shows the same
    // "[Errno 17] File exists" as on Linux rather than Windows' own number.
    const int error = platform::rename_no_replace(from, to);
    return error == 0 ? std::error_code{} : std::error_code{error, std::generic_category()};
#else
#  if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_errno(EIO);
#  endif
    // A hard link is made only when the name is free, so the test and the
    // move are one step also where the kernel has no no-replace rename.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return {};
        const std::error_code failure = last_errno(EIO);
        ::unlink(to.c_str());
        return failure;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return last_errno(EIO);
    // File systems without hard links: a test right before the rename.
    if (entry_exists(to)) return std::make_error_code(std::errc::file_exists);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
#endif
}

}  // namespace kfk::repair
