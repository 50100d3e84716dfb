#include "tse/closing_check.hpp"

#include <functional>
#include <optional>

#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "core/ordered_work.hpp"
#include "core/platform/thread_object.hpp"
#include "core/side_files.hpp"
#include "tse/closing_source.hpp"
#include "tse/report.hpp"

namespace kfk::tse {

namespace {

// A closing read again and checked by one worker; nullopt when unreadable.
using Checked = std::optional<CheckedClosing>;

}  // namespace

// Each closing is read, checked and summed up by one worker, the closings
// side by side on every core, and they join the run in list order. A single
// closing (or fewer closings than threads) is checked on all threads at once
// instead, its transactions shared out.
CheckResult check_closing_files(const std::vector<std::filesystem::path>& files, unsigned threads) {
    CheckRun run(threads);
    if (files.size() < 2 || files.size() < run.threads()) {
        JsonFileReader reader;
        for (const std::filesystem::path& file : files) {
            ReadResult read = reader.read_transient(file);
            if (read.outcome != ReadOutcome::ok) continue;
            run.add_closing(read_closing_tse(read.document.root(), file.string()));
        }
        return run.finish();
    }
    std::vector<JsonFileReader> readers(run.threads());
    std::vector<VerifierCache> caches(run.threads());
    const std::function<Checked(std::size_t, unsigned)> check = [&](std::size_t i, unsigned worker) -> Checked {
        ReadResult read = readers[worker].read_transient(files[i]);
        if (read.outcome != ReadOutcome::ok) return std::nullopt;
        return check_closing(read_closing_tse(read.document.root(), files[i].string()), caches[worker]);
    };
    const std::function<bool(std::size_t, Checked&)> join = [&](std::size_t, Checked& checked) {
        if (checked) run.add_checked(std::move(*checked));
        return true;
    };
    produce_in_parallel_consume_in_order(files.size(), run.threads(), check, join);
    return run.finish();
}

namespace {

// The verifiers of the thread that converts the closing, kept for its next.
VerifierCache& thread_cache() { return platform::thread_object<VerifierCache>(); }

LoggedCheck logged(CheckResult result, const std::filesystem::path& csv_set) {
    LoggedCheck check{std::move(result), side_file_path(SideFile::tse_check_log, side_file_place(csv_set))};
    write_check_log(check.log_file, check.result);
    return check;
}

}  // namespace

CheckDuringRun::CheckDuringRun(unsigned threads)
    : run_(std::make_unique<CheckRun>(1)), threads_(threads ? threads : usable_cores()) {
    reading_.begin = [this] { run_ = std::make_unique<CheckRun>(1); };
    reading_.read = [this](const json::Value& root, const std::filesystem::path& file) -> std::function<void()> {
        auto checked = std::make_shared<CheckedClosing>(check_closing(read_closing_tse(root, file.string()), thread_cache()));
        return [this, checked] { run_->add_checked(std::move(*checked)); };
    };
}

LoggedCheck CheckDuringRun::finish_and_log(const std::filesystem::path& csv_set) {
    return logged(run_->finish(threads_), csv_set);
}

LoggedCheck check_and_log_converted_closings(const std::vector<std::filesystem::path>& files,
                                             const std::filesystem::path& csv_set, int jobs) {
    return logged(check_closing_files(files, jobs > 0 ? static_cast<unsigned>(jobs) : 0u), csv_set);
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
