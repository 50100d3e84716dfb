/*
 * Takes an export set from its folder to an exit status. The closings read from the set are fed
 * one after the other into a CheckRun, whose finished result goes first into the log file and
 * then, shortened, to the console. Callers that name no log file get the path derived from the set
 * folder.
 */
#include "tse/set_check.hpp"

#include "core/console.hpp"
#include "core/side_files.hpp"
#include "tse/report.hpp"
#include "tse/set_source.hpp"

namespace kfk::tse {

namespace fs = std::filesystem;

CheckResult check_set(const fs::path& set_folder, unsigned threads) {
    CheckRun run(threads);
    for (const ClosingTse& closing : read_set_tse(set_folder)) run.add_closing(closing);
    return run.finish();
}

fs::path set_check_log_path(const fs::path& set_folder) {
    return side_file_path(SideFile::tse_check_log, side_file_place(plain_set_folder(set_folder)));
}

LoggedCheck check_and_log_set(const fs::path& set_folder) { return check_and_log_set(set_folder, set_check_log_path(set_folder)); }

LoggedCheck check_and_log_set(const fs::path& set_folder, const fs::path& log_file) {
    LoggedCheck check{check_set(set_folder), log_file};
    write_check_log(check.log_file, check.result);
    return check;
}

int check_existing_set(const fs::path& set_folder) { return check_existing_set(set_folder, set_check_log_path(set_folder)); }

int check_existing_set(const fs::path& set_folder, const fs::path& log_file) {
    const LoggedCheck check = check_and_log_set(set_folder, log_file);
    std::string text = check_report(check.result, CONSOLE_LISTED, check.log_file);
    // Drops just the one line feed that ends the report; those between its lines stay.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say(text);
    return check_exit_status(check.result);
}

}  // namespace kfk::tse
