#include "core/export_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/assets.hpp"
#include "core/csv_set.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/system_errors.hpp"

namespace kfk {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the lock

namespace {

struct HeldLock {
    int fd = -1;
    int count = 0;
};

std::mutex& locks_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, HeldLock>& held_locks() {
    static std::map<std::string, HeldLock> locks;
    return locks;
}

}  // namespace

ExportLockedError::ExportLockedError(const fs::path& base)
    : std::runtime_error(fmt::format("Der Ausgabeordner {} wird gerade von einem anderen Export beschrieben. "
                                     "Bitte warten Sie, bis dieser beendet ist, oder w\xC3\xA4hlen Sie einen anderen Ordner.",
                                     base.string())) {}

// flock on the folder itself: no lock file is left in the user's folder, and
// the kernel drops the lock with the process however it ends.
ExportLock::ExportLock(const fs::path& base) {
    const fs::path folder = base.empty() ? fs::path(".") : base;
    fs::create_directories(folder);
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    key_ = (ec ? fs::absolute(folder) : canonical).string();
    const std::lock_guard guard(locks_mutex());
    HeldLock& held = held_locks()[key_];
    if (held.count > 0) {
        ++held.count;
        return;
    }
    const int fd = ::open(key_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        held_locks().erase(key_);
        throw FileSystemError("\xC3\x96" "ffnen des Ausgabeordners", folder, errno);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            ::close(fd);
            held_locks().erase(key_);
            throw ExportLockedError(folder);
        }
        // A file system without locks must not stop the export; it only
        // loses the protection against a second run.
    }
    held.fd = fd;
    held.count = 1;
}

ExportLock::~ExportLock() {
    const std::lock_guard guard(locks_mutex());
    auto it = held_locks().find(key_);
    if (it == held_locks().end() || --it->second.count > 0) return;
    ::close(it->second.fd);  // closing the descriptor releases the lock
    held_locks().erase(it);
}

// --------------------------------------------------------------- the stage

namespace {

// The target may be absent or a real folder; a link or a file in its place
// is refused, since moving the old set away would move what it points to.
void refuse_link_or_file(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) throw FileSystemError("Verwenden", path, ELOOP);
    if (!S_ISDIR(st.st_mode)) throw FileSystemError("Verwenden", path, ENOTDIR);
}

// A new, empty folder `<path>.unvollstaendig-<time>` (with a counter when a
// folder of that second exists).
fs::path create_work_folder(const fs::path& path, const std::string& stamp) {
    const std::string stem = path.filename().string() + std::string(INCOMPLETE_MARK) + stamp;
    for (int n = 1;; ++n) {
        const fs::path candidate = path.parent_path() / (n == 1 ? stem : fmt::format("{}-{}", stem, n));
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) throw FileSystemError("Anlegen", candidate, errno);
    }
}

// The parent of "CSVs/" written with a trailing separator is still the base.
fs::path without_trailing_separator(const fs::path& path) {
    return path.has_filename() ? path : path.parent_path();
}

}  // namespace

StagedSet begin_staged_set(const fs::path& target_path) {
    StagedSet set;
    set.target = without_trailing_separator(target_path);
    set.documents_target = set.target.parent_path() / "Dokumente";
    refuse_link_or_file(set.target);
    refuse_link_or_file(set.documents_target);
    const std::string stamp = local_time_text(std::time(nullptr), "%Y%m%d-%H%M%S");
    set.work = create_work_folder(set.target, stamp);
    set.documents_work = create_work_folder(set.documents_target, stamp);
    return set;
}

bool belongs_to_set(std::string_view name, bool with_log) {
    if (with_log && name == "_Parsing.log") return true;
    if (std::find(DSFINVK_CSV_FILES.begin(), DSFINVK_CSV_FILES.end(), name) != DSFINVK_CSV_FILES.end()) return true;
    return is_asset_file_name(name);
}

namespace {

bool exists_unfollowed(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// rename() that never replaces: false when `to` exists. File systems without
// renameat2's flags get a test first, which the export lock makes safe.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw FileSystemError("Umbenennen", from, errno);
    if (exists_unfollowed(to)) return false;
    if (std::rename(from.c_str(), to.c_str()) != 0) throw FileSystemError("Umbenennen", from, errno);
    return true;
}

// Entries of the old folder that are not part of a set move over, so a swap
// deletes nothing of the user's.
void move_user_entries(const fs::path& old_dir, const fs::path& new_dir, bool is_set_folder, bool with_log) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(old_dir, ec))) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(old_dir)) {
        const std::string name = entry.path().filename().string();
        if (is_set_folder ? belongs_to_set(name, with_log) : is_document_file_name(name)) continue;
        rename_no_replace(entry.path(), new_dir / entry.path().filename());
    }
}

// Puts `fresh` in the place of `target`; the old folder, if there was one,
// ends up at the returned path. Where the file system can swap two names at
// once, a whole folder stands at `target` at every moment.
fs::path swap_into_place(const fs::path& fresh, const fs::path& target, const fs::path& old) {
    if (rename_no_replace(fresh, target)) return {};
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        if (std::rename(fresh.c_str(), old.c_str()) != 0) return fresh;
        return old;
    }
    if (errno != EINVAL && errno != ENOSYS) throw FileSystemError("Umbenennen", fresh, errno);
    if (std::rename(target.c_str(), old.c_str()) != 0) throw FileSystemError("Umbenennen", target, errno);
    if (std::rename(fresh.c_str(), target.c_str()) != 0) throw FileSystemError("Umbenennen", fresh, errno);
    return old;
}

void remove_old_folder(const fs::path& old) {
    if (old.empty()) return;
    std::error_code ec;
    fs::remove_all(old, ec);  // what is left of an old set is harmless; the new one is in place
}

// "CSVs.alt-<time>" for the work folder "CSVs.unvollstaendig-<time>": the
// old set's name while it is being removed.
fs::path old_folder_of(const fs::path& work, const fs::path& target) {
    const std::string stamp = work.filename().string().substr(target.filename().string().size() + INCOMPLETE_MARK.size());
    return target.parent_path() / (target.filename().string() + ".alt-" + stamp);
}

}  // namespace

void commit_staged_set(const StagedSet& set, bool with_log) {
    move_user_entries(set.documents_target, set.documents_work, false, with_log);
    remove_old_folder(
        swap_into_place(set.documents_work, set.documents_target, old_folder_of(set.documents_work, set.documents_target)));

    move_user_entries(set.target, set.work, true, with_log);
    remove_old_folder(swap_into_place(set.work, set.target, old_folder_of(set.work, set.target)));
}

namespace {

struct CopyFailure {
    int error = 0;  // errno, 0: none
    bool reading = false;
};

// Copies what is left to read from `in` to `out`, whole writes only.
CopyFailure copy_rest(int in, int out) {
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {errno, true};
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return {errno, false};
            done += put;
        }
    }
}

// Copies `from` (after its first `offset` bytes) into `to`, opened with
// `flags`; throws FileSystemError naming the file that failed.
void copy_into(const fs::path& from, std::uintmax_t offset, const fs::path& to, int flags) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw FileSystemError("Lesen", from, errno);
    const int out = ::open(to.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw FileSystemError("Anlegen", to, error);
    }
    CopyFailure failure;
    if (offset > 0 && ::lseek(in, static_cast<off_t>(offset), SEEK_SET) < 0) failure = {errno, true};
    if (!failure.error) failure = copy_rest(in, out);
    ::close(in);
    if (::close(out) != 0 && !failure.error) failure = {errno, false};
    if (failure.error)
        throw FileSystemError(failure.reading ? "Lesen" : "Schreiben", failure.reading ? from : to, failure.error);
}

}  // namespace

void copy_file_fresh(const fs::path& from, const fs::path& to) {
    copy_into(from, 0, to, O_WRONLY | O_CREAT | O_EXCL);
}

void append_file_tail(const fs::path& from, std::uintmax_t offset, const fs::path& to) {
    copy_into(from, offset, to, O_WRONLY | O_CREAT | O_APPEND);
}

void discard_staged_set(const StagedSet& set) {
    std::error_code ignored;
    fs::remove_all(set.work, ignored);
    fs::remove_all(set.documents_work, ignored);
}

void abandon_staged_set(const StagedSet& set, std::string_view reason) {
    log::critical(fmt::format("ERROR: Export abgebrochen, der Satz in {} ist unvollst\xC3\xA4ndig und darf nicht "
                              "weitergegeben werden ({} ist unver\xC3\xA4ndert). Grund: {}",
                              set.work.string(), set.target.string(), reason));
    std::error_code ignored;
    fs::remove(set.documents_work, ignored);  // empty until the set is whole
}

}  // namespace kfk
