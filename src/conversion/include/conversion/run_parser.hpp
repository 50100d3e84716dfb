// The conversion run: fiscal JSON closing files in, one DSFinV-K CSV set out.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "core/run_result.hpp"

namespace kfk {

struct ReportFactsCollector;
struct ReadabilityResult;

/// The readability check done by the run itself: every file is read once for
/// the check and the conversion instead of once for each. What the user sees
/// is what the check followed by the run shows: the check's lines for every
/// file first, its outcome (said by `on_checked`), then the run's lines and
/// log records; a failed check leaves no folder and no file behind. The run
/// holds back what it says until the check is through, and starts over
/// after the check, as it always did, where holding back is not worth it
/// (a conversion that fails, more than `held_output_limit` bytes to hold).
struct ReadabilityInRun {
    /// Called on the calling thread once the check is through, before the
    /// run says anything of its own. May throw: the run then leaves nothing
    /// behind and the exception goes on to the caller.
    std::function<void(const ReadabilityResult&)> on_checked;
    /// Out: whether every file is readable. When not, the run did nothing.
    bool passed = false;
    /// Out: whether the set was written from the check's own reading, each
    /// file read once (false: the run started over after the check).
    bool read_once = false;
    /// The most text the run holds back before it starts over after the check.
    std::size_t held_output_limit = std::size_t{16} << 20;
};

/// More read out of each closing while the run holds its document, for a
/// check that would otherwise read every file again.
struct ClosingReading {
    /// Called at the start of every pass over the files (a run whose check
    /// sends it back to the start reads them all anew).
    std::function<void()> begin;
    /// On the thread that converts the closing, with its document: gives what
    /// is to be done with the closing once it is written, which the run calls
    /// in list order, one call at a time.
    std::function<std::function<void()>(const json::Value& root, const std::filesystem::path& file)> read;
};

struct RunParserArgs {
    std::vector<std::filesystem::path> json_list;
    /// Base folder; the set goes into its subfolder "CSVs". Empty: current folder.
    std::filesystem::path csv_dir;
    bool fiscalauditcheck = false;
    int verbose = 0;
    /// Threads that convert closings side by side; 0: every usable core. The
    /// set, the log and the console lines are the same for every number.
    int jobs = 1;
    /// Called in list order, one call at a time, after the rows of each file
    /// were written: its index in json_list and the file. With jobs > 1 the
    /// calls come from the run's worker threads. Empty: no calls.
    std::function<void(std::size_t index, const std::filesystem::path& file)> on_file_written{};
    /// Looked at between closings: once it holds true, no further closing is
    /// converted or written and the run ends as a failed one (its unfinished
    /// set stays, "CSVs" is unchanged). Null: the run cannot be cancelled.
    const std::atomic<bool>* cancel = nullptr;
    /// Receives the facts of every written closing for the export report, in
    /// list order. Null: none are gathered.
    ReportFactsCollector* report_facts = nullptr;
    /// Read from every written closing besides its conversion. Null: nothing.
    const ClosingReading* closing_reading = nullptr;
    /// With it, the run checks the files' readability first, in one reading
    /// with the conversion where it can. Null: the caller checked them.
    ReadabilityInRun* readability = nullptr;
    /// A run that fails adds its records to the previous set's _Parsing.log.
    /// False leaves that set whole, its log included (a report beside it
    /// holds the log's digest): the records stay in the partial set's log.
    bool failure_in_previous_log = true;
};

inline constexpr std::string_view RUN_SUCCESS_MESSAGE = "Das ist die AbschlussMessage";
/// The message of a cancelled run begins with this.
inline constexpr std::string_view RUN_CANCELLED_MESSAGE = "Die Konvertierung wurde vom Benutzer abgebrochen";

/// Converts the files of args.json_list in order. Returns the run result; an
/// unexpected failure (a missing mandatory object, an output folder or log that
/// cannot be created, a failing asset copy) is thrown as an exception that
/// describes the cause, after the CSV files were closed with the rows so far.
RunResult run_parser(const RunParserArgs& args);

/// Log level for a verbosity count: 0 warning, 1 critical, 2 error,
/// 3 warning, 4 info, 5+ debug, negative warning.
int log_level_for_verbosity(int verbose) noexcept;

}  // namespace kfk
