// Converting on several threads changes no byte: the 20 tables, index.xml,
// the log (time stamps masked), the console output and the exit status are
// those of the run on one thread, for clean closings, closings that take the
// terminal default from an earlier one, and runs that end at a faulty file.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "core/json_reader.hpp"
#include "hostile_support.hpp"
#include "support/run_masking.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

const std::string PARSER_CONSOLE = PARSER_CONSOLE_EXE;

// Everything a run leaves, with what differs from run to run masked: the
// clock in the log and the time stamp in an unfinished folder's name.
struct RunTrace {
    int status = -1;
    std::string out, err;
    std::map<std::string, std::string> files;

    bool operator==(const RunTrace&) const = default;
};

std::string masked(const std::string& text) { return kfk::test::masked_run_clock(text); }

RunTrace convert_with_jobs(const std::vector<fs::path>& files, const fs::path& base, int jobs) {
    fs::remove_all(base);
    std::vector<std::string> args{"-j", std::to_string(jobs), "-o", base.string()};
    for (const fs::path& file : files) args.push_back(file.string());
    const ProgramRun run = run_program(PARSER_CONSOLE, args, base.parent_path());
    RunTrace trace{run.status, masked(run.out), masked(run.err), {}};
    if (!fs::exists(base)) return trace;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = masked(fs::relative(entry.path(), base).string());
        const std::string bytes = test::read_file(entry.path());
        trace.files[name] = entry.path().filename() == "_Parsing.log" ? masked(bytes) : bytes;
    }
    return trace;
}

void expect_same_for_every_thread_count(const std::vector<fs::path>& files, const fs::path& base) {
    const RunTrace one = convert_with_jobs(files, base, 1);
    ASSERT_FALSE(one.out.empty());
    for (const int jobs : {2, 3, 8}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        const RunTrace many = convert_with_jobs(files, base, jobs);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(many.files.size(), one.files.size());
        for (const auto& [name, bytes] : one.files) {
            const auto it = many.files.find(name);
            ASSERT_NE(it, many.files.end()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
    }
}

// A closing whose register has no id and whose receipts name no register:
// its lines take the terminal of the last closing before it that had one.
fs::path closing_without_register_id(const fs::path& dir, std::string_view example) {
    json::Value document = example_closing(example);
    json::Value& closing = document.at("cash_point_closing");
    value_at(closing, {"head", "company", "location", "cash_register"}).as_object().erase("id");
    for (json::Value& transaction : closing.at("transactions").as_array())
        transaction.at("head").as_object().erase("closing_cash_register");
    const fs::path file = dir / ("ohne Kassen-ID " + std::string(example));
    write_json(file, document);
    return file;
}

class ParallelIdentity : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path base = dir / "Ausgabe";
};

TEST_F(ParallelIdentity, ExamplesAndTheTerminalDefaultCarriedBetweenClosings) {
    const std::vector<fs::path> examples = example_paths();
    ASSERT_EQ(examples.size(), 3u);
    const fs::path no_id_1 = closing_without_register_id(dir.path(), "json_Z0042_2024-03-12.json");
    const fs::path no_id_2 = closing_without_register_id(dir.path(), "json_Z0043_2024-03-13.json");
    expect_same_for_every_thread_count(examples, base);
    expect_same_for_every_thread_count({no_id_1, examples[0], no_id_2, no_id_1, examples[1], no_id_2, examples[2]},
                                       base);
}

TEST_F(ParallelIdentity, RunsThatEndAtAFaultyFile) {
    const std::vector<fs::path> examples = example_paths();
    test::write_file(dir / "kaputt.json", "{\"cash_point_closing\": ");
    json::Value spoiled = example_closing();
    value_at(spoiled.at("cash_point_closing"), {"transactions"}) = parse_json("{}");
    write_json(dir / "transactions as object.json", spoiled);
    json::Value null_total = example_closing();
    value_at(null_total.at("cash_point_closing"), {"cash_statement", "payment", "cash_amount"}) = json::Value();
    write_json(dir / "null total.json", null_total);
    // Its check stops at the missing VAT definitions: the run ends there, and
    // none of its receipts may reach the set on any thread count.
    json::Value no_vat_keys = example_closing();
    value_at(no_vat_keys.at("cash_point_closing"), {"head", "company", "location", "cash_register"})
        .as_object()
        .erase("vat_definitions");
    write_json(dir / "no VAT definitions.json", no_vat_keys);

    for (const fs::path& faulty : {dir / "kaputt.json", dir / "transactions as object.json", dir / "null total.json",
                                   dir / "no VAT definitions.json"}) {
        SCOPED_TRACE(faulty.filename().string());
        std::vector<fs::path> files = examples;
        files.insert(files.begin() + 2, faulty);
        files.insert(files.end(), examples.begin(), examples.end());
        expect_same_for_every_thread_count(files, base);
    }
}

// The golden cases hold a closing of every wrong kind of value that lets the
// run go on, the empty lists, the guarded and non-finite values and the deep
// nestings: each case's closings in name order, as the golden runner gives them.
TEST_F(ParallelIdentity, EveryGoldenCase) {
    const fs::path golden = test::source_dir() / "tests" / "golden";
    std::size_t cases = 0;
    for (const auto& entry : fs::directory_iterator(golden)) {
        const fs::path input = entry.path() / "input";
        if (!fs::is_directory(input)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<fs::path> files;
        for (const auto& file : fs::directory_iterator(input)) files.push_back(file.path());
        std::sort(files.begin(), files.end());
        expect_same_for_every_thread_count(files, base);
        ++cases;
    }
    EXPECT_GE(cases, 18u);
}

TEST_F(ParallelIdentity, GeneratedClosingsWithEveryKindOfTotals) {
    const fs::path python = "/usr/bin/python3";
    if (!fs::exists(python)) GTEST_SKIP() << "python3 is not installed; the closing generator needs it";
    const fs::path generated = dir / "generiert";
    const ProgramRun made =
        run_program(python.string(),
                    {(test::source_dir() / "tools" / "generate_closings.py").string(), "-n", "24", "-r", "30",
                     "--totals", "mixed", generated.string()},
                    dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(generated)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 24u);
    expect_same_for_every_thread_count(files, base);
}

}  // namespace
}  // namespace kfk::hardening
