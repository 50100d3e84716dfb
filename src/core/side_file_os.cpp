#include "side_file_os.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kfk::side_file_os {

EntryKind entry_kind(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::none;
    if (S_ISREG(st.st_mode)) return EntryKind::regular;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    return EntryKind::other;
}

int create_exclusive(const std::filesystem::path& path) {
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return handle >= 0 ? handle : -errno;
}

int write_all(int handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(handle, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

int sync_and_close(int handle) {
    int error = 0;
    if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) error = errno;  // EINVAL: a medium without sync
    if (::close(handle) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

void close_handle(int handle) { ::close(handle); }

int rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_name(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

unsigned long current_process() { return static_cast<unsigned long>(::getpid()); }

bool process_may_run(unsigned long process) {
    if (process == 0 || process > static_cast<unsigned long>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}

}  // namespace kfk::side_file_os
