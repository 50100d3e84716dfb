// Target (a): one closing file through the whole conversion run, the audit
// report and the completeness check, into a fresh CSV set each time.
//
// Besides the sanitizers it checks what every run must keep: the input file
// is never changed, and a successful run leaves all 20 files, each beginning
// with its header row and ending with a complete record.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/readability_check.hpp"
#include "conversion/run_parser.hpp"
#include "core/csv_set.hpp"
#include "core/log.hpp"
#include "fuzz_support.hpp"
#include "postprocessing/check_csvs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kfk;

void check_csv_set(const fs::path& csv_dir) {
    for (int t = 0; t < TABLE_COUNT; ++t) {
        const auto table = static_cast<Table>(t);
        const std::string bytes = fuzz::read_bytes(csv_dir / file_name(table));
        const std::string header = std::string(header_row(table)) + "\r\n";
        if (!bytes.starts_with(header)) fuzz::fail(std::string(file_name(table)) + " does not begin with its header");
        if (!bytes.ends_with("\r\n")) fuzz::fail(std::string(file_name(table)) + " ends inside a record");
    }
    (void)check_csvs(csv_dir, false);
}

// How a run of the same list ended and what it wrote: the same for every
// number of threads. With `checked`, the run checks the files' readability
// itself (reading each once for both) and tells here whether they passed.
std::string run_trace(const std::vector<fs::path>& files, const fs::path& out, int jobs, bool* checked = nullptr) {
    std::error_code ignored;
    fs::remove_all(out, ignored);
    std::string trace;
    ReadabilityInRun readability;
    readability.on_checked = [](const ReadabilityResult&) {};
    // The level a run of the fuzzer left behind would keep the check apart.
    log::root().set_level(log::WARNING);
    try {
        const RunResult result = run_parser(
            {.json_list = files, .csv_dir = out, .jobs = jobs, .readability = checked ? &readability : nullptr});
        trace = (result.status ? "ok: " : "failed: ") + result.message + "\n";
    } catch (const std::exception& e) {
        trace = std::string("error: ") + e.what() + "\n";
    }
    if (checked) *checked = readability.passed;
    log::root().remove_file_outputs();
    fuzz::remove_unfinished_sets(out);  // its name holds the time
    for (int t = 0; t < TABLE_COUNT; ++t) {
        const fs::path table = out / "CSVs" / std::string(file_name(static_cast<Table>(t)));
        if (fs::exists(table)) trace += fuzz::read_bytes(table);
    }
    return trace;
}

// One input in four also goes through the conversion on two threads, as two
// files of a list (between an example closing), against the run on one.
void check_parallel_identity(const fs::path& file) {
    const fs::path example = fs::path(KFK_SOURCE_DIR) / "examples" / "json_Z0041_2024-03-11.json";
    const std::vector<fs::path> files{file, example, file};
    const fs::path out = fuzz::scratch_dir() / "parallel";
    const std::string one_thread = run_trace(files, out, 1);
    if (run_trace(files, out, 2) != one_thread)
        fuzz::fail("the conversion on two threads differs from the one on one thread");
    // Checked inside the run: the same set when the files are readable,
    // nothing at all when they are not.
    bool readable = false;
    const std::string checked = run_trace(files, out, 2, &readable);
    if (readable && checked != one_thread) fuzz::fail("the run that checks inside differs from the plain run");
    if (!readable && fs::exists(out)) fuzz::fail("a failed check inside the run left its folder behind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_standard_output();
    fuzz::use_tiny_assets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const fs::path file = fuzz::scratch_dir() / "closing.json";
    const fs::path out = fuzz::scratch_dir() / "out";
    fuzz::write_bytes(file, input);
    // The log is appended to; a fresh one per run keeps the disk from filling.
    std::error_code ignored;
    fs::remove(out / "CSVs" / "_Parsing.log", ignored);

    try {
        // Debug verbosity: the dumps of faulty entries are written only then.
        const RunResult result =
            run_parser({.json_list = {file}, .csv_dir = out, .fiscalauditcheck = true, .verbose = 5});
        if (result.status) check_csv_set(result.output_dir);
        else if (result.message.empty()) fuzz::fail("a failed run without a message");
    } catch (const std::exception& e) {
        fuzz::expect_runtime_error(e);
    }
    log::root().remove_file_outputs();
    fuzz::remove_unfinished_sets(out);
    if (fuzz::read_bytes(file) != input) fuzz::fail("the run changed its input file");
    if (size % 4 == 0) check_parallel_identity(file);
    return 0;
}
