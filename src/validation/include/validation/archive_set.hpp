// A hand-over ZIP checked like a set folder: unpacked into a private
// temporary folder in the layout a conversion leaves (the tables, index.xml
// and the DTD in "CSVs", the documents in "Dokumente" beside it), after every
// entry's name and size has been found harmless, and removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "validation/validate_set.hpp"

namespace kfk::validation {

class UnpackedArchive {
public:
    /// Unpacks `archive`. Throws std::runtime_error with a German description
    /// naming the archive when it is refused (names with "..", absolute
    /// names, links, more than 4 GiB or 1,000 times its packed size) or
    /// cannot be read; nothing is left behind then.
    explicit UnpackedArchive(std::filesystem::path archive);
    ~UnpackedArchive();
    UnpackedArchive(const UnpackedArchive&) = delete;
    UnpackedArchive& operator=(const UnpackedArchive&) = delete;

    [[nodiscard]] const std::filesystem::path& archive() const noexcept { return archive_; }
    /// The unpacked set, "<private folder>/CSVs".
    [[nodiscard]] const std::filesystem::path& set_folder() const noexcept { return set_folder_; }

private:
    std::filesystem::path archive_;
    std::filesystem::path root_;
    std::filesystem::path set_folder_;
};

/// Validates the unpacked set with its full list in `report_file`; the list
/// and the result name the archive, not the temporary folder.
ValidationResult validate_archive(const UnpackedArchive& unpacked, int jobs, const std::filesystem::path& report_file);

/// `text` with the archive named wherever it names the temporary folder.
std::string name_archive_in(std::string text, const UnpackedArchive& unpacked);

/// Names the archive wherever the list `log` of another check (the TSE
/// signatures) names the temporary folder it read.
void name_archive_in_log(const std::filesystem::path& log, const UnpackedArchive& unpacked);

}  // namespace kfk::validation
