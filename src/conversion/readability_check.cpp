/*
 * Checks a list of JSON files on several threads and sums up the outcomes in one
 * ReadabilityResult. Each thread reads with its own reader, while the outcomes reach
 * ReadabilityTally::take one by one in list order, and finish makes the verdict of them. The
 * conversion that checks as it runs feeds the same tally. Files that cannot be opened or read are
 * collected and the check goes on; invalid JSON ends it.
 */
#include "conversion/readability_check.hpp"

#include <functional>
#include <memory>

#include "conversion/read_failure_texts.hpp"
#include "conversion/error_lines.hpp"
#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "core/ordered_work.hpp"

namespace kfk {

// Returns whether the check should go on.
bool ReadabilityTally::take(const std::filesystem::path& path, ReadOutcome outcome, const std::string& error) {
    say("Prüfe JSON-Datei: " + path.string());
    // Left before the log record below, so a file that could not be opened appears only in the
    // errors.
    if (outcome == ReadOutcome::open_failed) {
        result_.errors.push_back(path.string() + "\n\t" + error);
        return true;
    }
    log::info("Verarbeite JSON-Datei: " + path.string());
    if (outcome == ReadOutcome::read_failed) {
        result_.errors.push_back(path.string() + "\n\t" + error);
        return true;
    }
    if (outcome == ReadOutcome::invalid_json) {
        say("DEBUG: EXCEPTION: JSON: " + error);
        invalid_json_error(std::string(READ_FAILED) + path.string());
        log::warning(std::string(READ_FAILED) + path.string());
        result_.status = false;
        // Faults collected so far are dropped: if the first file cannot be opened and the second
        // holds invalid JSON, the result names the second alone.
        result_.errors.clear();
        result_.message = std::string(JSON_EXCEPTION) + path.string() + std::string(PLEASE_CHECK);
        return false;
    }
    return true;
}

ReadabilityResult ReadabilityTally::finish() {
    ReadabilityResult result = std::move(result_);
    // A moved-from result has no dependable content; the reset lets the tally start afresh.
    result_ = {};
    if (!result.status) return result;
    // Collected faults turn the status only here, since take had to go on after them.
    if (!result.errors.empty()) {
        result.status = false;
        return result;
    }
    result.message = std::string(ALL_FILES_READABLE);
    return result;
}

namespace {

// Carries just what take needs from a worker to the reporting side, without the document.
struct FileVerdict {
    ReadOutcome outcome = ReadOutcome::ok;
    std::string error;
};

}  // namespace

ReadabilityResult check_json_files(const std::vector<std::filesystem::path>& json_list, int jobs) {
    const unsigned threads = jobs > 0 ? static_cast<unsigned>(jobs) : usable_cores();
    std::vector<std::unique_ptr<BorrowedReader>> readers;
    // One per thread, picked by the worker number, so no reader is used by two threads at once.
    for (unsigned w = 0; w < threads; ++w) readers.push_back(std::make_unique<BorrowedReader>());

    ReadabilityTally tally;
    const std::function<FileVerdict(std::size_t, unsigned)> check = [&](std::size_t i, unsigned w) {
        ReadResult read = (*readers[w])->check(json_list[i]);
        return FileVerdict{read.outcome, std::move(read.error)};
    };
    // The lines of a file are said when its turn comes, so they stand in list
    // order; a JSON fault ends the check there.
    const std::function<bool(std::size_t, FileVerdict&)> report = [&](std::size_t i, FileVerdict& read) {
        return tally.take(json_list[i], read.outcome, read.error);
    };
    produce_in_parallel_consume_in_order(json_list.size(), threads, check, report);
    return tally.finish();
}

}  // namespace kfk
