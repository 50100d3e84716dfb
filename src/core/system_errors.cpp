/*
 * Turns errno values into German wording and into exceptions that carry it. The error category
 * defined here takes its messages from describe_system_error, and FileSystemError combines that
 * category, the errno value and a sentence naming action and path in one std::system_error.
 * throw_write_error is the short way to that exception for failed writes, while FileInUseError is
 * a plain runtime error without a code.
 */
#include "core/system_errors.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/path_text.hpp"

namespace kfk {

std::string describe_system_error(int error) {
    switch (error) {
        case ENOSPC: return "kein Speicherplatz";
#if defined(EDQUOT)  // Windows reports an exhausted quota as a full disk
        case EDQUOT: return "Speicherkontingent erschöpft";
#endif
        case EFBIG: return "Datei zu groß";
        case EACCES:
        case EPERM: return "keine Berechtigung";
        case EROFS: return "Dateisystem ist schreibgeschützt";
        case ENOENT: return "nicht vorhanden";
        case ENOTDIR: return "kein Ordner";
        case EISDIR: return "ist ein Ordner";
        case EEXIST: return "existiert bereits";
        case ELOOP: return "symbolische Verknüpfung, wird nicht verfolgt";
        case EIO: return "Ein-/Ausgabefehler des Datenträgers";
        case EMFILE:
        case ENFILE: return "zu viele offene Dateien";
        case ENAMETOOLONG: return "Name zu lang";
        default: return fmt::format("Systemfehler {} ({})", error, std::strerror(error));
    }
}

namespace {

class GermanSystemCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "system"; }
    std::string message(int error) const override { return describe_system_error(error); }
    // Delegating to the generic category keeps comparisons with std::errc working: a code holding
    // ENOENT still equals std::errc::no_such_file_or_directory, although its category is this one.
    std::error_condition default_error_condition(int error) const noexcept override {
        return std::generic_category().default_error_condition(error);
    }
};

}  // namespace

const std::error_category& german_system_category() noexcept {
    // Error categories compare by address, so every code must refer to this single object.
    static const GermanSystemCategory category;
    return category;
}

FileSystemError::FileSystemError(std::string_view action, const std::filesystem::path& path, int error)
    : std::system_error(error, german_system_category(), fmt::format("{} von {} fehlgeschlagen", action, path_text(path))) {}

// make_preferred works on a copy, so the message shows native separators and the caller's path
// stays unchanged.
FileInUseError::FileInUseError(const std::filesystem::path& path)
    : std::runtime_error(fmt::format("Die Datei {} ist in einem anderen Programm geöffnet. Bitte schließen Sie sie "
                                     "und starten Sie den Export erneut.",
                                     path_text(std::filesystem::path(path).make_preferred()))) {}

void throw_write_error(const std::filesystem::path& path, int error) { throw FileSystemError("Schreiben", path, error); }

}  // namespace kfk
