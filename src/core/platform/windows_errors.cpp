/*
 * Translates between Win32 and the portable side: error codes become errno values, and paths
 * become text for the wide-character calls.
 */
#include "windows_errors.hpp"

#include <cerrno>

#include "core/platform/renames.hpp"

namespace kfk::platform {

// A code without a case of its own becomes EIO, so callers get a nonzero value even for
// ERROR_SUCCESS.
int errno_of(DWORD windows_error) {
    switch (windows_error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return FILE_IN_USE;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_CANT_ACCESS_FILE: return ELOOP;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION: return ENOTSUP;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_NAME: return EINVAL;
        default: return EIO;
    }
}

std::wstring api_path(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    std::wstring text = ec ? path.native() : whole.native();
    // Behind the long-path prefix Windows no longer turns "/" into a separator, so this must come
    // before the prefix is added.
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    // The prefix starts at 248 characters, not 260, because creating a folder has that lower
    // limit. A path that already carries it is left alone.
    if (text.size() < MAX_PATH - 12 || text.starts_with(L"\\\\?\\")) return text;
    // \\server\share\x becomes \\?\UNC\server\share\x.
    if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
    return L"\\\\?\\" + text;
}

}  // namespace kfk::platform
