#include "core/export_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "core/assets.hpp"
#include "core/csv_set.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/system_errors.hpp"

namespace kfk {

namespace fs = std::filesystem;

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

bool is_real_folder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

void abandon_staged_set(const StagedSet& set, std::string_view reason, bool with_log) {
    std::string record = fmt::format("ERROR: Export abgebrochen, der Satz in {} ist unvollst\xC3\xA4ndig und darf nicht "
                                     "weitergegeben werden. ",
                                     set.work.string());
    if (!is_real_folder(set.target))
        record += fmt::format("In {} gab es keinen vorherigen Export.", set.target.string());
    else if (with_log)
        record += fmt::format("Die Tabellen in {} sind unver\xC3\xA4ndert; _Parsing.log verzeichnet den abgebrochenen Lauf.",
                              set.target.string());
    else
        record += fmt::format("Die Tabellen in {} sind unver\xC3\xA4ndert.", set.target.string());
    log::critical(record + " Grund: " + std::string(reason));
    std::error_code ignored;
    fs::remove(set.documents_work, ignored);  // empty until the set is whole
}

}  // namespace kfk
