// German descriptions of operating-system errors for the messages a user
// reads: "kein Speicherplatz" says more to a tax adviser than errno 28.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kfk {

/// The German phrase for an errno value ("kein Speicherplatz", "keine
/// Berechtigung", ...); unknown values keep the system's own text.
std::string describe_system_error(int error);

/// An error category for errno values whose messages are German; codes of it
/// compare equal to the generic ones (std::errc::no_space_on_device, ...).
const std::error_category& german_system_category() noexcept;

/// A failure of the file system on a named file; what() reads
/// "<action> von <path> fehlgeschlagen: <German reason>".
class FileSystemError : public std::system_error {
public:
    FileSystemError(std::string_view action, const std::filesystem::path& path, int error);
};

/// A file that another program holds open, so that it cannot be moved: what()
/// asks the user to close it and to start again.
class FileInUseError : public std::runtime_error {
public:
    explicit FileInUseError(const std::filesystem::path& path);
};

/// Throws FileSystemError("Schreiben", path, error).
[[noreturn]] void throw_write_error(const std::filesystem::path& path, int error);

}  // namespace kfk
