// Windows has no flock(2) on a folder, and a handle that refuses to share the
// folder would also refuse the file manager and our own renames inside it.
// The lock is therefore a pair of named kernel objects per folder, one for
// the writer and one for the readers: a name exists as long as some process
// holds a handle on it, and the system closes the handles of a process that
// ends, so nothing is left behind after a crash, and no file is written.
#include "core/platform/folder_lock.hpp"

#include <cerrno>
#include <string>

#include "core/sha256.hpp"
#include "windows_errors.hpp"

namespace kfk::platform {

namespace {

struct FolderLock {
    std::wstring writer_name;
    std::wstring readers_name;
    HANDLE writer = nullptr;   // held while this process writes into the folder
    HANDLE readers = nullptr;  // held while this process reads it or works below it
};

// One folder, one name, however it is written: the final path of the opened
// folder in upper case (Windows' file names ignore case), as a digest.
std::wstring names_of(HANDLE folder, const std::filesystem::path& fallback) {
    std::wstring final_path(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(folder, final_path.data(), static_cast<DWORD>(final_path.size()),
                                                FILE_NAME_NORMALIZED);
    final_path.resize(n > 0 && n < final_path.size() ? n : 0);
    if (final_path.empty()) final_path = api_path(fallback);
    ::CharUpperBuffW(final_path.data(), static_cast<DWORD>(final_path.size()));
    const std::string bytes(reinterpret_cast<const char*>(final_path.data()), final_path.size() * sizeof(wchar_t));
    const std::string digest = sha256_hex(bytes);
    return L"Local\\KorvantFiskalKonverter-" + std::wstring(digest.begin(), digest.end());
}

bool exists(const std::wstring& name) {
    HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!h) return false;
    ::CloseHandle(h);
    return true;
}

// Creates the named object; false when it existed before (someone holds it).
bool create(const std::wstring& name, HANDLE& handle, bool& existed) {
    handle = ::CreateMutexW(nullptr, FALSE, name.c_str());
    existed = handle && ::GetLastError() == ERROR_ALREADY_EXISTS;
    return handle != nullptr;
}

void drop(HANDLE& handle) {
    if (handle) ::CloseHandle(handle);
    handle = nullptr;
}

LockTry take_exclusive(FolderLock& lock) {
    if (lock.writer) {
        drop(lock.readers);
        return LockTry::taken;
    }
    bool existed = false;
    if (!create(lock.writer_name, lock.writer, existed)) return LockTry::unsupported;
    if (existed) {
        drop(lock.writer);
        return LockTry::busy;
    }
    // Holding the writer's name first, no new reader comes in; a reader of
    // another process is seen once this process's own reader handle is gone.
    drop(lock.readers);
    if (exists(lock.readers_name)) {
        drop(lock.writer);
        return LockTry::busy;
    }
    return LockTry::taken;
}

LockTry take_shared(FolderLock& lock) {
    bool existed = false;
    if (!lock.readers && !create(lock.readers_name, lock.readers, existed)) return LockTry::unsupported;
    if (lock.writer) {
        drop(lock.writer);
        return LockTry::taken;
    }
    if (exists(lock.writer_name)) {
        drop(lock.readers);
        return LockTry::busy;
    }
    return LockTry::taken;
}

}  // namespace

FolderHandle open_folder_handle(const std::filesystem::path& folder, int& error) {
    HANDLE h = ::CreateFileW(api_path(folder).c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = last_errno();
        return NO_FOLDER_HANDLE;
    }
    if ((::GetFileAttributesW(api_path(folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(h);
        error = ENOTDIR;
        return NO_FOLDER_HANDLE;
    }
    const std::wstring base = names_of(h, folder);
    ::CloseHandle(h);
    auto* lock = new FolderLock{base + L"-schreiben", base + L"-lesen"};
    return reinterpret_cast<FolderHandle>(lock);
}

LockTry try_lock_folder(FolderHandle handle, bool exclusive) {
    FolderLock& lock = *reinterpret_cast<FolderLock*>(handle);
    return exclusive ? take_exclusive(lock) : take_shared(lock);
}

void close_folder_handle(FolderHandle handle) {
    auto* lock = reinterpret_cast<FolderLock*>(handle);
    drop(lock->writer);
    drop(lock->readers);
    delete lock;
}

}  // namespace kfk::platform
