// The operating system's side of the folder-tree lock: a handle on a folder
// and a shared or exclusive lock on it that the system drops when the process
// ends, however it ends, and that leaves no file in the user's folder.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kfk::platform {

using FolderHandle = std::intptr_t;
constexpr FolderHandle NO_FOLDER_HANDLE = -1;

/// A handle on the folder itself; NO_FOLDER_HANDLE with `error` (an errno
/// value) when the folder cannot be opened.
FolderHandle open_folder_handle(const std::filesystem::path& folder, int& error);

enum class LockTry { taken, busy, unsupported };

/// Takes the lock, or changes the one the handle holds to `exclusive` or
/// shared, never waiting. A change that is refused may leave the handle
/// without a lock, as flock(2) does.
LockTry try_lock_folder(FolderHandle handle, bool exclusive);

/// Closing releases the lock.
void close_folder_handle(FolderHandle handle);

}  // namespace kfk::platform
