/*
 * Builds a new export in work folders beside the existing one, so that a run that fails leaves the
 * old tables in place. begin_staged_set vets both targets and creates the two folders; the
 * StagedSet it returns carries the paths that discard_staged_set and abandon_staged_set act on
 * later. The two public copy functions share one loop over raw file descriptors and report errors
 * as FileSystemError, while the cleanup functions drop removal errors.
 */
#include "core/export_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "core/assets.hpp"
#include "core/csv_set.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/platform/file_entry.hpp"
#include "core/platform/file_handle.hpp"
#include "core/system_errors.hpp"

namespace kfk {

namespace fs = std::filesystem;

// --------------------------------------------------------------- the stage

namespace {

// The target may be absent or a real folder; a link or a file in its place
// is refused, since moving the old set away would move what it points to.
void refuse_link_or_file(const fs::path& path) {
    const platform::EntryKind kind = platform::entry_kind(path);
    if (kind == platform::EntryKind::none) return;
    if (kind == platform::EntryKind::link) throw FileSystemError("Verwenden", path, ELOOP);
    if (kind != platform::EntryKind::folder) throw FileSystemError("Verwenden", path, ENOTDIR);
}

// A new, empty folder `<path>.unvollstaendig-<time>` (with a counter when a
// folder of that second exists).
fs::path create_work_folder(const fs::path& path, const std::string& stamp) {
    const std::string stem = path_text(path.filename()) + std::string(INCOMPLETE_MARK) + stamp;
    // Creating the folder is itself the test for a free name, so two runs in the same second
    // cannot share one: the later gets EEXIST and tries "-2", then "-3". Any other error must
    // throw, or the loop would not end.
    for (int n = 1;; ++n) {
        const fs::path candidate = path.parent_path() / path_from_text(n == 1 ? stem : fmt::format("{}-{}", stem, n));
        const int error = platform::make_folder(candidate);
        if (error == 0) return candidate;
        if (error != EEXIST) throw FileSystemError("Anlegen", candidate, error);
    }
}

bool is_real_folder(const fs::path& path) {
    return platform::entry_kind(path) == platform::EntryKind::folder;
}

// The parent of "CSVs/" written with a trailing separator is still the base.
fs::path without_trailing_separator(const fs::path& path) {
    // For "out/CSVs/" filename() is empty and parent_path() is "out/CSVs"; left as it was,
    // "Dokumente" would land inside the target.
    return path.has_filename() ? path : path.parent_path();
}

}  // namespace

StagedSet begin_staged_set(const fs::path& target_path) {
    StagedSet set;
    set.target = without_trailing_separator(target_path);
    set.documents_target = set.target.parent_path() / "Dokumente";
    // Both checks come before the first folder is made, so a refused target leaves nothing behind.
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
    // Selects which path and which verb the exception names.
    bool reading = false;
};

// Copies what is left to read from `in` to `out`, whole writes only.
CopyFailure copy_rest(int in, int out) {
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const long got = platform::read_some(in, buffer.data(), buffer.size());
        if (got == -EINTR) continue;
        if (got < 0) return {static_cast<int>(-got), true};
        if (got == 0) return {};
        // A write may take only part: after 40000 of 65536 bytes the next one starts at 40000 with
        // 25536 left.
        for (long done = 0; done < got;) {
            const long put = platform::write_some(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put == -EINTR) continue;
            if (put < 0) return {static_cast<int>(-put), false};
            done += put;
        }
    }
}

// Copies `from` (after its first `offset` bytes) into `to`, opened with
// `purpose`; throws FileSystemError naming the file that failed.
void copy_into(const fs::path& from, std::uintmax_t offset, const fs::path& to, platform::OpenFor purpose) {
    const int in = platform::open_file(from, platform::OpenFor::reading);
    if (in < 0) throw FileSystemError("Lesen", from, -in);
    const int out = platform::open_file(to, purpose);
    if (out < 0) {
        platform::close_file(in);
        throw FileSystemError("Anlegen", to, -out);
    }
    CopyFailure failure;
    if (offset > 0) {
        // A failed seek counts as a reading failure, since it concerns `from`.
        if (const int error = platform::seek_to(in, offset); error != 0) failure = {error, true};
    }
    if (!failure.error) failure = copy_rest(in, out);
    platform::close_file(in);
    // Closing can report a write error that came late, so its result counts for `out`; an earlier
    // failure is kept because it is the cause.
    if (const int error = platform::close_file(out); error != 0 && !failure.error) failure = {error, false};
    if (failure.error)
        throw FileSystemError(failure.reading ? "Lesen" : "Schreiben", failure.reading ? from : to, failure.error);
}

}  // namespace

void copy_file_fresh(const fs::path& from, const fs::path& to) {
    copy_into(from, 0, to, platform::OpenFor::writing_new);
}

// With a `from` of 100 bytes and an offset of 60, the last 40 bytes are appended.
void append_file_tail(const fs::path& from, std::uintmax_t offset, const fs::path& to) {
    copy_into(from, offset, to, platform::OpenFor::appending);
}

void discard_staged_set(const StagedSet& set) {
    // The error_code overloads do not throw on file system errors, so the second folder is tried
    // even when the first cannot be removed.
    std::error_code ignored;
    fs::remove_all(set.work, ignored);
    fs::remove_all(set.documents_work, ignored);
}

// Leaves set.work and its partial tables on disk, since the logged record points the user to them.
void abandon_staged_set(const StagedSet& set, std::string_view reason, bool with_log) {
    std::string record = fmt::format("ERROR: Export abgebrochen, der Satz in {} ist unvollständig und darf nicht "
                                     "weitergegeben werden. ",
                                     path_text(set.work));
    if (!is_real_folder(set.target))
        record += fmt::format("In {} gab es keinen vorherigen Export.", path_text(set.target));
    else if (with_log)
        record += fmt::format("Die Tabellen in {} sind unverändert; _Parsing.log verzeichnet den abgebrochenen Lauf.",
                              path_text(set.target));
    else
        record += fmt::format("Die Tabellen in {} sind unverändert.", path_text(set.target));
    log::critical(record + " Grund: " + std::string(reason));
    std::error_code ignored;
    // Unlike remove_all, remove deletes a folder only when it is empty; otherwise it fails quietly
    // and the files stay.
    fs::remove(set.documents_work, ignored);  // empty until the set is whole
}

}  // namespace kfk
