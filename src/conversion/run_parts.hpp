// The parts of a conversion run, private to the conversion library: the
// staged set and its log (staged_run.cpp), the closings converted on every
// core and written in list order (parallel_conversion.cpp) and the
// readability check done in the same reading (check_in_run.cpp). run_parser()
// only picks the way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion/closing_state.hpp"
#include "conversion/readability_check.hpp"
#include "conversion/report_facts.hpp"
#include "conversion/run_parser.hpp"
#include "core/csv_set.hpp"
#include "core/export_folder.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "core/output_capture.hpp"

namespace kfk::run_parts {

inline constexpr std::string_view PARSING_LOG = "_Parsing.log";

// ------------------------------------------------------------ the staged set

/// Attaches the run's log file (and nothing else) to the root log at the
/// run's level.
std::shared_ptr<log::FileOutput> attach_parsing_log(const std::filesystem::path& log_path, int verbose);

// One conversion run's staged set and its log.
struct StagedRun {
    StagedSet set;
    std::shared_ptr<log::FileOutput> log_file;
    std::uintmax_t history_size = 0;
    /// Whether the previous set's log gets this run's records on failure.
    bool failure_in_previous_log = true;

    // The partial set keeps the reason in its log; with
    // failure_in_previous_log the previous set's log gets the records this
    // run wrote after the copied history (the one change a failure makes to
    // that set), and the logger follows it.
    void abandon(const std::string& reason) const;
};

/// The previous set's log, whose history the new set carries on. A link in
/// its place would make the run write somewhere else.
std::optional<std::filesystem::path> previous_log(const std::filesystem::path& target);
/// Copies that history into the staged set; gives its size.
std::uintmax_t start_log_with_history(const StagedSet& set, const std::optional<std::filesystem::path>& history);
/// The set made whole and put in place, with its log beside it.
void commit_run(const StagedRun& staged);
/// What follows a committed run: the fiscal audit when asked for, the last
/// record, the log closed.
RunResult finish_run(const RunParserArgs& args, const std::filesystem::path& target);

/// The readers kept since the readability check served the run; their memory
/// goes back when it ends, however it ends.
struct SpareReadersFreed {
    SpareReadersFreed() = default;
    SpareReadersFreed(const SpareReadersFreed&) = delete;
    SpareReadersFreed& operator=(const SpareReadersFreed&) = delete;
    ~SpareReadersFreed() { release_spare_readers(); }
};

/// The run after a passed readability check: converts into a staged set and
/// swaps it into place when it is whole.
RunResult run_after_check(const RunParserArgs& args);
/// The readability check alone, then the run.
RunResult check_then_run(const RunParserArgs& args);

// ------------------------------------------------------- the closings converted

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
    /// What the caller's ClosingReading does once the closing is written.
    std::function<void()> read_more;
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

/// Converts the files on `jobs` threads and writes their rows, console lines
/// and log records in list order, exactly as one thread would (see
/// parallel_conversion.cpp); with `check`, the readability check in the run.
RunResult convert_into(CsvSet& csv, const std::filesystem::path& work, const RunParserArgs& args,
                       CheckInRun* check = nullptr);

// ----------------------------------------------------- the check in the run

/// Whether the check can share the run's reading (see check_in_run.cpp).
bool can_check_in_run(const RunParserArgs& args);
/// Check and conversion in one reading of every file.
RunResult run_with_check_inside(const RunParserArgs& args);

}  // namespace kfk::run_parts
