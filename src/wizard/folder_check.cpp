/*
 * Finds out whether a folder can be written to by creating a folder in it, and turns caught file
 * system errors into text for the user. An empty result means no problem from
 * folder_write_problem, but an error of another kind from filesystem_failure_text.
 */
#include "wizard/folder_check.hpp"

#include <atomic>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "core/path_text.hpp"
#include "core/system_errors.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace fs = std::filesystem;

namespace {

fs::path probe_name(const fs::path& folder) {
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep the probes of other processes and threads apart.
    return folder / fmt::format(".kfk-schreibprobe-{}-{}", ::getpid(), counter++);
}

}  // namespace

std::optional<std::string> folder_write_problem(const fs::path& folder) {
    std::error_code ec;
    fs::path probe = probe_name(folder);
    // A leftover of an earlier probe must not pass for a created folder.
    for (int tries = 0; tries < 8 && !fs::create_directory(probe, ec) && !ec; ++tries) probe = probe_name(folder);
    if (ec) return describe_system_error(ec.value());
    // A probe that cannot be removed does not change the answer.
    fs::remove(probe, ec);
    return std::nullopt;
}

std::optional<std::string> filesystem_failure_text(const std::exception_ptr& failure) {
    try {
        // The pointer must not be null. Rethrowing lets the handlers below choose the text by the
        // exception's type.
        std::rethrow_exception(failure);
    } catch (const FileSystemError& e) {
        return std::string(e.what());  // German already, with its path
    } catch (const fs::filesystem_error& e) {
        std::string paths = "\"" + path_text(e.path1()) + "\"";
        if (!e.path2().empty()) paths += " -> \"" + path_text(e.path2()) + "\"";
        return fmt::format(fmt::runtime(texts::folders::filesystem_failure), paths,
                           describe_system_error(e.code().value()));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kfk::wizard
