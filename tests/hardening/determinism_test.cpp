// The output depends on the input alone: a second conversion of the same
// files gives the same bytes, and so does a conversion under a German locale,
// whose decimal comma and digit grouping must reach no field, log line or
// report line.
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "hostile_support.hpp"
#include "postprocessing/check_csvs.hpp"
#include "postprocessing/sub_parser.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

// The two runs write below different folders; the bytes around the paths
// must not differ.
void replace_base(std::string& text, const fs::path& base) {
    for (std::size_t pos; (pos = text.find(base.string())) != std::string::npos;)
        text.replace(pos, base.string().size(), "<base>");
}

// Every file below `dir`, by relative path. In the parsing log the time that
// begins each record, and the times that the start and end records quote,
// are the only bytes allowed to differ.
std::map<std::string, std::string> output_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = test::read_file(entry.path());
        if (entry.path().filename() == "_Parsing.log") {
            std::string without_times;
            for (std::size_t pos = 0; pos < bytes.size();) {
                std::size_t end = bytes.find('\n', pos);
                if (end == std::string::npos) end = bytes.size();
                std::string line = bytes.substr(pos, end - pos);
                line.erase(0, line.find(" - "));  // "2024-01-31 23:59:05,123"
                if (line.starts_with(" - INFO: Gestartet ") || line.starts_with(" - INFO: Finished parser: ") ||
                    line.starts_with(" - INFO:Filterung "))
                    line.resize(line.find(':', 4));
                without_times += line + "\n";
                pos = end + 1;
            }
            bytes = without_times;
        }
        replace_base(bytes, dir);
        files[fs::relative(entry.path(), dir).string()] = bytes;
    }
    return files;
}

struct Outputs {
    std::map<std::string, std::string> files;
    std::string console;  // the audit report, the completeness verdicts, the filter's lines
};

// A conversion of every closing the repository has, at the highest
// verbosity, with the audit report, the completeness check and a filtered
// export by date.
Outputs convert_everything(const fs::path& base) {
    std::vector<fs::path> closings;
    for (const char* name : {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json", "json_Z0043_2024-03-13.json"})
        closings.push_back(example_path(name));
    closings.push_back(test::source_dir() / "tests" / "data" / "conversion" / "receipts" / "closing.json");

    Outputs outputs;
    const RunOutcome run = convert(closings, base / "out", true, 5);
    if (run.threw || !run.result.status) throw std::runtime_error("conversion failed: " + run.error);
    outputs.console = run.out;
    testing::internal::CaptureStdout();
    outputs.console += check_csvs(run.result.output_dir, false);
    const RunResult subset = run_sub_parser({.csv_in_dir = run.result.output_dir, .filter_mode = "Date",
                                             .n1 = "11/03/2024", .n2 = "12.03.2024", .csv_out_dir = base / "filter"});
    outputs.console += check_csvs(subset.output_dir, true) + subset.message;
    std::fflush(stdout);
    outputs.console += testing::internal::GetCapturedStdout();
    log::root().remove_file_outputs();
    replace_base(outputs.console, base);
    outputs.files = output_files(base);
    return outputs;
}

void expect_same(const Outputs& a, const Outputs& b) {
    ASSERT_EQ(a.files.size(), b.files.size());
    for (const auto& [name, bytes] : a.files) {
        const auto other = b.files.find(name);
        ASSERT_NE(other, b.files.end()) << name;
        EXPECT_TRUE(bytes == other->second) << name << " differs";
    }
    EXPECT_EQ(a.console, b.console);
}

TEST(Determinism, SameInputSameBytes) {
    test::TempDir first, second;
    const Outputs a = convert_everything(first.path());
    const Outputs b = convert_everything(second.path());
    EXPECT_EQ(a.files.count("out/CSVs/transactions.csv"), 1u);
    expect_same(a, b);
}

// The suite runs under C.UTF-8; here the process switches to de_DE.UTF-8 (C
// library and C++ global locale) for a second conversion.
TEST(Determinism, GermanLocaleChangesNoByte) {
    test::TempDir c_dir, german_dir;
    const Outputs c_locale = convert_everything(c_dir.path());

    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine (scripts/setup.sh generates it)";
    }
    const std::locale previous = std::locale::global(german);
    const std::string previous_c = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    Outputs in_german;
    try {
        in_german = convert_everything(german_dir.path());
    } catch (...) {
        std::setlocale(LC_ALL, previous_c.c_str());
        std::locale::global(previous);
        throw;
    }
    std::setlocale(LC_ALL, previous_c.c_str());
    std::locale::global(previous);
    expect_same(c_locale, in_german);
}

}  // namespace
}  // namespace kfk::hardening
