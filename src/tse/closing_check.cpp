#include "tse/closing_check.hpp"

#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "core/side_files.hpp"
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

LoggedCheck check_and_log_converted_closings(const std::vector<std::filesystem::path>& files,
                                             const std::filesystem::path& csv_set) {
    LoggedCheck check{check_closing_files(files), {}};
    check.log_file = side_file_path(SideFile::tse_check_log, side_file_place(csv_set));
    write_check_log(check.log_file, check.result);
    return check;
}

int check_converted_closings(const std::vector<std::filesystem::path>& files, const std::filesystem::path& csv_set) {
    return print_converted_check(check_and_log_converted_closings(files, csv_set));
}

int print_converted_check(const LoggedCheck& check) {
    const CheckResult& result = check.result;
    std::string text = check_report(result, CONSOLE_LISTED, check.log_file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say(text);
    return check_exit_status(result);
}

}  // namespace kfk::tse
