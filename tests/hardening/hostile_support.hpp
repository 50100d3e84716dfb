// Helpers of the hostile-input suite: closings to spoil, runs whose every
// outcome is caught, byte snapshots of inputs and the programs as processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_parser.hpp"
#include "core/json_value.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {

/// True in the build with AddressSanitizer: the heaviest cases shrink there.
constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
    return true;
#  else
    return false;
#  endif
#else
    return false;
#endif
}

/// An example closing of the repository as a document to spoil.
json::Value example_closing(std::string_view name = "json_Z0041_2024-03-11.json");
std::filesystem::path example_path(std::string_view name = "json_Z0041_2024-03-11.json");
using test::example_paths;
/// Writes the document as compact JSON.
void write_json(const std::filesystem::path& file, const json::Value& document);

/// The value at a path of keys and list positions ("3" in a list is its 4th
/// element); a missing last key is added (null). Throws when the path runs
/// through a missing key.
json::Value& value_at(json::Value& root, const std::vector<std::string>& path);

/// A receipt (transaction) numbered n of 11,90 (VAT key 1) with one line and
/// cash payment, as JSON text.
std::string small_receipt(int n);

/// The JSON path of a place below cash_point_closing (a path of value_at) as
/// the run's errors write it: cash_point_closing.a.b[0].c
std::string closing_path(const std::vector<std::string>& steps);

/// Everything a conversion run can end in: a result, or an error.
struct RunOutcome {
    bool threw = false;
    std::string error;  // what() of the error
    RunResult result;
    std::string out;    // standard output of the run
};
/// Runs the conversion and detaches its log afterwards, whatever happens.
RunOutcome convert(const std::vector<std::filesystem::path>& files, const std::filesystem::path& csv_dir,
                   bool fiscalauditcheck = false, int verbose = 0);

/// The bytes of files, to prove afterwards that nothing touched them.
using Snapshot = std::map<std::filesystem::path, std::string>;
Snapshot snapshot(const std::vector<std::filesystem::path>& files);
/// Paths of the snapshot whose bytes differ now (or that are gone).
std::vector<std::string> changed_files(const Snapshot& before);

/// Data rows of a CSV file (physical lines after the header).
std::size_t data_rows(const std::filesystem::path& csv);

/// A program run as its own process.
struct ProgramRun {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    bool timed_out = false;
};
struct ProgramOptions {
    /// Standard output is a pipe whose reader is gone before the first line.
    bool stdout_to_closed_pipe = false;
    /// SIGKILL after this long (zero: never).
    std::chrono::microseconds kill_after{0};
    /// A program that hangs is killed and the run marked, so a test fails
    /// instead of stopping the suite.
    std::chrono::seconds timeout{120};
};
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_dir, const ProgramOptions& options = {});

}  // namespace kfk::hardening
