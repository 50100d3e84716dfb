/*
 * Checks the TSE signatures of one set folder: the closings read from it are fed to a run, whose
 * result goes to a log beside the folder and then, shortened, to the console. The log comes first,
 * so a failed write throws before a report naming that file is printed.
 */
#include "tse/set_check.hpp"

#include "core/console.hpp"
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
    fs::path folder = fs::absolute(set_folder).lexically_normal();
    // A trailing slash survives normalising and leaves an empty file name; the parent path then is
    // the folder itself.
    if (folder.filename().empty()) folder = folder.parent_path();
    const std::string name = folder.filename().string();
    const std::string stem = fs::path(CHECK_LOG_NAME).stem().string();
    // For /data/set7 the log is /data/<stem>_set7.log; a folder named CSVs adds no suffix.
    return folder.parent_path() / (name == "CSVs" ? std::string(CHECK_LOG_NAME) : stem + "_" + name + ".log");
}

LoggedCheck check_and_log_set(const fs::path& set_folder) {
    LoggedCheck check{check_set(set_folder), set_check_log_path(set_folder)};
    write_check_log(check.log_file, check.result);
    return check;
}

int check_existing_set(const fs::path& set_folder) {
    const LoggedCheck check = check_and_log_set(set_folder);
    std::string text = check_report(check.result, CONSOLE_LISTED, check.log_file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say(text);
    return check_exit_status(check.result);
}

}  // namespace kfk::tse
