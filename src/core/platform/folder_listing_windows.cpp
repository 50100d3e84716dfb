// The folder listing under std::filesystem on Windows. mingw's libstdc++
// lists a folder with the C runtime's _wopendir, _wreaddir and _wclosedir,
// whose mingw-w64 version resolves the folder's name into a buffer of 260
// characters: a deeper folder fails, or worse, is listed as a folder of the
// same name cut short. Every program is linked with --wrap for the three
// calls (src/core/CMakeLists.txt), so that they end up here: the same calls
// on FindFirstFileExW with the long-path prefix, for every path Windows can
// name. Only what libstdc++ reads is filled in: the name of each entry.
#include <dirent.h>

#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <new>
#include <string>

#include "windows_errors.hpp"

namespace {

struct Listing {
    HANDLE search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found{};
    bool pending = false;  // `found` holds an entry not handed out yet
    _wdirent entry{};
};

// FindFirstFileExW on "<folder>\*". A folder without a single entry (only a
// drive's root can be one) answers ERROR_FILE_NOT_FOUND and lists nothing.
Listing* open_listing(const wchar_t* folder) {
    std::wstring pattern;
    try {
        pattern = kfk::platform::api_path(std::filesystem::path(folder));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
    const DWORD attributes = ::GetFileAttributesW(pattern.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = kfk::platform::last_errno();
        return nullptr;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return nullptr;
    }
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += L'*';
    Listing* listing = new (std::nothrow) Listing;
    if (!listing) {
        errno = ENOMEM;
        return nullptr;
    }
    listing->search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
            delete listing;
            errno = kfk::platform::errno_of(error);
            return nullptr;
        }
    } else {
        listing->pending = true;
    }
    return listing;
}

// The next entry, or nullptr with errno untouched at the end (libstdc++
// tells the end from a failure by errno).
_wdirent* next_entry(Listing* listing) {
    if (!listing->pending) {
        if (listing->search == INVALID_HANDLE_VALUE) return nullptr;
        if (!::FindNextFileW(listing->search, &listing->found)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_NO_MORE_FILES) errno = kfk::platform::errno_of(error);
            return nullptr;
        }
    }
    listing->pending = false;
    // A name is at most 255 characters (MAX_PATH in cFileName): it fits.
    const std::size_t length = std::wcslen(listing->found.cFileName);
    std::wmemcpy(listing->entry.d_name, listing->found.cFileName, length + 1);
    listing->entry.d_namlen = static_cast<unsigned short>(length);
    return &listing->entry;
}

}  // namespace

extern "C" {

_WDIR* __wrap__wopendir(const wchar_t* folder) { return reinterpret_cast<_WDIR*>(open_listing(folder)); }

_wdirent* __wrap__wreaddir(_WDIR* folder) {
    if (!folder) {
        errno = EBADF;
        return nullptr;
    }
    return next_entry(reinterpret_cast<Listing*>(folder));
}

int __wrap__wclosedir(_WDIR* folder) {
    if (!folder) {
        errno = EBADF;
        return -1;
    }
    Listing* listing = reinterpret_cast<Listing*>(folder);
    const bool closed = listing->search == INVALID_HANDLE_VALUE || ::FindClose(listing->search);
    delete listing;
    if (closed) return 0;
    errno = EBADF;
    return -1;
}

}  // extern "C"
