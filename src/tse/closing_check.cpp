#include "tse/closing_check.hpp"

#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "tse/closing_source.hpp"
#include "tse/report.hpp"

namespace kfk::tse {

CheckResult check_closing_files(const std::vector<std::filesystem::path>& files, unsigned threads) {
    CheckRun run(threads);
    JsonFileReader reader;
    for (const std::filesystem::path& file : files) {
        ReadResult read = reader.read(file);
        if (read.outcome != ReadOutcome::ok) continue;
        run.add_closing(read_closing_tse(read.document.root(), file.string()));
    }
    return run.finish();
}

int check_converted_closings(const std::vector<std::filesystem::path>& files, const std::filesystem::path& csv_set) {
    const CheckResult result = check_closing_files(files);
    // Beside the set, never inside it: the folder is the DSFinV-K export.
    std::filesystem::path base = csv_set.parent_path();
    if (base.empty()) base = ".";
    const std::filesystem::path log_file = base / CHECK_LOG_NAME;
    write_check_log(log_file, result);
    std::string text = check_report(result, CONSOLE_LISTED, log_file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say(text);
    return check_exit_status(result);
}

}  // namespace kfk::tse
