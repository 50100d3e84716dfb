/*
 * Finds the folder that holds the program's assets and copies the legal files from it to the
 * output. The folder is searched for once, on first use, and then kept under a mutex; a folder set
 * explicitly replaces it. Copying exists in two forms, one that overwrites files in an output
 * folder and one that fills a set still being staged. The name tests look into the same asset
 * folders, so they recognise the files that these copies put there.
 */
#include "core/assets.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/export_folder.hpp"
#include "core/path_text.hpp"
#include "core/platform/process.hpp"
#include "core/system_errors.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

std::mutex& dir_mutex() {
    // A static inside the function is made on first use, so it is ready even if another file's
    // static initialisation asks for the folder.
    static std::mutex m;
    return m;
}

std::optional<fs::path>& configured_dir() {
    static std::optional<fs::path> dir;
    return dir;
}

fs::path executable_dir() {
    const fs::path exe = platform::program_file();
    if (exe.empty()) return fs::current_path();
    return exe.parent_path();
}

fs::path find_application_dir() {
    const fs::path exe_dir = executable_dir();
    std::error_code ec;
    if (fs::is_directory(exe_dir / "assets", ec)) return exe_dir;
    const fs::path installed = (exe_dir / ".." / "share" / "korvant-fiskal-konverter").lexically_normal();
    if (fs::is_directory(installed / "assets", ec)) return installed;
    // With no assets in either place the program's own folder is returned anyway; the failure then
    // shows when copying, as "asset folder missing".
    return exe_dir;
}

void copy_regular_files(const fs::path& from, const fs::path& to) {
    if (!fs::is_directory(from)) throw std::runtime_error("asset folder missing: " + path_text(from));
    for (const auto& entry : fs::directory_iterator(from)) {
        // Subfolders are skipped, so copying "legal" does not take its "documents" folder along;
        // that one is copied separately to its own target.
        if (!entry.is_regular_file()) continue;
        const fs::path target = to / entry.path().filename();
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        // An installed asset may be read-only; its copy must stay replaceable by
        // the next run into the same folder.
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    }
}

void copy_regular_files_fresh(const fs::path& from, const fs::path& to) {
    if (!fs::is_directory(from)) throw std::runtime_error("asset folder missing: " + path_text(from));
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.is_regular_file()) copy_file_fresh(entry.path(), to / entry.path().filename());
}

bool is_regular_file_in(const fs::path& folder, std::string_view name) {
    // A name with a slash could lead out of the folder or into a subfolder, and an empty one would
    // name the folder itself.
    if (name.empty() || name.find('/') != std::string_view::npos) return false;
    std::error_code ec;
    return fs::is_regular_file(folder / path_from_text(name), ec);
}

}  // namespace

fs::path application_dir() {
    // The lock spans both search and copy. The path is returned by value, so a later
    // set_application_dir cannot change it under a caller.
    std::lock_guard lock(dir_mutex());
    if (!configured_dir()) configured_dir() = find_application_dir();
    return *configured_dir();
}

fs::path asset_dir() { return application_dir() / "assets"; }

void set_application_dir(fs::path dir) {
    std::lock_guard lock(dir_mutex());
    // Made absolute at once, so a later change of the working directory does not shift it.
    configured_dir() = fs::absolute(std::move(dir));
}

void copy_assets_to_output(const fs::path& output_dir) {
    const fs::path legal = asset_dir() / "legal";
    // The parent of "CSVs/" written with a trailing separator is still the base folder.
    const fs::path out = output_dir.has_filename() ? output_dir : output_dir.parent_path();
    const fs::path documents = out.parent_path() / "Dokumente";
    fs::create_directories(documents);
    copy_regular_files(legal, out);
    copy_regular_files(legal / "documents", documents);
}

}  // namespace kfk

namespace kfk {

// Unlike copy_assets_to_output, this does not create the documents folder itself.
void copy_assets_into(const fs::path& set_dir, const fs::path& documents_dir) {
    const fs::path legal = asset_dir() / "legal";
    copy_regular_files_fresh(legal, set_dir);
    copy_regular_files_fresh(legal / "documents", documents_dir);
}

bool is_asset_file_name(std::string_view name) { return is_regular_file_in(asset_dir() / "legal", name); }

bool is_document_file_name(std::string_view name) {
    return is_regular_file_in(asset_dir() / "legal" / "documents", name);
}

}  // namespace kfk
