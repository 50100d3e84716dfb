// The file check of page `files` without any window: which ticked files pass
// the repair engine, the texts the page shows about it, and the saved list of
// broken files. The page adds the progress dialog and the message box.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kfk::wizard {

/// 0: the file is valid or repaired now; anything else: broken. May throw.
using File_Checker = std::function<int(const std::filesystem::path&)>;
/// Called before file n (from 1) of total is checked, with its progress text.
using Check_Progress = std::function<void(std::size_t n, std::size_t total, const std::string& message)>;

struct File_Check_Result {
    std::vector<std::filesystem::path> good;
    std::vector<std::filesystem::path> broken;
};

/// The repair engine as the wizard runs it: repairs in place, keeps nothing of
/// a failed repair, logs nothing beyond its defaults.
File_Checker json_fixer_checker();

/// Checks the files in order. A failure escaping the checker counts the file
/// as broken and the check goes on.
File_Check_Result check_Files(const std::vector<std::filesystem::path>& todo, const File_Checker& checker,
                              const Check_Progress& progress);

/// The path as the progress dialog shows it: whole up to 50 characters, else
/// "..." and its last 50 characters (characters, not bytes of UTF-8).
std::string shown_Path_Name(const std::filesystem::path& path);
std::string progress_File_Message(std::size_t n, std::size_t total, const std::filesystem::path& path);
std::string broken_Status_Text(std::size_t broken, std::size_t total);
std::string broken_Error_Text(std::size_t broken);

/// Writes one path per line, replacing the file; false when it cannot be written.
bool save_broken_file_list(const std::filesystem::path& file, const std::vector<std::filesystem::path>& broken);

}  // namespace kfk::wizard
