// The file check of page `files` without any window: which ticked files pass
// the repair engine and a dry run of the conversion, which were repaired (and
// where their originals went), why the others are broken, the texts the page
// shows about it, and the saved list of broken files. The page adds the
// progress dialog and the message box.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kfk::wizard {

/// 0: the file is valid or repaired now; anything else: broken. May throw.
using File_Checker = std::function<int(const std::filesystem::path&)>;
/// Called before file n (from 1) of total is checked, with its progress text.
using Check_Progress = std::function<void(std::size_t n, std::size_t total, const std::string& message)>;
/// Asked before each file: true stops the check there ("Abbrechen").
using Check_Stop = std::function<bool()>;

/// What the check found out about one file.
struct File_Finding {
    bool usable = true;
    /// The backup of the original when the check repaired the file.
    std::optional<std::filesystem::path> backup;
    /// Why the file is broken, in German; empty for a usable file.
    std::string reason;
};
/// Checks one file; may throw.
using File_Inspector = std::function<File_Finding(const std::filesystem::path&)>;

struct Repaired_File {
    std::filesystem::path path;
    std::filesystem::path backup;
};
struct Broken_File {
    std::filesystem::path path;
    std::string reason;
};

struct File_Check_Result {
    std::vector<std::filesystem::path> good;
    std::vector<std::filesystem::path> broken;
    /// The usable files that the check repaired, in checking order.
    std::vector<Repaired_File> repaired;
    /// The broken files with their reasons, in the order of `broken`.
    std::vector<Broken_File> defects;
    /// The check was stopped before `checked` < total files; the rest are
    /// neither good nor broken and so are not converted.
    bool cancelled = false;
    std::size_t checked = 0;
};

/// The repair engine as the wizard runs it: repairs in place, keeps nothing of
/// a failed repair, logs nothing beyond its defaults.
File_Checker json_fixer_checker();

/// The wizard's check of one file: the repair engine, which tells a repaired
/// file by the backup it made, then a dry run of the conversion of every file
/// the engine passed, so a file the run would refuse is broken now.
File_Inspector wizard_file_inspector();

/// Why the repair engine gave up on a file: it cannot be read, its folder
/// takes no new file, the backup name is taken, or the fault is beyond repair.
std::string repair_failure_reason(const std::filesystem::path& path);

/// Checks the files in order. A failure escaping the checker counts the file
/// as broken and the check goes on; `stop` ends it before the next file.
File_Check_Result check_Files(const std::vector<std::filesystem::path>& todo, const File_Inspector& inspector,
                              const Check_Progress& progress, const Check_Stop& stop = {});
/// Makes the inspector of one thread (each its own repair engine); called on
/// the calling thread, once per thread, before the check begins.
using Inspector_Maker = std::function<File_Inspector()>;

/// The same check on `jobs` threads (0: every usable core): the result, and
/// the progress calls with it, come in list order as one thread gives them,
/// and the engines' log records too. `progress` and `stop` are called from
/// the check's threads, one call at a time. A stop lets the files already
/// begun finish, and each of them is reported, so no repair goes untold.
/// Files that are one file on disk (the same path twice, links to one file,
/// hard links) are checked one after the other, as two repairs of one file
/// at once would spoil it.
File_Check_Result check_Files_In_Parallel(const std::vector<std::filesystem::path>& todo,
                                          const Inspector_Maker& make_inspector, const Check_Progress& progress,
                                          const Check_Stop& stop, unsigned jobs = 0);
/// The same for a checker that gives only 0 (usable) or not.
File_Check_Result check_Files(const std::vector<std::filesystem::path>& todo, const File_Checker& checker,
                              const Check_Progress& progress, const Check_Stop& stop = {});

/// The path as the progress dialog shows it: whole up to 50 characters, else
/// "..." and its last 50 characters (characters, not bytes of UTF-8).
std::string shown_Path_Name(const std::filesystem::path& path);
std::string progress_File_Message(std::size_t n, std::size_t total, const std::filesystem::path& path);
std::string broken_Status_Text(std::size_t broken, std::size_t total);
std::string broken_Error_Text(std::size_t broken);

/// The page's message after a check of `total` files: the count of broken
/// files, the count of repaired ones, then one line per repaired file with
/// its backup's name and one per broken file with its reason (at most
/// `MAX_LISTED_FILES` of each, then how many more).
std::string check_Status_Text(const File_Check_Result& result, std::size_t total);
inline constexpr std::size_t MAX_LISTED_FILES = 10;

/// The same message in two parts for two colours: `main` (the count of
/// broken files and their reasons, or the all-clear) and, beside broken
/// files, `repaired` (the repaired ones), so a repair never reads as a fault.
struct Check_Status_Parts {
    std::string main;
    std::string repaired;
};
Check_Status_Parts check_Status_Parts(const File_Check_Result& result, std::size_t total);

/// Writes one path per line, replacing the file; false when it cannot be written.
bool save_broken_file_list(const std::filesystem::path& file, const std::vector<std::filesystem::path>& broken);

}  // namespace kfk::wizard
