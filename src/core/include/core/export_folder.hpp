// An export that is complete or visibly not.
//
// A set is written into a new folder beside its target whose name says it is
// unfinished ("CSVs.unvollstaendig-20261215-163012"), and only a whole set is
// swapped into place. A run that fails or is killed leaves the previous set as
// it was and its own partial set under the telling name. One job at a time
// writes into an output folder: a lock the kernel releases when the process
// dies keeps a second one out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kfk {

/// Suffix of a folder that holds an unfinished set.
inline constexpr std::string_view INCOMPLETE_MARK = ".unvollstaendig-";

/// Held for the whole of an export job: an advisory lock on the base folder
/// (the folder that receives "CSVs" and "Dokumente"), which is created when
/// missing. Locks taken again by the
/// same process on the same folder count as one, so a job that converts and
/// then filters into the same folder takes it once. Throws ExportLockedError
/// when another process holds the folder.
class ExportLock {
public:
    explicit ExportLock(const std::filesystem::path& base);
    ~ExportLock();
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

private:
    std::string key_;
};

/// Another export is writing into the same folder.
class ExportLockedError : public std::runtime_error {
public:
    explicit ExportLockedError(const std::filesystem::path& base);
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

/// Swaps the finished set into place: what the user kept in the old folders
/// moves into the new ones, the new folders take the places of the old ones,
/// and the old ones are removed. Until the swap of `target` the previous set
/// is whole; from then on the new one is.
void commit_staged_set(const StagedSet& set, bool with_log);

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
/// unfinished and must not be handed on, and that the previous one is
/// unchanged, with the reason; removes the documents work folder (empty
/// until the set is whole). The partial set stays under its telling name.
void abandon_staged_set(const StagedSet& set, std::string_view reason);

}  // namespace kfk
