// The staged set of a run: written beside "CSVs", with the previous set's log
// history carried on, and swapped into place only when it is whole.
#include <optional>
#include <string>

#include "conversion/readability_check.hpp"
#include "core/assets.hpp"
#include "core/local_time.hpp"
#include "core/platform/file_entry.hpp"
#include "core/side_files.hpp"
#include "core/system_errors.hpp"
#include "postprocessing/fiscal_audit.hpp"
#include "run_parts.hpp"

namespace kfk::run_parts {

namespace fs = std::filesystem;

// Old file outputs go first, so the root logger writes to this one file only. The file is opened
// before it is added: if opening throws, no half-made output stays attached. The returned pointer
// lets the caller close the log or move it along with the set.
std::shared_ptr<log::FileOutput> attach_parsing_log(const fs::path& log_path, int verbose) {
    log::Logger& root = log::root();
    root.remove_file_outputs();
    auto file = std::make_shared<log::FileOutput>(log_path);
    file->open();
    root.add_output(file);
    root.set_level(log_level_for_verbosity(verbose));
    return file;
}

namespace {

// A pipe or a device among the inputs is refused before anything is written:
// the readability check would read what the conversion needs, or wait forever.
void refuse_inputs_that_are_not_files(const std::vector<fs::path>& json_list) {
    for (const fs::path& path : json_list)
        if (std::optional<std::string> refusal = refuse_unless_regular_file(path)) throw std::runtime_error(*refusal);
}

bool is_real_folder(const fs::path& path) {
    return platform::entry_kind(path) == platform::EntryKind::folder;
}

}  // namespace

std::optional<fs::path> previous_log(const fs::path& target) {
    const fs::path log_path = target / PARSING_LOG;
    const platform::EntryKind kind = platform::entry_kind(log_path);
    if (kind == platform::EntryKind::none) return std::nullopt;
    // A link is refused even if it points to a regular file, and is reported as ELOOP; a folder or
    // a device gives EINVAL.
    if (kind != platform::EntryKind::regular)
        throw FileSystemError("Lesen", log_path, kind == platform::EntryKind::link ? ELOOP : EINVAL);
    return log_path;
}

std::uintmax_t start_log_with_history(const StagedSet& set, const std::optional<fs::path>& history) {
    if (!history) return 0;
    copy_file_fresh(*history, set.work / PARSING_LOG);
    // The size of the copied history marks where this run's own lines begin in the staged log;
    // abandon() needs it to carry over only those.
    return fs::file_size(set.work / PARSING_LOG);
}

void StagedRun::abandon(const std::string& reason) const {
    if (!log_file) log::root().remove_file_outputs();  // an earlier run's log is no place for this
    abandon_staged_set(set, reason, failure_in_previous_log);
    // The failed run's lines reach the previous log only if this run had attached its own log, the
    // option asks for it and the target is a real folder, not a link to one.
    if (!log_file || !failure_in_previous_log || !is_real_folder(set.target)) return;
    log_file->close();
    try {
        // The previous log already holds the history, so copying starts behind it: with 4000 bytes
        // of history and a staged log of 4600, the last 600 are appended.
        append_file_tail(set.work / PARSING_LOG, history_size, set.target / PARSING_LOG);
    } catch (const std::exception&) {
        // Best effort: the failure that got us here is the message that counts.
    }
    log_file->move_to(set.target / PARSING_LOG);
}

void commit_run(const StagedRun& staged) {
    // The legal files go in before the swap, so the set is complete when it takes the target's
    // place. The log output follows afterwards, because its file has moved along with the set.
    copy_assets_into(staged.set.work, staged.set.documents_work);
    commit_staged_set(staged.set, true);
    staged.log_file->move_to(staged.set.target / PARSING_LOG);
    remove_side_files_after_commit(staged.set.target);
}

RunResult finish_run(const RunParserArgs& args, const fs::path& target) {
    if (args.fiscalauditcheck) fiscal_audit(target);
    log::info("INFO: Finished parser: " + now_for_log());
    log::root().close_file_outputs();
    return {true, std::string(RUN_SUCCESS_MESSAGE), target};
}

RunResult run_after_check(const RunParserArgs& args) {
    refuse_inputs_that_are_not_files(args.json_list);
    // Held until the function returns, so recovery, staging, commit and the closing audit all run
    // under the same lock.
    const ExportLock lock(args.csv_dir);
    // Recovery comes before the previous log is looked up, since it may still change what lies in
    // the target. Its records wait in the vector until this run's log is attached.
    const std::vector<std::string> recovered = recover_interrupted_commits(args.csv_dir);
    const fs::path target = args.csv_dir / "CSVs";
    const std::optional<fs::path> history = previous_log(target);

    const SpareReadersFreed spare_readers_freed;
    // Declared outside the try block so that the handler can see how far the run got: a null
    // log_file means that no log was attached yet.
    StagedRun staged{begin_staged_set(target), nullptr, 0, args.failure_in_previous_log};
    try {
        staged.history_size = start_log_with_history(staged.set, history);
        staged.log_file = attach_parsing_log(staged.set.work / PARSING_LOG, args.verbose);
        log::info("INFO: Gestartet " + now_for_log());
        for (const std::string& record : recovered) log::info(record);
        RunResult result;
        {
            // The inner block destroys the CsvSet before the set is committed or abandoned, so it
            // no longer works in a folder that is about to be moved.
            CsvSet csv(staged.set.work);
            result = convert_into(csv, staged.set.work, args);
        }
        if (!result.status) {
            staged.abandon(result.message);
            log::root().close_file_outputs();
            return result;
        }
        commit_run(staged);
    } catch (const std::exception& e) {
        staged.abandon(e.what());
        log::root().close_file_outputs();
        throw;
    }
    // Outside the try block on purpose: the set is already in place, so an exception from the
    // audit must not lead to abandon().
    return finish_run(args, target);
}

RunResult check_then_run(const RunParserArgs& args) {
    ReadabilityInRun& readability = *args.readability;
    const ReadabilityResult checked = check_json_files(args.json_list, args.jobs);
    // The result is stored and reported before the early return, so the callback hears of a failed
    // check as well.
    readability.passed = checked.status;
    readability.on_checked(checked);
    if (!checked.status) return {false, checked.message, {}};
    return run_after_check(args);
}

}  // namespace kfk::run_parts
