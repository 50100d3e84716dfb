// The converter's own sets are what the validation is held to first: from
// the closing generator with each of its options, they validate without a
// single finding.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/run_parser.hpp"
#include "core/assets.hpp"
#include "core/console.hpp"
#include "support/test_support.hpp"
#include "validation/validate_set.hpp"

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
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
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
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), 3u);
        set_console_lines_enabled(false);
        const RunResult run = run_parser({.json_list = files, .csv_dir = dir / "out"});
        set_console_lines_enabled(true);
        ASSERT_TRUE(run.status) << run.message;
        const ValidationResult result = validate_set(dir / "out" / "CSVs");
        EXPECT_EQ(result.errors, 0u) << findings_of(result);
        EXPECT_EQ(result.warnings, 0u) << findings_of(result);
        EXPECT_GT(result.rows, 300u);
    }
}

}  // namespace
}  // namespace kfk::validation
