// The converter's own sets are what the validation is held to first: from
// the closing generator with each of its options, they validate without a
// single finding.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "conversion/run_parser.hpp"
#include "core/assets.hpp"
#include "core/console.hpp"
#include "support/test_support.hpp"
#include "validation/validate_set.hpp"

// Holds the converter to its own validator in two ways, both ending in validate_set() and a look
// at its error and warning counts. The first test runs the whole chain in a temporary folder: a
// child process writes closings, run_parser() converts them, and the resulting CSVs folder is
// validated. The second converts nothing: it assembles sets from the expected tables under
// tests/golden and holds each outcome against a list of names.
extern char** environ;

namespace kfk::validation {
namespace {

namespace fs = std::filesystem;

// Runs the closing generator; its exit status.
int generate_closings(const fs::path& folder, std::vector<std::string> options) {
    std::vector<std::string> args = {"python3", (test::source_dir() / "tools" / "generate_closings.py").string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder.string());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete before this loop: a
    // later push_back could move the strings and leave argv dangling. The null pointer after them
    // marks the end of the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn() returns an error number instead of setting errno; anything but 0 means that no
    // child was started, so there is nothing to wait for.
    if (posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status. It gives -1 too, a value outside the 0 to 255
    // of real statuses, so the caller's comparison with 0 fails.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string findings_of(const ValidationResult& result) {
    std::string text;
    for (const RuleTally& tally : result.rules)
        for (const Finding& f : tally.first) text += describe_finding(f) + "\n";
    return text;
}

TEST(OwnOutput, EveryGeneratorOptionGivesASetWithoutFindings) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed; the closing generator needs it";
    set_application_dir(test::source_dir());
    const std::vector<std::vector<std::string>> variants = {
        {"--totals", "recalculated"}, {"--totals", "register"}, {"--totals", "none"}, {"--totals", "mixed"},
        {"--sign-tse"},               {"--info-lines"},         {"--info-lines", "--totals", "mixed", "--sign-tse"},
    };
    for (const std::vector<std::string>& variant : variants) {
        std::string name;
        for (const std::string& option : variant) name += option + " ";
        SCOPED_TRACE(name);
        test::TempDir dir;
        std::vector<std::string> options = {"-n", "3", "-r", "40", "--seed", "7"};
        options.insert(options.end(), variant.begin(), variant.end());
        ASSERT_EQ(generate_closings(dir / "closings", options), 0);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir / "closings")) files.push_back(entry.path());
        // directory_iterator promises no order; sorted, the converter gets the same list on each
        // run.
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), 3u);
        set_console_lines_enabled(false);
        const RunResult run = run_parser({.json_list = files, .csv_dir = dir / "out"});
        // Switched back on before the assertion: ASSERT_TRUE leaves the test when it fails, and
        // later tests would run with the lines still off.
        set_console_lines_enabled(true);
        ASSERT_TRUE(run.status) << run.message;
        const ValidationResult result = validate_set(dir / "out" / "CSVs");
        EXPECT_EQ(result.errors, 0u) << findings_of(result);
        EXPECT_EQ(result.warnings, 0u) << findings_of(result);
        // A set without rows could pass the two checks above; this one shows that tables were
        // read.
        EXPECT_GT(result.rows, 300u);
    }
}

// The sets the golden cases pin validate clean, but for those whose closings
// are faulty on purpose: each of them is listed here with why its set cannot
// be clean, and a case that becomes clean or a new one with findings fails.
TEST(OwnOutput, GoldenSetsHaveFindingsOnlyWhereTheirClosingsAreFaultyOnPurpose) {
    const std::map<std::string, std::string> faulty = {
        {"conversion-receipts", "receipts of the conversion suite's fixture whose rows name other receipts and terminals"},
        {"json-deep-nesting", "its receipt's only line has no id and is skipped: a receipt without positions"},
        {"json-long-text", "a company name longer than MaxLength"},
        {"shape-empty-lists", "every list of the closing empty: no vat rows, no payments for its figures"},
        {"shape-wrong-kind-head", "creation dates that are no ISO 8601 timestamps"},
        {"shape-wrong-kind-receipt", "receipts abandoned or members skipped: receipts without rows, sums that differ"},
        {"shape-wrong-kind-register", "terminal lists of the wrong kind: receipts name terminals slaves.csv lacks"},
        {"shape-wrong-kind-tse", "TSE lists of the wrong kind: receipts name TSEs tse.csv lacks"},
        {"values-guarded-entries", "a register without id, entries skipped: empty keys, rows and sums missing"},
        {"values-non-finite", "amounts beyond a double, left empty: rows and sums missing"},
    };
    test::TempDir dir;
    std::size_t sets = 0;
    for (const auto& entry : fs::directory_iterator(test::source_dir() / "tests" / "golden")) {
        const fs::path expected = entry.path() / "expected";
        if (!fs::exists(expected / "index.xml")) continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const fs::path set = dir / name / "CSVs";
        fs::create_directories(set);
        for (const auto& file : fs::directory_iterator(expected))
            if (file.path().extension() == ".csv" || file.path().filename() == "index.xml")
                fs::copy_file(file.path(), set / file.path().filename());
        // The loop above passes over .dtd files, so this target cannot exist yet; copy_file()
        // would throw if it did.
        fs::copy_file(test::source_dir() / "assets" / "legal" / "gdpdu-01-09-2004.dtd", set / "gdpdu-01-09-2004.dtd");
        const ValidationResult result = validate_set(set, 1);
        const auto why = faulty.find(name);
        if (why == faulty.end())
            EXPECT_EQ(result.errors + result.warnings, 0u) << findings_of(result);
        else
            EXPECT_GT(result.errors + result.warnings, 0u) << "listed as faulty on purpose: " << why->second;
        ++sets;
    }
    // Keeps the test from passing on a missing or emptied golden folder. With 10 names listed, at
    // least 11 sets must have been validated, so one or more of them had to be clean.
    EXPECT_GT(sets, faulty.size());
}

}  // namespace
}  // namespace kfk::validation
