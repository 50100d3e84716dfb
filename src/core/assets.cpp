#include "core/assets.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>

namespace kfk {

namespace fs = std::filesystem;

namespace {

std::mutex& dir_mutex() {
    static std::mutex m;
    return m;
}

std::optional<fs::path>& configured_dir() {
    static std::optional<fs::path> dir;
    return dir;
}

fs::path executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

fs::path find_application_dir() {
    const fs::path exe_dir = executable_dir();
    std::error_code ec;
    if (fs::is_directory(exe_dir / "assets", ec)) return exe_dir;
    const fs::path installed = (exe_dir / ".." / "share" / "korvant-fiskal-konverter").lexically_normal();
    if (fs::is_directory(installed / "assets", ec)) return installed;
    return exe_dir;
}

void copy_regular_files(const fs::path& from, const fs::path& to) {
    if (!fs::is_directory(from)) throw std::runtime_error("asset folder missing: " + from.string());
    for (const auto& entry : fs::directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        const fs::path target = to / entry.path().filename();
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        // An installed asset may be read-only; its copy must stay replaceable by
        // the next run into the same folder.
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    }
}

}  // namespace

fs::path application_dir() {
    std::lock_guard lock(dir_mutex());
    if (!configured_dir()) configured_dir() = find_application_dir();
    return *configured_dir();
}

fs::path asset_dir() { return application_dir() / "assets"; }

void set_application_dir(fs::path dir) {
    std::lock_guard lock(dir_mutex());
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
