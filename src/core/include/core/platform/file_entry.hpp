// What stands at a name, asked of the operating system without following a
// link, and the folder operations the export folder needs.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kfk::platform {

enum class EntryKind { none, regular, link, folder, device, other };

/// What stands at `path`; a link (or a Windows reparse point) is not followed.
EntryKind entry_kind(const std::filesystem::path& path);

/// What `path` leads to, links followed; `none` when nothing is there.
EntryKind target_kind(const std::filesystem::path& path);

/// A number that tells one real folder from another on its file system (the
/// inode, or Windows' file index); 0 when no real folder stands at `path`.
std::uint64_t folder_identity(const std::filesystem::path& path);

/// Creates the folder; 0 or an errno value (EEXIST when a name stands there).
int make_folder(const std::filesystem::path& path);

}  // namespace kfk::platform
