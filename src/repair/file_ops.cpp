#include "repair/file_ops.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <fcntl.h>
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

OpenFile::OpenFile(const fs::path& path) : path_(path) {
    std::error_code ec;
    // A folder opens fine as a stream on some systems and fails only on read.
    if (fs::is_directory(path, ec)) {
        failure_ = describe_error(std::make_error_code(std::errc::is_a_directory), path);
        return;
    }
    // A device such as /dev/zero never ends: reading it whole would fill the
    // memory. Pipes stay allowed, so that a script can hand a file over one.
    if (fs::is_character_file(path, ec) || fs::is_block_file(path, ec)) {
        failure_ = fmt::format("not a file but a device: '{}'", path_text(path));
        return;
    }
    errno = 0;
#if defined(_WIN32)
    file_ = ::_wfopen(path.c_str(), L"rb");
#else
    file_ = std::fopen(path.c_str(), "rb");
#endif
    if (!file_) failure_ = describe_error(last_errno(EIO), path);
}

OpenFile::~OpenFile() {
    if (file_) std::fclose(file_);
}

std::optional<std::string> OpenFile::read_failure() const {
    if (!file_ || !std::ferror(file_)) return std::nullopt;
    return describe_error(last_errno(EIO), path_);
}

std::optional<std::string> read_whole_file(const fs::path& path, std::string& bytes) {
    bytes.clear();
    OpenFile file(path);
    if (file.failure()) return file.failure();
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

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
    return {static_cast<int>(::GetLastError()), std::system_category()};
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
