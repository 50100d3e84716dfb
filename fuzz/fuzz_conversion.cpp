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
    return 0;
}
