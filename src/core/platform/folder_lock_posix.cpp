/*
 * Takes a folder lock with flock on a read-only descriptor of the folder; the descriptor itself is
 * the FolderHandle, from opening to closing.
 */
#include "core/platform/folder_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kfk::platform {

FolderHandle open_folder_handle(const std::filesystem::path& folder, int& error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error = errno;
    return fd < 0 ? NO_FOLDER_HANDLE : fd;
}

LockTry try_lock_folder(FolderHandle handle, bool exclusive) {
    if (::flock(static_cast<int>(handle), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return LockTry::taken;
    // Only a conflicting lock held elsewhere counts as busy; every other errno is reported as
    // unsupported.
    return errno == EWOULDBLOCK ? LockTry::busy : LockTry::unsupported;
}

void close_folder_handle(FolderHandle handle) { ::close(static_cast<int>(handle)); }

}  // namespace kfk::platform
