// Renames of folders and files as the commit of a set needs them.
#pragma once

#include <cerrno>
#include <filesystem>

namespace kfk::platform {

/// The errno value of a name that another program holds open so that it
/// cannot be renamed or removed (Windows); no POSIX rename ever returns it.
constexpr int FILE_IN_USE = ETXTBSY;

/// Renames without ever replacing `to`: 0, EEXIST when `to` exists, ENOTSUP
/// where the file system cannot refuse a replacement by itself, or another
/// errno value.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Swaps the two names at once: 0, ENOTSUP where the system or the file
/// system cannot (Windows never can), or another errno value.
int exchange_names(const std::filesystem::path& a, const std::filesystem::path& b);

/// Renames, replacing a file at `to` in one step; 0 or an errno value.
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// The file that another program holds open at `entry` or, for a folder,
/// inside it, so that a message can name it; `entry` itself when none is
/// found (POSIX: always).
std::filesystem::path file_held_open(const std::filesystem::path& entry);

/// Removes the name (a link itself, never what it points to); 0 or an errno value.
int remove_file_name(const std::filesystem::path& path);

}  // namespace kfk::platform
