// Putting a finished set in place, so that a failure or a kill at any step
// leaves the previous set or the new one whole, the user's own files beside
// it and the log's history kept.
//
// Before the first step a marker beside the set ("CSVs.uebernahme") names the
// folders of the commit. The steps then move the user's entries into the new
// folders and put the new folders in place of the old ones: by one atomic
// exchange of two names where the file system can, otherwise by two renames.
// A failure before the new set stands in place undoes the steps; a kill is
// undone or completed by the next job into the folder, which finds the marker
// (recover_interrupted_commits). Which state the folders are in is read from
// the folders themselves, never from what the marker remembers of the steps,
// so a kill between a step and any record of it cannot mislead the recovery.
#include <algorithm>
#include <charconv>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/assets.hpp"
#include "core/export_folder.hpp"
#include "core/path_text.hpp"
#include "core/platform/file_entry.hpp"
#include "core/platform/file_handle.hpp"
#include "core/platform/renames.hpp"
#include "core/step_hook.hpp"
#include "core/system_errors.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MARKER_SUFFIX = ".uebernahme";
constexpr std::string_view MARKER_FIRST_LINE = "KorvantFiskalKonverter: Uebernahme eines Satzes";

// One folder of the commit: the place it goes to, the name it is written
// under, the name the old folder takes while it is removed, and the identity
// (inode) of the new folder, which tells after an exchange which is which.
struct FolderMove {
    fs::path target;
    fs::path work;
    fs::path old;
    std::uint64_t new_id = 0;
    bool is_set = true;  // the set's folder, or "Dokumente"
};

struct CommitPlan {
    fs::path marker;
    FolderMove documents;
    FolderMove set;
    bool with_log = false;
};

bool present(const fs::path& path) { return platform::entry_kind(path) != platform::EntryKind::none; }

std::uint64_t folder_id(const fs::path& path) { return platform::folder_identity(path); }

fs::path marker_of(const fs::path& target) {
    return target.parent_path() / path_from_text(path_text(target.filename()) + std::string(MARKER_SUFFIX));
}

// A rename that failed; a file that another program holds open (a table in a
// spreadsheet, on Windows) is named as such, so the user knows what to do.
[[noreturn]] void throw_rename_error(const fs::path& from, int error) {
    if (error == platform::FILE_IN_USE) throw FileInUseError(platform::file_held_open(from));
    throw FileSystemError("Umbenennen", from, error);
}

// rename() that never replaces: false when `to` exists. File systems that
// cannot refuse a replacement themselves get a test first, which the export
// lock makes safe.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    const int error = platform::rename_no_replace(from, to);
    if (error == 0) return true;
    if (error == EEXIST) return false;
    if (error != ENOTSUP) throw_rename_error(from, error);
    if (present(to)) return false;
    if (const int again = platform::rename_replacing(from, to); again != 0) throw_rename_error(from, again);
    return true;
}

void move_or_throw(const fs::path& from, const fs::path& to) {
    if (!rename_no_replace(from, to)) throw FileSystemError("Umbenennen", from, EEXIST);
}

// Swaps two names at once; false where the file system cannot (or the test
// driver makes it behave so).
bool exchange(const fs::path& a, const fs::path& b) {
    if (rename_fallback_forced()) return false;
    const int error = platform::exchange_names(a, b);
    if (error == 0) return true;
    if (error == ENOTSUP) return false;
    throw_rename_error(a, error);
}

bool is_user_entry(const FolderMove& move, std::string_view name, bool with_log) {
    return move.is_set ? !belongs_to_set(name, with_log) : !is_document_file_name(name);
}

// Entries of `from` that are not part of a set move over, so a swap deletes
// nothing of the user's.
// Returns how many stayed behind because `to` has an entry of that name.
int move_user_entries(const FolderMove& move, const fs::path& from, const fs::path& to, bool with_log) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec)) || !fs::is_directory(fs::symlink_status(to, ec))) return 0;
    int stayed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path name = entry.path().filename();
        if (is_user_entry(move, path_text(name), with_log) && !rename_no_replace(entry.path(), to / name)) ++stayed;
    }
    return stayed;
}

// True when the new folder stands at the target. The work name is free only
// once the new folder left it; where both names stand, the exchange of them
// happened when the target is the new folder by its identity.
bool new_in_place(const FolderMove& move) {
    if (!present(move.work)) return present(move.target);
    const std::uint64_t target_id = folder_id(move.target);
    return target_id != 0 && target_id == move.new_id && folder_id(move.work) != move.new_id;
}

// The steps forward of one folder, each announced to the test hook.
void put_in_place(const FolderMove& move, const std::string& label, bool& can_exchange) {
    if (!present(move.target)) {
        at_step("commit:place-" + label);
        move_or_throw(move.work, move.target);
        return;
    }
    if (can_exchange) {
        at_step("commit:exchange-" + label);
        if (exchange(move.work, move.target)) {
            at_step("commit:rename-old-" + label);
            move_or_throw(move.work, move.old);
            return;
        }
        can_exchange = false;
    }
    at_step("commit:set-aside-" + label);
    move_or_throw(move.target, move.old);
    at_step("commit:place-" + label);
    move_or_throw(move.work, move.target);
}

// Undoes what happened to one folder: the old one back at the target, the new
// one at its work name, the user's entries back in the old one.
void put_back(const FolderMove& move, bool with_log) {
    if (new_in_place(move)) {
        if (present(move.work)) {  // exchanged: the old folder has the work name
            if (!exchange(move.target, move.work)) {
                move_or_throw(move.work, move.old);
                move_or_throw(move.target, move.work);
            }
        } else {
            move_or_throw(move.target, move.work);
        }
    }
    if (present(move.old) && !present(move.target)) move_or_throw(move.old, move.target);
    move_user_entries(move, move.work, move.target, with_log);
}

// Completes one folder: the new one in place, what is left of the user's in
// the old one moved over, the old one removed.
void finish(const FolderMove& move, bool with_log) {
    if (!new_in_place(move)) {
        if (present(move.target)) move_or_throw(move.target, move.old);
        move_or_throw(move.work, move.target);
    }
    const fs::path old = present(move.old) ? move.old : present(move.work) ? move.work : fs::path();
    if (old.empty()) return;
    // An entry of the user's that meets one of the same name stays with the
    // old folder, which is then kept rather than removed with it.
    if (move_user_entries(move, old, move.target, with_log) > 0) return;
    std::error_code ignored;
    fs::remove_all(old, ignored);  // what is left of an old set is harmless; the new one is in place
}

// The documents' work folder holds copies of the assets only once the user's
// entries are back where they were: nothing is lost with it.
void remove_unused_documents(const FolderMove& move) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(move.work, ec))) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(move.work))
        if (!is_document_file_name(path_text(entry.path().filename()))) return;
    fs::remove_all(move.work, ec);
}

// -------------------------------------------------------------- the marker

std::string marker_text(const CommitPlan& plan) {
    const auto line = [](std::string_view key, const std::string& value) {
        return fmt::format("{}\t{}\r\n", key, value);
    };
    const auto number = [](std::uint64_t value) {
        char digits[24];
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    return std::string(MARKER_FIRST_LINE) + "\r\n" + line("ziel", path_text(plan.set.target.filename())) +
           line("arbeit", path_text(plan.set.work.filename())) + line("alt", path_text(plan.set.old.filename())) +
           line("kennung", number(plan.set.new_id)) +
           line("dokumente", path_text(plan.documents.target.filename())) +
           line("dokumente_arbeit", path_text(plan.documents.work.filename())) +
           line("dokumente_alt", path_text(plan.documents.old.filename())) +
           line("dokumente_kennung", number(plan.documents.new_id)) + line("protokoll", plan.with_log ? "1" : "0");
}

void write_all(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const long put = platform::write_some(fd, bytes.data(), bytes.size());
        if (put == -EINTR) continue;
        if (put < 0) {
            platform::close_file(fd);
            throw_write_error(path, static_cast<int>(-put));
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

// Written whole under a name of its own and renamed into place, so the marker
// is complete or absent; a half-written one of a kill is no marker.
void write_marker(const CommitPlan& plan) {
    const fs::path fresh = path_from_text(path_text(plan.marker) + ".neu");
    const int fd = platform::open_file(fresh, platform::OpenFor::writing_truncated);
    if (fd < 0) throw FileSystemError("Anlegen", fresh, -fd);
    write_all(fd, marker_text(plan), fresh);
    if (const int error = platform::sync_file(fd); error != 0) {
        platform::close_file(fd);
        throw_write_error(fresh, error);
    }
    if (const int error = platform::close_file(fd); error != 0) throw_write_error(fresh, error);
    if (const int error = platform::rename_replacing(fresh, plan.marker); error != 0) throw_rename_error(fresh, error);
}

void remove_marker(const CommitPlan& plan) {
    if (const int error = platform::remove_file_name(plan.marker); error != 0 && error != ENOENT)
        throw FileSystemError("Löschen", plan.marker, error);
}

[[noreturn]] void throw_unreadable_marker(const fs::path& marker) {
    throw std::runtime_error(fmt::format("Die Markierung {} einer unterbrochenen Übernahme ist unlesbar. "
                                         "Bitte prüfen Sie den Ordner und entfernen Sie die Markierung.",
                                         path_text(marker)));
}

// A name of the marker is one folder name beside it, nothing else.
fs::path name_beside(const fs::path& marker, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        throw_unreadable_marker(marker);
    return marker.parent_path() / path_from_text(name);
}

CommitPlan read_marker(const fs::path& marker) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(marker, ec)) || fs::file_size(marker, ec) > 64 * 1024)
        throw_unreadable_marker(marker);
    std::string text;
    {
        const int fd = platform::open_file(marker, platform::OpenFor::reading_no_link);
        if (fd < 0) throw FileSystemError("Lesen", marker, -fd);
        char buffer[4096];
        for (long got; (got = platform::read_some(fd, buffer, sizeof buffer)) != 0;) {
            if (got == -EINTR) continue;
            if (got < 0) {
                platform::close_file(fd);
                throw FileSystemError("Lesen", marker, static_cast<int>(-got));
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        platform::close_file(fd);
    }
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (first) {
            if (line != MARKER_FIRST_LINE) throw_unreadable_marker(marker);
            first = false;
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) throw_unreadable_marker(marker);
        fields.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    const auto field = [&](std::string_view key) -> const std::string& {
        for (const auto& [k, v] : fields)
            if (k == key) return v;
        throw_unreadable_marker(marker);
    };
    const auto number = [&](std::string_view key) {
        const std::string& text_value = field(key);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text_value.data(), text_value.data() + text_value.size(), value);
        if (error != std::errc() || end != text_value.data() + text_value.size()) throw_unreadable_marker(marker);
        return value;
    };
    CommitPlan plan;
    plan.marker = marker;
    plan.set = {name_beside(marker, field("ziel")), name_beside(marker, field("arbeit")),
                name_beside(marker, field("alt")), number("kennung"), true};
    plan.documents = {name_beside(marker, field("dokumente")), name_beside(marker, field("dokumente_arbeit")),
                      name_beside(marker, field("dokumente_alt")), number("dokumente_kennung"), false};
    plan.with_log = field("protokoll") == "1";
    if (path_text(marker.filename()) != path_text(plan.set.target.filename()) + std::string(MARKER_SUFFIX))
        throw_unreadable_marker(marker);
    return plan;
}

// "CSVs.alt-<time>" for the work folder "CSVs.unvollstaendig-<time>": the
// old folder's name while it is being removed.
fs::path old_folder_of(const fs::path& work, const fs::path& target) {
    const std::string stamp = path_text(work.filename()).substr(path_text(target.filename()).size() + INCOMPLETE_MARK.size());
    return target.parent_path() / path_from_text(path_text(target.filename()) + ".alt-" + stamp);
}

CommitPlan plan_of(const StagedSet& set, bool with_log) {
    CommitPlan plan;
    plan.marker = marker_of(set.target);
    plan.set = {set.target, set.work, old_folder_of(set.work, set.target), folder_id(set.work), true};
    plan.documents = {set.documents_target, set.documents_work,
                      old_folder_of(set.documents_work, set.documents_target), folder_id(set.documents_work), false};
    plan.with_log = with_log;
    return plan;
}

void undo(const CommitPlan& plan) {
    put_back(plan.documents, plan.with_log);
    put_back(plan.set, plan.with_log);
    remove_unused_documents(plan.documents);
}

void complete(const CommitPlan& plan) {
    finish(plan.documents, plan.with_log);
    finish(plan.set, plan.with_log);
}

// A commit of this process and a recovery never overlap: the wizard looks for
// interrupted commits on its own thread while its job may be committing, and
// the marker of a commit under way is no interrupted one.
std::mutex& commit_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

void commit_staged_set(const StagedSet& set, bool with_log) {
    const std::lock_guard one_at_a_time(commit_mutex());
    const CommitPlan plan = plan_of(set, with_log);
    at_step("commit:write-marker");
    write_marker(plan);
    try {
        at_step("commit:move-user-documents");
        move_user_entries(plan.documents, plan.documents.target, plan.documents.work, with_log);
        at_step("commit:move-user-files");
        move_user_entries(plan.set, plan.set.target, plan.set.work, with_log);
        bool can_exchange = !rename_fallback_forced();
        put_in_place(plan.documents, "documents", can_exchange);
        put_in_place(plan.set, "set", can_exchange);
    } catch (...) {
        // Once the new set stands in place, what failed was tidying up.
        if (!new_in_place(plan.set)) {
            try {
                undo(plan);
                remove_marker(plan);
            } catch (const std::exception&) {
                // The marker stays: the next job into this folder ends the undoing.
            }
            throw;
        }
    }
    try {
        at_step("commit:remove-old-documents");
        finish(plan.documents, with_log);
        at_step("commit:remove-old-set");
        finish(plan.set, with_log);
        at_step("commit:remove-marker");
        remove_marker(plan);
    } catch (const std::exception&) {
        // The new set stands whole in its place; what is left of the old
        // one the next job into this folder removes, as the marker says.
    }
}

std::vector<std::string> recover_interrupted_commits(const fs::path& base) {
    std::vector<std::string> records;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(base, ec))) return records;  // nothing was ever committed here
    const ExportLock lock(base);
    const std::lock_guard one_at_a_time(commit_mutex());
    std::vector<fs::path> markers;
    for (const fs::directory_entry& entry : fs::directory_iterator(base)) {
        // Every set's folder is "CSVs" or a filtered "CSVs_..."; other names are the user's.
        const std::string name = path_text(entry.path().filename());
        if (!name.starts_with("CSVs")) continue;
        if (name.ends_with(std::string(MARKER_SUFFIX) + ".neu")) {
            fs::remove(entry.path(), ec);  // a marker never finished: its commit never began
        } else if (name.ends_with(MARKER_SUFFIX)) {
            markers.push_back(entry.path());
        }
    }
    std::sort(markers.begin(), markers.end());
    for (const fs::path& marker : markers) {
        const CommitPlan plan = read_marker(marker);
        const bool forward = new_in_place(plan.set);
        if (forward) complete(plan);
        else undo(plan);
        remove_marker(plan);
        records.push_back(fmt::format("INFO: Eine unterbrochene Übernahme in {} wurde {}.",
                                      path_text(plan.set.target), forward ? "abgeschlossen" : "rückgängig gemacht"));
    }
    return records;
}

}  // namespace kfk
