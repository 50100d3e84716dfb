// Whether the wizard may write into a folder, asked before the conversion
// needs it, and file-system failures told in German with their path: a tax
// adviser should read "keine Berechtigung" and the folder, not an English
// system message with a plea to call support.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace kfk::wizard {

/// Nothing when a subfolder can be created in `folder` (as the conversion and
/// the filtered export do), else the system's German reason. Probes by
/// creating and removing an empty hidden folder; the permission bits alone
/// do not tell (root, read-only mounts, /proc).
std::optional<std::string> folder_write_problem(const std::filesystem::path& folder);

/// The German text of a file-system failure with its path and reason; nothing
/// for any other failure.
std::optional<std::string> filesystem_failure_text(const std::exception_ptr& failure);

}  // namespace kfk::wizard
