// The second half of a repair whose process was killed between moving the
// original aside and moving the repaired file into place.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "repair/file_ops.hpp"
#include "repair/json_fixer.hpp"
#include "repair/line_io.hpp"

namespace kfk {

namespace fs = std::filesystem;
using repair::path_text;

namespace {

// "<name>.repaired" and "<name>.repaired-<n>" beside the file: the names
// get_new_filename() gives, in the order of their names.
std::vector<fs::path> repaired_candidates(const fs::path& path) {
    const std::string stem = path.filename().string() + ".repaired";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(stem)) continue;
        const std::string_view counter = std::string_view(name).substr(stem.size());
        const bool numbered = counter.size() > 1 && counter.front() == '-' &&
                              std::all_of(counter.begin() + 1, counter.end(), [](char c) { return c >= '0' && c <= '9'; });
        // The entry's own name: on Windows a path made again from the narrow
        // text is not the same name once it holds an umlaut.
        if (counter.empty() || numbered) found.push_back(path.parent_path() / it->path().filename());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

}  // namespace

// The file the killed run checked is the one the rules make of the backup:
// anything else beside it (an attempt kept with --keep, a file of the user's)
// is never moved into the original's place.
bool JsonFixer::is_repair_of(const fs::path& candidate, const fs::path& backup, const std::string& expected,
                             std::int64_t changes) {
    if (!is_plain_file(candidate)) return false;
    std::string bytes;
    if (repair::read_whole_file(candidate, bytes)) return false;
    if (bytes != expected) return false;
    if (check_json_by_json_load(candidate)) return false;
    return size_balance_holds(backup, candidate, changes);
}

InterruptedRepair JsonFixer::complete_interrupted_repair(const fs::path& path) {
    if (repair::entry_exists(path)) return InterruptedRepair::none;
    fs::path backup = path;
    backup += ".broken";
    if (!is_plain_file(backup)) return InterruptedRepair::none;
    const std::vector<fs::path> candidates = repaired_candidates(path);
    if (candidates.empty()) return InterruptedRepair::none;

    std::string original;
    if (const auto failure = repair::read_utf8_text(backup, original)) {
        log_read_failure(backup, *failure);
        return InterruptedRepair::failed;
    }
    std::string expected;
    expected.reserve(original.size() + original.size() / 32 + 4096);
    const std::int64_t changes = rule_loop().run(original, expected);
    std::string().swap(original);
    for (const fs::path& candidate : candidates) {
        if (!is_repair_of(candidate, backup, expected, changes)) continue;
        if (const std::error_code ec = move_file(candidate, path)) {
            log_rename_failure(candidate, path, repair::describe_error(ec, candidate, path));
            return InterruptedRepair::failed;
        }
        logger_->info(fmt::format("\tInterrupted repair completed: \"{}\" moved to \"{}\", the original stays as \"{}\".",
                                  path_text(candidate), path_text(path), path_text(backup)));
        return InterruptedRepair::completed;
    }
    logger_->error(fmt::format("cannot complete the interrupted repair of \"{}\": no file beside it is the repair of "
                               "\"{}\"\ncheck name and content manually",
                               path_text(path), path_text(backup)));
    return InterruptedRepair::failed;
}

}  // namespace kfk
