// An export that is complete or visibly not.
//
// A set is written into a new folder beside its target whose name says it is
// unfinished ("CSVs.unvollstaendig-20261215-163012"), and only a whole set is
// put in place. A run that fails leaves the previous set as it was and its
// own partial set under the telling name; a run killed while it puts its set
// in place is completed or undone by the next job into the folder. One job at
// a time writes into a folder tree: locks the kernel releases when the
// process dies keep a second one out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

namespace kfk {

/// Suffix of a folder that holds an unfinished set.
inline constexpr std::string_view INCOMPLETE_MARK = ".unvollstaendig-";

/// Locks on a folder and every folder above it for this process: `writing`
/// holds the folder exclusively, the folders above shared; a reader holds all
/// of them shared. busy() tells that another process holds one of them in a
/// way that excludes this lock (nothing is held then). Locks this process
/// already holds count once more instead of being taken again.
class FolderTreeLock {
public:
    FolderTreeLock(const std::filesystem::path& folder, bool writing);
    ~FolderTreeLock();
    FolderTreeLock(const FolderTreeLock&) = delete;
    FolderTreeLock& operator=(const FolderTreeLock&) = delete;
    [[nodiscard]] bool busy() const noexcept { return busy_; }
    /// errno of opening the folder itself, 0 when it could be opened.
    [[nodiscard]] int open_error() const noexcept { return open_error_; }

private:
    struct Taken {
        std::string key;
        bool exclusive = false;
    };
    std::vector<Taken> taken_;
    bool busy_ = false;
    int open_error_ = 0;
};

/// Held for the whole of an export job: the base folder (the folder that
/// receives "CSVs" and "Dokumente"), created when missing, is locked for
/// writing. Another process's job into the same folder, into one inside it or
/// into one that contains it, and a validation of a set inside it, are kept
/// out. Locks taken again by the same process count as one, so a job that
/// converts and then filters into the same folder (or one inside it) takes it
/// once. Throws ExportLockedError when another process holds the tree.
class ExportLock {
public:
    explicit ExportLock(const std::filesystem::path& base);

private:
    std::optional<FolderTreeLock> lock_;
};

/// Another export is writing into the same folder tree.
class ExportLockedError : public std::runtime_error {
public:
    explicit ExportLockedError(const std::filesystem::path& base);
};

/// Held while a set is read and checked: any number of readers at once, but
/// no export writing into the set's folder or a folder above it. Throws
/// SetBusyError when one is.
class SetReadLock {
public:
    explicit SetReadLock(const std::filesystem::path& set);

private:
    FolderTreeLock lock_;
};

/// An export is writing the set that was to be checked.
class SetBusyError : public std::runtime_error {
public:
    explicit SetBusyError(const std::filesystem::path& set);
};

/// The folders of one staged set.
struct StagedSet {
    std::filesystem::path target;            // <base>/CSVs, or a filtered set's folder
    std::filesystem::path work;              // <target>.unvollstaendig-<time>, written by the run
    std::filesystem::path documents_target;  // <base>/Dokumente
    std::filesystem::path documents_work;    // <base>/Dokumente.unvollstaendig-<time>
};

/// Creates the two fresh, empty work folders beside `target` and
/// "Dokumente". Refuses (FileSystemError) a target or "Dokumente" that is a
/// symbolic link or no folder: the swap would move what it points to.
StagedSet begin_staged_set(const std::filesystem::path& target);

/// Names that belong to a set: the 20 tables, the files that come from the
/// assets and, for a conversion, "_Parsing.log". Everything else in an old set
/// is the user's and moves into the new one.
bool belongs_to_set(std::string_view name, bool with_log);

/// Puts the finished set in place: what the user kept in the old folders
/// moves into the new ones, the new folders take the places of the old ones,
/// and the old ones are removed. A marker beside the set names the folders
/// until the commit is done. A failure before the new set stands undoes every
/// step (the user's entries back where they were) and is thrown; a failure
/// after it is tidying up, which the next job into the folder completes. At
/// every moment the previous set or the new one is whole, at its place or,
/// after a kill, once recover_interrupted_commits() has run.
void commit_staged_set(const StagedSet& set, bool with_log);

/// Finds the markers of commits into `base` that a kill interrupted and
/// completes each (where the new set already stood in place) or undoes it.
/// Returns one log record per commit it found, for the caller to log. Holds
/// the export lock of `base` meanwhile (ExportLockedError when another job
/// holds it); a missing `base` has nothing to recover.
std::vector<std::string> recover_interrupted_commits(const std::filesystem::path& base);

/// A fresh copy of the file `from` at `to`, which must not exist yet (a link
/// in its place is not followed). Errors name the file in German.
void copy_file_fresh(const std::filesystem::path& from, const std::filesystem::path& to);

/// Appends the bytes of `from` after its first `offset` ones to `to`, which
/// is created when missing (a link in its place is not followed). Errors name
/// the file in German.
void append_file_tail(const std::filesystem::path& from, std::uintmax_t offset, const std::filesystem::path& to);

/// A set begun for nothing (the run found before saying anything that it
/// must not or need not write it): both work folders go, nothing is logged.
void discard_staged_set(const StagedSet& set);

/// A run that stops before its set is whole: logs that the set in `work` is
/// unfinished and must not be handed on, and what holds of the target (the
/// tables unchanged and, `with_log`, the failed run recorded in its
/// _Parsing.log; or that there was no previous export), with the reason;
/// removes the documents work folder (empty until the set is whole). The
/// partial set stays under its telling name.
void abandon_staged_set(const StagedSet& set, std::string_view reason, bool with_log = true);

}  // namespace kfk
