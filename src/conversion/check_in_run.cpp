// The readability check done by the run itself, in the one reading of every
// file that the conversion needs anyway.
#include <optional>
#include <vector>

#include "core/local_time.hpp"
#include "run_parts.hpp"

namespace kfk::run_parts {

namespace fs = std::filesystem;

// The check in the run reads with the conversion's reader and holds back the
// run's records at the level the run will set. It takes the plain path where
// that would change what is said: a log level other than the one in force,
// progress or cancelling asked for, an input that is not a regular file.
bool can_check_in_run(const RunParserArgs& args) {
    if (args.on_file_written || args.cancel) return false;
    if (log::root().effective_level() != log_level_for_verbosity(args.verbose)) return false;
    for (const fs::path& path : args.json_list)
        if (refuse_unless_regular_file(path)) return false;
    return true;
}

namespace {

// The folders from `base` up that do not exist yet, deepest first: the run
// makes them, and a failed check must not leave them behind.
std::vector<fs::path> missing_folders(const fs::path& base) {
    std::vector<fs::path> missing;
    std::error_code ec;
    fs::path folder = fs::absolute(base.empty() ? fs::path(".") : base, ec).lexically_normal();
    if (ec) return missing;
    if (folder.filename().empty()) folder = folder.parent_path();
    while (!folder.empty() && !fs::exists(folder, ec) && !ec) {
        missing.push_back(folder);
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return missing;
}

void remove_empty_folders(const std::vector<fs::path>& folders) {
    std::error_code ignored;
    for (const fs::path& folder : folders) fs::remove(folder, ignored);  // only an empty folder goes
}

}  // namespace

// Check and conversion in one reading of every file (ReadabilityInRun).
RunResult run_with_check_inside(const RunParserArgs& args) {
    ReadabilityInRun& readability = *args.readability;
    const std::vector<fs::path> made = missing_folders(args.csv_dir);
    const fs::path target = args.csv_dir / "CSVs";
    const SpareReadersFreed spare_readers_freed;
    std::optional<ExportLock> lock;
    std::optional<StagedRun> staged;
    std::optional<CsvSet> csv;
    std::vector<std::string> recovered;
    // The set written ahead of the check, for nothing: its folders go.
    const auto discard = [&] {
        csv.reset();
        if (staged) discard_staged_set(staged->set);
        staged.reset();
    };
    // ... and so do the folders the run made, as if it had never begun.
    const auto undo = [&] {
        discard();
        lock.reset();
        remove_empty_folders(made);
    };
    // Whatever stops the run before the check has said anything is met
    // again by the run after the check, which says it where it always did.
    const auto start_over = [&] {
        undo();
        return check_then_run(args);
    };
    try {
        lock.emplace(args.csv_dir);
        recovered = recover_interrupted_commits(args.csv_dir);
        const std::optional<fs::path> history = previous_log(target);
        staged.emplace(StagedRun{begin_staged_set(target), nullptr, 0, args.failure_in_previous_log});
        staged->history_size = start_log_with_history(staged->set, history);
        csv.emplace(staged->set.work);
    } catch (const std::exception&) {
        return start_over();
    }
    CheckInRun check(readability.held_output_limit);
    try {
        convert_into(*csv, staged->set.work, args, &check);
    } catch (const std::exception&) {
        if (!check.begun) return start_over();
        discard();
        throw;
    }
    csv.reset();
    readability.passed = check.outcome.status;
    if (!readability.passed) {
        undo();
        readability.on_checked(check.outcome);
        return {false, check.outcome.message, {}};
    }
    try {
        readability.on_checked(check.outcome);
    } catch (...) {
        discard();
        throw;
    }
    if (!check.converting.load()) {
        discard();
        if (args.report_facts) args.report_facts->closings.clear();
        return run_after_check(args);
    }
    try {
        staged->log_file = attach_parsing_log(staged->set.work / PARSING_LOG, args.verbose);
        log::info("INFO: Gestartet " + now_for_log());
        for (const std::string& record : recovered) log::info(record);
        check.held.replay();
        commit_run(*staged);
        readability.read_once = true;
    } catch (const std::exception& e) {
        staged->abandon(e.what());
        log::root().close_file_outputs();
        throw;
    }
    return finish_run(args, target);
}

}  // namespace kfk::run_parts
