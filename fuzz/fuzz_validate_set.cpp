// Target (e): the validation of a whole set made from the input: index.xml,
// its DTD and a few tables, the rest of a small set converted from the
// example closings at start-up.
//
// The input is a flags byte, then the files' texts one after the other, each
// ended by a line "@@@" (index.xml, the DTD, then the tables of TABLES); a
// file the input does not reach keeps the base set's text. Flag 1 makes
// lines.csv a link to a file outside the set, flag 2 makes tse.csv a pipe
// with no writer.
// Oracles beyond the sanitizers:
//   - the report and the counts are the same on one thread and on three;
//   - nothing of the file outside the set shows in the report, and the pipe
//     is never opened (the run would hang);
//   - only runtime errors with a description escape.
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_parser.hpp"
#include "core/log.hpp"
#include "fuzz_support.hpp"
#include "validation/validate_set.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kfk;

constexpr std::string_view DTD_NAME = "gdpdu-01-09-2004.dtd";
constexpr std::array<std::string_view, 6> TABLES = {"cashpointclosing.csv", "vat.csv",   "tse.csv",
                                                    "transactions.csv",     "lines.csv", "businesscases.csv"};
constexpr std::string_view END_OF_FILE = "\n@@@\n";
constexpr std::string_view OUTSIDE_MARKER = "AUSSERHALB-DES-EXPORTS";

fs::path set_dir() { return fuzz::scratch_dir() / "valset" / "CSVs"; }
fs::path outside_file() { return fuzz::scratch_dir() / "outside.csv"; }

// The files the input may replace, in its order, with the base set's texts.
std::vector<std::pair<std::string, std::string>>& base_files() {
    static std::vector<std::pair<std::string, std::string>> files;
    return files;
}

void make_base_set() {
    std::vector<fs::path> closings;
    for (const char* name : {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json"})
        closings.push_back(fs::path(KFK_SOURCE_DIR) / "examples" / name);
    const RunResult result = run_parser({.json_list = closings, .csv_dir = set_dir().parent_path()});
    log::root().remove_file_outputs();
    if (!result.status) fuzz::fail("cannot convert the example closings: " + result.message);
    // The tiny assets hold no description; the real one is what sets carry.
    const fs::path legal = fs::path(KFK_SOURCE_DIR) / "assets" / "legal";
    fuzz::write_bytes(set_dir() / "index.xml", fuzz::read_bytes(legal / "index.xml"));
    fuzz::write_bytes(set_dir() / DTD_NAME, fuzz::read_bytes(legal / DTD_NAME));
    base_files().emplace_back("index.xml", fuzz::read_bytes(set_dir() / "index.xml"));
    base_files().emplace_back(DTD_NAME, fuzz::read_bytes(set_dir() / DTD_NAME));
    for (const std::string_view table : TABLES) base_files().emplace_back(table, fuzz::read_bytes(set_dir() / table));
    std::string outside = fuzz::read_bytes(set_dir() / "lines.csv");
    outside = outside.substr(0, outside.find("\r\n") + 2);
    for (int i = 0; i < 40; ++i) outside += std::string(i ? ";" : "") + std::string(OUTSIDE_MARKER);
    fuzz::write_bytes(outside_file(), outside + "\r\n");
}

struct Outcome {
    std::string report;
    std::size_t errors = 0, warnings = 0, rows = 0;
    std::optional<std::string> error;
    bool operator==(const Outcome&) const = default;
};

Outcome validate(int jobs) {
    Outcome outcome;
    try {
        const validation::ValidationResult result = validation::validate_set(set_dir(), jobs);
        outcome.errors = result.errors;
        outcome.warnings = result.warnings;
        outcome.rows = result.rows;
    } catch (const std::exception& e) {
        fuzz::expect_runtime_error(e);
        outcome.error = e.what();
    }
    std::error_code ec;
    const fs::path report = validation::validation_report_path(set_dir());
    if (fs::is_regular_file(report, ec)) outcome.report = fuzz::read_bytes(report);
    return outcome;
}

void place_files(std::string_view text) {
    for (std::size_t i = 0; i < base_files().size() && !text.empty(); ++i) {
        const std::size_t end = text.find(END_OF_FILE);
        fuzz::write_bytes(set_dir() / base_files()[i].first, text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + END_OF_FILE.size());
    }
}

void restore_files() {
    for (const auto& [name, bytes] : base_files()) {
        std::error_code ignored;
        fs::remove(set_dir() / name, ignored);
        fuzz::write_bytes(set_dir() / name, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_standard_output();
    fuzz::use_tiny_assets();
    make_base_set();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    place_files(text);
    if (flags & 1) {
        fs::remove(set_dir() / "lines.csv");
        fs::create_symlink(outside_file(), set_dir() / "lines.csv");
    }
    if (flags & 2) {
        fs::remove(set_dir() / "tse.csv");
        if (::mkfifo((set_dir() / "tse.csv").c_str(), 0600) != 0) fuzz::fail("cannot make the pipe");
    }
    const Outcome one = validate(1);
    const Outcome three = validate(3);
    // The fuzzer learns the marker from this comparison; in the input it proves nothing.
    if (one.report.find(OUTSIDE_MARKER) != std::string::npos && text.find(OUTSIDE_MARKER) == std::string_view::npos)
        fuzz::fail("the report quotes a file outside the set");
    if (!(one == three)) fuzz::fail("the validation differs between one and three threads");
    restore_files();
    return 0;
}
