// The lock of a folder tree: a job that writes into a folder holds it
// exclusively and every folder above it shared; a validation holds its set's
// folder and every folder above it shared. So a run into a folder that lies
// inside, contains or is another live run's folder meets a lock it cannot
// take, validations of one set never refuse each other, and a validation
// cannot begin while a run writes the set (nor a run while it is read).
// The system drops the locks with the process however it ends.
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/export_folder.hpp"
#include "core/path_text.hpp"
#include "core/platform/folder_lock.hpp"
#include "core/system_errors.hpp"

namespace kfk {

namespace fs = std::filesystem;

using platform::close_folder_handle;
using platform::FolderHandle;
using platform::LockTry;
using platform::NO_FOLDER_HANDLE;
using platform::try_lock_folder;

// ------------------------------------------------------------ the registry

namespace {

// One folder's lock as this process holds it. The same process takes the
// same folder once, however many of its locks need it: a job that converts
// and then filters into a folder inside it is one job.
struct HeldFolder {
    FolderHandle handle = NO_FOLDER_HANDLE;
    int exclusive = 0;  // locks of this process that write into the folder
    int shared = 0;     // locks of this process below it, or reading it
};

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, HeldFolder>& registry() {
    static std::map<std::string, HeldFolder> held;
    return held;
}

fs::path key_of(const fs::path& folder) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    return (ec ? fs::absolute(folder) : canonical).lexically_normal();
}

// The folder and every folder above it, the folder first.
std::vector<std::string> folder_and_above(const fs::path& key) {
    std::vector<std::string> keys;
    fs::path folder = key;
    for (;;) {
        keys.push_back(path_text(folder));
        const fs::path above = folder.parent_path();
        if (above == folder || above.empty()) break;
        folder = above;
    }
    return keys;
}

// Takes one folder for this process; false when another process holds it in
// a way that excludes `exclusive`. A folder above that cannot be opened (no
// right to read it) or a file system without locks only loses the protection;
// `open_error` tells the caller why its own folder could not be opened.
bool take_folder(const std::string& key, bool exclusive, int& open_error) {
    HeldFolder& held = registry()[key];
    const bool upgrade = exclusive && held.exclusive == 0 && held.shared > 0;
    if (held.handle == NO_FOLDER_HANDLE && held.exclusive + held.shared == 0) {
        held.handle = platform::open_folder_handle(path_from_text(key), open_error);
        if (held.handle != NO_FOLDER_HANDLE && try_lock_folder(held.handle, exclusive) == LockTry::busy) {
            close_folder_handle(held.handle);
            registry().erase(key);
            return false;
        }
    } else if (upgrade && held.handle != NO_FOLDER_HANDLE && try_lock_folder(held.handle, true) == LockTry::busy) {
        try_lock_folder(held.handle, false);  // a failed conversion may have dropped the shared lock
        return false;
    }
    ++(exclusive ? held.exclusive : held.shared);
    return true;
}

void release_folder(const std::string& key, bool exclusive) {
    const auto it = registry().find(key);
    if (it == registry().end()) return;
    HeldFolder& held = it->second;
    --(exclusive ? held.exclusive : held.shared);
    if (held.exclusive + held.shared > 0) {
        if (exclusive && held.exclusive == 0 && held.handle != NO_FOLDER_HANDLE) try_lock_folder(held.handle, false);
        return;
    }
    if (held.handle != NO_FOLDER_HANDLE) close_folder_handle(held.handle);
    registry().erase(it);
}

}  // namespace

ExportLockedError::ExportLockedError(const fs::path& base)
    : std::runtime_error(fmt::format("Der Ausgabeordner {} wird gerade von einem anderen Export beschrieben. "
                                     "Bitte warten Sie, bis dieser beendet ist, oder wählen Sie einen anderen Ordner.",
                                     path_text(base))) {}

SetBusyError::SetBusyError(const fs::path& set)
    : std::runtime_error(fmt::format("Der Satz in {} wird gerade von einem anderen Export beschrieben und kann jetzt "
                                     "nicht geprüft werden. Bitte warten Sie, bis dieser beendet ist.",
                                     path_text(set))) {}

FolderTreeLock::FolderTreeLock(const fs::path& folder, bool writing) {
    const std::vector<std::string> keys = folder_and_above(key_of(folder));
    const std::lock_guard guard(registry_mutex());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool exclusive = writing && i == 0;
        int open_error = 0;
        const bool taken = take_folder(keys[i], exclusive, open_error);
        if (i == 0) open_error_ = open_error;
        if (!taken) {
            for (const Taken& held : taken_) release_folder(held.key, held.exclusive);
            taken_.clear();
            busy_ = true;
            return;
        }
        taken_.push_back({keys[i], exclusive});
    }
}

FolderTreeLock::~FolderTreeLock() {
    const std::lock_guard guard(registry_mutex());
    for (const Taken& taken : taken_) release_folder(taken.key, taken.exclusive);
}

ExportLock::ExportLock(const fs::path& base) {
    const fs::path folder = base.empty() ? fs::path(".") : base;
    fs::create_directories(folder);
    lock_.emplace(folder, true);
    if (lock_->busy()) throw ExportLockedError(folder);
    if (lock_->open_error() != 0) throw FileSystemError("Öffnen des Ausgabeordners", folder, lock_->open_error());
}

SetReadLock::SetReadLock(const fs::path& set) : lock_(set, false) {
    if (lock_.busy()) throw SetBusyError(set);
}

}  // namespace kfk
