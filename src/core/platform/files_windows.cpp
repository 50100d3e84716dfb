// The file operations on Windows' wide-character API, so that every path
// works whatever the ANSI code page, with the long-path prefix where needed.
// A reparse point (symbolic link, junction) stands where POSIX has a link.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>

#include "core/platform/file_entry.hpp"
#include "core/platform/file_handle.hpp"
#include "core/platform/renames.hpp"
#include "windows_errors.hpp"

namespace kfk::platform {

namespace fs = std::filesystem;

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

EntryKind kind_of_attributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::device;
    return EntryKind::regular;
}

EntryKind kind_of_handle(HANDLE h, std::uint64_t* size) {
    switch (::GetFileType(h)) {
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(h, &info)) return EntryKind::other;
            if (size) *size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
            return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::folder : EntryKind::regular;
        }
        case FILE_TYPE_CHAR: return EntryKind::device;
        default: return EntryKind::other;  // a pipe, or what the system cannot name
    }
}

bool refuses_links(OpenFor purpose) { return purpose != OpenFor::reading && purpose != OpenFor::probing; }

bool is_reparse_point(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A rename that another program's open file prevents fails with a sharing
// violation, or for a folder holding such a file with "access denied".
int rename_error() {
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED ? FILE_IN_USE : errno_of(error);
}

}  // namespace

// ------------------------------------------------------------- entries

EntryKind entry_kind(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(api_path(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? EntryKind::none : kind_of_attributes(attributes);
}

EntryKind target_kind(const fs::path& path) {
    HANDLE h = ::CreateFileW(api_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return EntryKind::none;
    const EntryKind kind = kind_of_handle(h, nullptr);
    ::CloseHandle(h);
    return kind;
}

std::uint64_t folder_identity(const fs::path& path) {
    HANDLE h = ::CreateFileW(api_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool real_folder = ::GetFileInformationByHandle(h, &info) &&
                             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    ::CloseHandle(h);
    if (!real_folder) return 0;
    const std::uint64_t id = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return id != 0 ? id : 1;
}

int make_folder(const fs::path& path) {
    return ::CreateDirectoryW(api_path(path).c_str(), nullptr) ? 0 : last_errno();
}

// ------------------------------------------------------------- handles

int open_file(const fs::path& path, OpenFor purpose) {
    const bool reading = purpose == OpenFor::reading || purpose == OpenFor::reading_no_link || purpose == OpenFor::probing;
    const DWORD access = reading ? GENERIC_READ : GENERIC_WRITE;
    const DWORD creation = reading ? OPEN_EXISTING : purpose == OpenFor::writing_new ? CREATE_NEW : OPEN_ALWAYS;
    // Folders open for reading, so that the caller names them for what they are.
    DWORD flags = reading ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL;
    if (refuses_links(purpose)) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const std::wstring name = api_path(path);
    HANDLE h = ::CreateFileW(name.c_str(), access, SHARE_ALL, nullptr, creation, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return -EISDIR;
        return -errno_of(error);
    }
    if (refuses_links(purpose) && is_reparse_point(h)) {
        ::CloseHandle(h);
        return -ELOOP;
    }
    if (purpose == OpenFor::writing_truncated && !::SetEndOfFile(h)) {
        const int error = last_errno();
        ::CloseHandle(h);
        return -error;
    }
    const int mode = _O_BINARY | (reading ? _O_RDONLY : 0) | (purpose == OpenFor::appending ? _O_APPEND : 0);
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), mode);
    if (fd < 0) {
        ::CloseHandle(h);
        return -EMFILE;
    }
    return fd;
}

long read_some(int fd, void* buffer, std::size_t size) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int got = ::_read(fd, buffer, chunk);
    return got >= 0 ? got : -errno;
}

long write_some(int fd, const void* bytes, std::size_t size) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int put = ::_write(fd, bytes, chunk);
    return put >= 0 ? put : -errno;
}

int seek_to(int fd, std::uint64_t offset) {
    return ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0 ? errno : 0;
}

int sync_file(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return ::FlushFileBuffers(h) ? 0 : last_errno();
}

int close_file(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

int describe_open_file(int fd, OpenedFile& file) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return EBADF;
    file.kind = kind_of_handle(h, &file.size);
    return 0;
}

std::FILE* stream_of(int fd, const char* mode) { return ::_fdopen(fd, mode); }

std::FILE* open_read_stream(const fs::path& path) { return ::_wfopen(api_path(path).c_str(), L"rb"); }

// ------------------------------------------------------------- renames

int rename_no_replace(const fs::path& from, const fs::path& to) {
    return ::MoveFileExW(api_path(from).c_str(), api_path(to).c_str(), 0) ? 0 : rename_error();
}

// Windows cannot swap two names at once: the commit takes its sequence of
// renames that a later job completes or undoes after a kill.
int exchange_names(const fs::path&, const fs::path&) { return ENOTSUP; }

int rename_replacing(const fs::path& from, const fs::path& to) {
    return ::MoveFileExW(api_path(from).c_str(), api_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : rename_error();
}

// A spreadsheet keeps its file open without sharing the right to delete or
// rename it: an open asking for that right fails on exactly such a file.
fs::path file_held_open(const fs::path& entry) {
    const auto held = [](const fs::path& file) {
        HANDLE h = ::CreateFileW(api_path(file).c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        return h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
    };
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(entry, ec))) return entry;
    for (fs::recursive_directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && held(it->path())) return it->path();
    return entry;
}

int remove_file_name(const fs::path& path) {
    const std::wstring name = api_path(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    // A link to a folder is itself a folder entry: removing it leaves its target alone.
    const bool folder_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const BOOL removed = folder_link ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str());
    return removed ? 0 : last_errno();
}

}  // namespace kfk::platform
