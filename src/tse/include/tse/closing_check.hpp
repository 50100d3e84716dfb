// The signature check of converted closing files, for the command line.
#pragma once

#include <filesystem>
#include <vector>

#include <memory>

#include "conversion/run_parser.hpp"
#include "tse/check_run.hpp"

namespace kfk::tse {

/// Reads every closing file again and verifies its transactions on
/// `threads` threads (0: one per usable core), each file read once. A file that cannot be read is
/// skipped (the conversion has reported it already).
CheckResult check_closing_files(const std::vector<std::filesystem::path>& files, unsigned threads = 0);

/// A check after a conversion and the file that holds its full list.
struct LoggedCheck {
    CheckResult result;
    std::filesystem::path log_file;
};

/// Checks the closing files on `jobs` threads (0: every usable core) and
/// writes the full list beside `csv_set` (the "CSVs" folder), never inside
/// it: that folder is the export.
LoggedCheck check_and_log_converted_closings(const std::vector<std::filesystem::path>& files,
                                             const std::filesystem::path& csv_set, int jobs = 0);

/// The check fed by the conversion's own reading of every closing: each
/// closing is checked on the thread that converts it, and no file is read
/// again. Hand reading() to the run (RunParserArgs::closing_reading).
class CheckDuringRun {
public:
    /// `threads`: those that unpack the list at the end (0: every usable core).
    explicit CheckDuringRun(unsigned threads = 0);
    // The reading refers to this object: it stays where it was made.
    CheckDuringRun(const CheckDuringRun&) = delete;
    CheckDuringRun& operator=(const CheckDuringRun&) = delete;
    [[nodiscard]] const ClosingReading& reading() const noexcept { return reading_; }
    /// The check of every closing the run wrote, its full list beside `csv_set`.
    LoggedCheck finish_and_log(const std::filesystem::path& csv_set);

private:
    std::unique_ptr<CheckRun> run_;
    unsigned threads_;
    ClosingReading reading_;
};

/// Prints the report of a check after a conversion to standard output and
/// gives the exit status (1 when a signature is invalid).
int print_converted_check(const LoggedCheck& check);

/// The check after a conversion into `csv_set` (the "CSVs" folder): prints the
/// report to standard output, writes the full list beside the folder and
/// gives the exit status (1 when a signature is invalid).
int check_converted_closings(const std::vector<std::filesystem::path>& files, const std::filesystem::path& csv_set);

}  // namespace kfk::tse
