#include "conversion/run_parser.hpp"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

#include <fmt/format.h>

#include "closing_conversion.hpp"
#include "conversion/closing_state.hpp"
#include "conversion/dry_run.hpp"
#include "conversion/read_failure_texts.hpp"
#include "conversion/readability_check.hpp"
#include "conversion/report_facts.hpp"
#include "core/assets.hpp"
#include "core/console.hpp"
#include "core/csv_set.hpp"
#include "core/export_folder.hpp"
#include "core/local_time.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "core/ordered_work.hpp"
#include "core/output_capture.hpp"
#include "core/render.hpp"
#include "core/side_files.hpp"
#include "core/system_errors.hpp"
#include "postprocessing/fiscal_audit.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PARSING_LOG = "_Parsing.log";

std::shared_ptr<log::FileOutput> attach_parsing_log(const fs::path& log_path, int verbose) {
    log::Logger& root = log::root();
    root.remove_file_outputs();
    auto file = std::make_shared<log::FileOutput>(log_path);
    file->open();
    root.add_output(file);
    root.set_level(log_level_for_verbosity(verbose));
    return file;
}

}  // namespace

int log_level_for_verbosity(int verbose) noexcept {
    switch (verbose) {
        case 1: return log::CRITICAL;
        case 2: return log::ERROR;
        case 3: return log::WARNING;
        case 4: return log::INFO;
        default: return verbose >= 5 ? log::DEBUG : log::WARNING;
    }
}

void invalid_json_error(std::string_view message) { say(std::string("Fehler: ").append(message)); }

void data_json_error(std::string_view message) { say(std::string("Daten-Fehler: ").append(message)); }

namespace {

// A pipe or a device among the inputs is refused before anything is written:
// the readability check would read what the conversion needs, or wait forever.
void refuse_inputs_that_are_not_files(const std::vector<fs::path>& json_list) {
    for (const fs::path& path : json_list)
        if (std::optional<std::string> refusal = refuse_unless_regular_file(path)) throw std::runtime_error(*refusal);
}

// The previous set's log, whose history the new set carries on. A link in its
// place would make the run write somewhere else.
std::optional<fs::path> previous_log(const fs::path& target) {
    const fs::path log_path = target / PARSING_LOG;
    struct stat st {};
    if (::lstat(log_path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) throw FileSystemError("Lesen", log_path, S_ISLNK(st.st_mode) ? ELOOP : EINVAL);
    return log_path;
}

std::uintmax_t start_log_with_history(const StagedSet& set, const std::optional<fs::path>& history) {
    if (!history) return 0;
    copy_file_fresh(*history, set.work / PARSING_LOG);
    return fs::file_size(set.work / PARSING_LOG);
}

bool is_real_folder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One conversion run's staged set and its log.
struct StagedRun {
    StagedSet set;
    std::shared_ptr<log::FileOutput> log_file;
    std::uintmax_t history_size = 0;

    // The partial set keeps the reason in its log; the previous set's log
    // gets the records this run wrote after the copied history (the one
    // change a failure makes to that set), and the logger follows it.
    void abandon(const std::string& reason) const {
        if (!log_file) log::root().remove_file_outputs();  // an earlier run's log is no place for this
        abandon_staged_set(set, reason);
        if (!log_file || !is_real_folder(set.target)) return;
        log_file->close();
        try {
            append_file_tail(set.work / PARSING_LOG, history_size, set.target / PARSING_LOG);
        } catch (const std::exception&) {
            // Best effort: the failure that got us here is the message that counts.
        }
        log_file->move_to(set.target / PARSING_LOG);
    }
};

// A fault in a value learns its file and place here, the one spot where both
// the file and its document are known (the document ends with this call).
void convert_closing_located(RunState& run, json::Document& document, const fs::path& path) {
    try {
        convert_closing(run, document, path);
    } catch (json::ValueFault& fault) {
        locate_fault(fault, {&path, &document.root()});
        throw;
    }
}

// One closing file converted apart: its rows, what it said and how it ended.
struct ConvertedFile {
    RowBuffer rows;
    CapturedOutput output;
    ReadOutcome outcome = ReadOutcome::ok;
    /// The reader's description when the file could not be read.
    std::string read_error;
    std::exception_ptr failure;
    /// The terminal default the closing started from and the one it left.
    std::string default_before;
    std::string default_after;
    bool set_default = false;
    /// Not converted: the run was cancelled before it began.
    bool skipped = false;
    /// For the export report, when one is made.
    ClosingFacts facts{};
};

// What a thread keeps between its closings: the reader and its buffers, the
// certificate cache and the terminal default as far as it knows it.
// One thread alone writes straight into the set (`target`), as a run always
// did: no closing's rows wait whole in memory.
struct ConversionWorker {
    ConversionWorker(bool fiscalauditcheck, RowBuffer* target = nullptr) : run(target ? *target : rows) {
        run.fiscalauditcheck = fiscalauditcheck;
    }
    RowBuffer rows;
    RunState run;
    BorrowedReader reader;
};

// Row buffers go round between the threads and the writer, so that a
// closing's rows fill the room an earlier closing's rows left: growing fresh
// buffers for every closing cost more in page faults than writing the rows.
// At most as many buffers as closings in flight ever exist.
class RowBufferPool {
public:
    RowBuffer take() {
        const std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        RowBuffer rows = std::move(free_.back());
        free_.pop_back();
        return rows;
    }
    void give(RowBuffer&& rows) {
        rows.clear();
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(rows));
    }

private:
    std::mutex mutex_;
    std::vector<RowBuffer> free_;
};

RunResult cancelled_run(std::size_t written, std::size_t total, const fs::path& work) {
    return {false,
            fmt::format("{}: {} von {} Dateien sind konvertiert.", RUN_CANCELLED_MESSAGE, written, total),
            work};
}

RunResult read_failure(ReadOutcome outcome, const fs::path& path, const fs::path& work) {
    const std::string message = outcome == ReadOutcome::read_failed
                                    ? std::string(READ_FAILED_WARNING) + path.string() + std::string(PLEASE_CHECK)
                                    : std::string(JSON_EXCEPTION) + path.string() + std::string(PLEASE_CHECK);
    return {false, message, work};
}

// Reads and converts one file with the worker's state. A file that cannot be
// opened or converted leaves its exception in the result, with the rows
// written before the fault.
void convert_file(ConversionWorker& worker, const fs::path& path, ConvertedFile& file, bool collect_facts) {
    RunState& run = worker.run;
    file.default_before = run.default_pos_id;
    run.closing_set_default_pos_id = false;
    run.facts = collect_facts ? &file.facts : nullptr;
    try {
        say("Verarbeite JSON-Datei: " + path.string());
        ReadResult read = worker.reader->read_transient(path);
        file.outcome = read.outcome;
        file.read_error = std::move(read.error);
        if (read.outcome == ReadOutcome::open_failed) throw std::runtime_error(file.read_error);
        if (collect_facts) note_input_file(file.facts, path, read.bytes);
        log::info("INFO: Verarbeite JSON-Datei: " + path.string());
        if (read.outcome != ReadOutcome::ok) log::warning(std::string(READ_FAILED_WARNING) + path.string());
        else convert_closing_located(run, read.document, path);
    } catch (...) {
        file.failure = std::current_exception();
    }
    run.facts = nullptr;
    file.set_default = run.closing_set_default_pos_id;
    file.default_after = run.default_pos_id;
    file.rows.swap(worker.rows);
}

// The readability check inside a run (ReadabilityInRun): the verdicts are
// said in list order as they come, while the conversion's lines and records
// wait in `held` until the check is through. Once the conversion stops (a
// closing it cannot convert, too much to hold), the rest is only checked and
// the run starts over after the check.
struct CheckInRun {
    explicit CheckInRun(std::size_t limit) : held_limit(limit) {}
    ReadabilityTally tally;
    CapturedOutput held;
    std::size_t held_limit;
    std::atomic<bool> converting{true};
    /// Whether the check said anything yet.
    bool begun = false;
    ReadabilityResult outcome;
};

// Converts the files on `jobs` threads and writes their rows, console lines
// and log records in list order, exactly as one thread would. The one thing
// a closing takes from those before it is the terminal default (the register
// id of the last closing that had one): a closing that sets none and was
// converted from a default other than the true one is converted again, in
// order. A file that cannot be read or converted ends the run where it
// stands in the list: the closings before it are written, none after it.
// With `check`, the run also checks every file's readability (see
// CheckInRun): then no fault of a closing is thrown, it stops the conversion.
RunResult convert_into(CsvSet& csv, const fs::path& work, const RunParserArgs& args, CheckInRun* check = nullptr) {
    const unsigned jobs = args.jobs > 0 ? static_cast<unsigned>(args.jobs) : usable_cores();
    const bool apart = jobs > 1 && args.json_list.size() > 1;
    const bool collect_facts = args.report_facts != nullptr;
    std::vector<std::unique_ptr<ConversionWorker>> workers;
    for (unsigned w = 0; w < (apart ? jobs : 1u); ++w)
        workers.push_back(std::make_unique<ConversionWorker>(args.fiscalauditcheck, apart ? nullptr : &csv));
    ConversionWorker in_order(args.fiscalauditcheck);  // converts again where the default was wrong
    RowBufferPool spare_rows;
    std::string true_default(DEFAULT_POS_ID_START);
    RunResult result{true, std::string(RUN_SUCCESS_MESSAGE), work};
    // Looked at before a closing is converted and before one is written: a
    // cancelled run ends at a closing boundary, whichever thread notices.
    const auto cancelled = [&] { return args.cancel != nullptr && args.cancel->load(); };

    const std::function<ConvertedFile(std::size_t, unsigned)> produce = [&](std::size_t i, unsigned w) {
        ConvertedFile file;
        if (cancelled()) {
            file.skipped = true;
        } else if (check && !check->converting.load()) {
            ReadResult read = workers[w]->reader->check(args.json_list[i]);
            file.outcome = read.outcome;
            file.read_error = std::move(read.error);
        } else if (!apart && !check) {
            convert_file(*workers[w], args.json_list[i], file, collect_facts);
        } else {
            const CaptureScope capture(file.output);
            if (apart) file.rows = spare_rows.take();  // becomes the worker's for its next closing
            convert_file(*workers[w], args.json_list[i], file, collect_facts);
        }
        return file;
    };
    // Writes the closing's rows; false when the check in the run finds it
    // unconvertible. Its lines and records are the caller's to put out.
    const auto write_in_order = [&](std::size_t i, ConvertedFile& file) {
        if (!file.set_default && file.default_before != true_default) {
            // Everything before it is out (or held): its lines and records follow.
            in_order.run.default_pos_id = true_default;
            spare_rows.give(std::move(file.rows));
            file = ConvertedFile{};
            std::optional<CaptureScope> capture;
            if (check) capture.emplace(file.output);
            convert_file(in_order, args.json_list[i], file, collect_facts);
        }
        if (check && (file.failure || file.outcome != ReadOutcome::ok)) return false;
        csv.write_rows(file.rows);
        if (apart) spare_rows.give(std::move(file.rows));
        return true;
    };
    const auto written = [&](std::size_t i, ConvertedFile& file) {
        true_default = file.default_after;
        if (collect_facts) args.report_facts->closings.push_back(std::move(file.facts));
        if (args.on_file_written) args.on_file_written(i, args.json_list[i]);
    };
    const std::function<bool(std::size_t, ConvertedFile&)> consume = [&](std::size_t i, ConvertedFile& file) {
        if (file.skipped || cancelled()) {
            result = cancelled_run(i, args.json_list.size(), work);
            return false;
        }
        write_in_order(i, file);
        file.output.replay();
        if (file.failure) std::rethrow_exception(file.failure);
        if (file.outcome != ReadOutcome::ok) {
            result = read_failure(file.outcome, args.json_list[i], work);
            return false;
        }
        written(i, file);
        return true;
    };
    const std::function<bool(std::size_t, ConvertedFile&)> consume_checked = [&](std::size_t i, ConvertedFile& file) {
        check->begun = true;
        if (!check->tally.take(args.json_list[i], file.outcome, file.read_error)) return false;
        if (!check->converting.load()) {
            if (apart) spare_rows.give(std::move(file.rows));
            return true;
        }
        const auto stop = [&] { check->converting.store(false); };
        try {
            if (file.skipped || file.failure || file.outcome != ReadOutcome::ok ||
                !write_in_order(i, file)) {
                stop();
                return true;
            }
            check->held.append(std::move(file.output));
            written(i, file);
            if (check->held.text_bytes() > check->held_limit) stop();
        } catch (const std::exception&) {
            stop();  // the run after the check meets it again and says it there
        }
        return true;
    };
    produce_in_parallel_consume_in_order(args.json_list.size(), apart ? jobs : 1u, produce,
                                         check ? consume_checked : consume);
    if (!check) {
        csv.close();
        return result;
    }
    try {
        csv.close();
    } catch (const std::exception&) {
        check->converting.store(false);
    }
    check->outcome = check->tally.finish();
    return result;
}

// The readers kept since the readability check served the run; their memory
// goes back when it ends, however it ends.
struct SpareReadersFreed {
    SpareReadersFreed() = default;
    SpareReadersFreed(const SpareReadersFreed&) = delete;
    SpareReadersFreed& operator=(const SpareReadersFreed&) = delete;
    ~SpareReadersFreed() { release_spare_readers(); }
};

// The set made whole and put in place, with its log beside it.
void commit_run(const StagedRun& staged) {
    copy_assets_into(staged.set.work, staged.set.documents_work);
    commit_staged_set(staged.set, true);
    staged.log_file->move_to(staged.set.target / PARSING_LOG);
    remove_side_files_after_commit(staged.set.target);
}

// What follows a committed run: the fiscal audit when asked for, the last
// record, the log closed.
RunResult finish_run(const RunParserArgs& args, const fs::path& target) {
    if (args.fiscalauditcheck) fiscal_audit(target);
    log::info("INFO: Finished parser: " + now_for_log());
    log::root().close_file_outputs();
    return {true, std::string(RUN_SUCCESS_MESSAGE), target};
}

// The run after a passed readability check: converts into a staged set and
// swaps it into place when it is whole.
RunResult run_after_check(const RunParserArgs& args) {
    refuse_inputs_that_are_not_files(args.json_list);
    const ExportLock lock(args.csv_dir);
    const fs::path target = args.csv_dir / "CSVs";
    const std::optional<fs::path> history = previous_log(target);

    const SpareReadersFreed spare_readers_freed;
    StagedRun staged{begin_staged_set(target), nullptr, 0};
    try {
        staged.history_size = start_log_with_history(staged.set, history);
        staged.log_file = attach_parsing_log(staged.set.work / PARSING_LOG, args.verbose);
        log::info("INFO: Gestartet " + now_for_log());
        RunResult result;
        {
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
    return finish_run(args, target);
}

// The readability check alone, then the run.
RunResult check_then_run(const RunParserArgs& args) {
    ReadabilityInRun& readability = *args.readability;
    const ReadabilityResult checked = check_json_files(args.json_list, args.jobs);
    readability.passed = checked.status;
    readability.on_checked(checked);
    if (!checked.status) return {false, checked.message, {}};
    return run_after_check(args);
}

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

// Check and conversion in one reading of every file (ReadabilityInRun).
RunResult run_with_check_inside(const RunParserArgs& args) {
    ReadabilityInRun& readability = *args.readability;
    const std::vector<fs::path> made = missing_folders(args.csv_dir);
    const fs::path target = args.csv_dir / "CSVs";
    const SpareReadersFreed spare_readers_freed;
    std::optional<ExportLock> lock;
    std::optional<StagedRun> staged;
    std::optional<CsvSet> csv;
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
        const std::optional<fs::path> history = previous_log(target);
        staged.emplace(StagedRun{begin_staged_set(target), nullptr, 0});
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

}  // namespace

RunResult run_parser(const RunParserArgs& args) {
    if (!args.readability) return run_after_check(args);
    if (!can_check_in_run(args)) return check_then_run(args);
    return run_with_check_inside(args);
}

}  // namespace kfk

namespace kfk {

// The dry run of one closing (dry_run.hpp): the run's reader, mandatory keys
// and conversion, with rows kept in memory and every line and record dropped.
ClosingTrial convert_closing_alone(const fs::path& path) {
    ClosingTrial trial;
    CapturedOutput dropped;
    const CaptureScope quiet(dropped);
    ConversionWorker worker(false);  // no target: the rows stay in worker.rows
    ReadResult read = worker.reader->read_transient(path);
    trial.outcome = read.outcome;
    trial.read_error = read.error;
    if (read.outcome != ReadOutcome::ok) return trial;
    const json::Value* closing = read.document.is_object() ? read.document.find("cash_point_closing") : nullptr;
    if (!closing || !closing->is_object()) {
        trial.not_a_closing = true;
        return trial;
    }
    for (std::string_view key : MANDATORY_CLOSING_KEYS)
        if (!closing->contains(key)) trial.missing_keys.emplace_back(key);
    if (!trial.missing_keys.empty()) return trial;
    try {
        convert_closing(worker.run, read.document, path);
    } catch (json::ValueFault& fault) {
        trial.failure = located_fault_text(fault, {nullptr, &read.document.root()});
    } catch (const std::exception& e) {
        trial.failure = e.what();
    }
    return trial;
}

}  // namespace kfk
