/*
 * Lets a zipped export set be validated like a folder. UnpackedArchive unpacks it into a temporary
 * folder and removes that folder when it is destroyed, so the object must outlive every use of the
 * paths in it. Since the validation and its log know only the temporary folder, that path is
 * afterwards replaced by the archive's in texts, in the log and in the result.
 */
#include "validation/archive_set.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "core/path_text.hpp"
#include "core/side_files.hpp"
#include "core/zip_archive.hpp"

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DOCUMENTS_FOLDER = "Dokumente";

// A new folder that only this user may enter, of a name nobody can guess.
fs::path private_folder() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path folder = base / fmt::format("kfk-zip-{:08x}{:08x}", random(), random());
        // False means the name is already taken. The existing folder is not used; another random
        // name is tried, up to 16 times.
        if (!fs::create_directory(folder)) continue;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        return folder;
    }
    throw std::runtime_error("Im Ordner " + path_text(base) + " lässt sich kein Ordner zum Entpacken anlegen.");
}

// Swallows errors through the error_code, as it runs in a destructor and while another exception
// is being handled.
void remove_quietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string with_name_for(std::string text, const fs::path& set_folder, const fs::path& archive) {
    const std::string folder = set_folder.string();
    const std::string name = archive.string();
    // The search resumes after the inserted name. Were it to start at the same place, an archive
    // path that contains the folder's path would be replaced forever.
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + name.size()))
        text.replace(at, folder.size(), name);
    return text;
}

// The log names the folder it checked, at its head and in its summary: the
// archive, for the reader, never a temporary folder that is gone by then.
void replace_folder_in_log(const fs::path& log, const fs::path& set_folder, const fs::path& archive) {
    std::error_code ec;
    // symlink_status() does not follow links, so a log path that is a link, or that does not
    // exist, is left alone.
    if (!fs::is_regular_file(fs::symlink_status(log, ec))) return;
    std::ifstream in(log, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same path is written again below.
    in.close();
    const std::string named = with_name_for(text, set_folder, archive);
    if (named != text) write_side_file(log, named);
}

}  // namespace

UnpackedArchive::UnpackedArchive(fs::path archive) : archive_(std::move(archive)), root_(private_folder()) {
    set_folder_ = root_ / "CSVs";
    try {
        fs::create_directory(set_folder_);
        zip::unpack(archive_, set_folder_);
        // The archive holds the documents beside the tables; a set holds them
        // beside its folder.
        if (fs::is_directory(fs::symlink_status(set_folder_ / DOCUMENTS_FOLDER)))
            fs::rename(set_folder_ / DOCUMENTS_FOLDER, root_ / DOCUMENTS_FOLDER);
    } catch (const std::exception& e) {
        // A constructor that throws gets no destructor call, so the folder has to be removed here.
        remove_quietly(root_);
        throw std::runtime_error("Das Archiv " + path_text(archive_) + " wird nicht geprüft: " + e.what());
    }
}

UnpackedArchive::~UnpackedArchive() { remove_quietly(root_); }

std::string name_archive_in(std::string text, const UnpackedArchive& unpacked) {
    return with_name_for(std::move(text), unpacked.set_folder(), unpacked.archive());
}

void name_archive_in_log(const fs::path& log, const UnpackedArchive& unpacked) {
    replace_folder_in_log(log, unpacked.set_folder(), unpacked.archive());
}

ValidationResult validate_archive(const UnpackedArchive& unpacked, int jobs, const fs::path& report_file) {
    ValidationResult result = validate_set(unpacked.set_folder(), jobs, report_file);
    // Has to follow the validation, which is given the temporary folder and the report path to
    // work with.
    replace_folder_in_log(report_file, unpacked.set_folder(), unpacked.archive());
    result.set_folder = unpacked.archive();
    return result;
}

}  // namespace kfk::validation
