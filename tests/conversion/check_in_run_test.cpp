// A run that checks its files itself, reading each once for the check and the
// conversion, leaves exactly what the check followed by the run leaves: the
// console lines, the log records on the error stream, the files and folders
// (the log's clock and the unfinished folder's stamp masked), the outcome.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/readability_check.hpp"
#include "conversion/run_parser.hpp"
#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "core/json_value.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "support/run_masking.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

struct Trace {
    std::string out, err;
    bool base_exists = false;
    std::map<std::string, std::string> files;
    bool readable = false;
    std::string result;  // the run's status and message, or what it threw

    bool operator==(const Trace&) const = default;
};

void snapshot_files(const fs::path& base, Trace& trace) {
    trace.base_exists = fs::exists(base);
    if (!trace.base_exists) return;
    if (!fs::is_directory(base)) {
        trace.files["."] = test::read_file(base);
        return;
    }
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        const std::string name = test::masked_run_clock(fs::relative(entry.path(), base).string());
        trace.files[name] = entry.is_regular_file() ? test::masked_run_clock(test::read_file(entry.path())) : "<Ordner>";
    }
}

// Runs `run` with the console and the error stream captured, as the
// command line has them, and the set left at `base` taken in.
template <class Run>
Trace traced(const fs::path& base, Run run) {
    Trace trace;
    auto console = std::make_shared<log::ConsoleOutput>();
    log::root().add_output(console);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        const RunResult result = run(trace.readable);
        trace.result = (result.status ? "ok: " : "failed: ") + result.message;
    } catch (const std::exception& e) {
        trace.result = std::string("thrown: ") + e.what();
    }
    std::fflush(stdout);
    trace.out = test::masked_run_clock(testing::internal::GetCapturedStdout());
    trace.err = test::masked_run_clock(testing::internal::GetCapturedStderr());
    log::root().remove_output(console);
    log::root().remove_file_outputs();
    log::root().set_level(log::WARNING);
    snapshot_files(base, trace);
    return trace;
}

void say_outcome(const ReadabilityResult& checked) {
    say(std::string(checked.status ? "lesbar: " : "nicht lesbar: ") + checked.message);
    for (const std::string& error : checked.errors) say("\t" + error);
}

// The check on its own, its outcome said, then the run.
Trace check_then_run(const RunParserArgs& args) {
    return traced(args.csv_dir, [&](bool& readable) {
        const ReadabilityResult checked = check_json_files(args.json_list, args.jobs);
        say_outcome(checked);
        readable = checked.status;
        if (!checked.status) return RunResult{false, checked.message, {}};
        return run_parser(args);
    });
}

// The run that checks inside.
Trace run_with_check(RunParserArgs args, std::size_t held_limit, bool& read_once) {
    ReadabilityInRun readability;
    readability.on_checked = say_outcome;
    readability.held_output_limit = held_limit;
    args.readability = &readability;
    Trace trace = traced(args.csv_dir, [&](bool&) { return run_parser(args); });
    trace.readable = readability.passed;
    read_once = readability.read_once;
    return trace;
}

std::string closing_text(std::string_view example) {
    return test::read_file(test::source_dir() / "examples" / example);
}

// The example closing with its register's id taken out: it takes the
// terminal of the closing before it, which -j 2 converts on another thread.
std::string closing_without_register_id(std::string_view example) {
    json::Value document = parse_json(closing_text(example));
    json::Value& closing = document.at("cash_point_closing");
    closing.at("head").at("company").at("location").at("cash_register").as_object().erase("id");
    return compact_json(document);
}

struct Case {
    std::string name;
    /// File name and content; a name without content is a missing file.
    std::vector<std::pair<std::string, std::string>> inputs;
    /// Whether the one reading is expected to write the set.
    bool read_once = true;
    int verbose = 0;
    std::size_t held_limit = std::size_t{16} << 20;
    bool output_blocked = false;
};

std::vector<Case> cases() {
    const std::string z41 = closing_text("json_Z0041_2024-03-11.json");
    const std::string z42 = closing_text("json_Z0042_2024-03-12.json");
    const std::string z43 = closing_text("json_Z0043_2024-03-13.json");
    return {
        {"clean closings", {{"a.json", z41}, {"b.json", z42}, {"c.json", z43}}},
        {"terminal from the closing before",
         {{"a.json", z41}, {"b.json", closing_without_register_id("json_Z0042_2024-03-12.json")}, {"c.json", z43}}},
        {"invalid JSON in the middle",
         {{"a.json", z41}, {"b.json", "{\"cash_point_closing\": "}, {"c.json", z43}},
         false},
        {"missing file before invalid JSON", {{"a.json", z41}, {"gone.json", {}}, {"b.json", "[1,"}}, false},
        {"missing and unreadable files", {{"gone.json", {}}, {"a.json", z41}, {"latin1.json", "{\"a\":\"M\xFC\"}"}}, false},
        {"closing that ends the run", {{"a.json", z41}, {"b.json", R"({"something_else":{}})"}, {"c.json", z43}}, false},
        {"too much to hold back", {{"a.json", z41}, {"b.json", z42}}, false, 0, 0},
        {"verbose run", {{"a.json", z41}, {"b.json", z42}}, false, 4},
        {"output folder blocked by a file", {{"a.json", z41}}, false, 0, std::size_t{16} << 20, true},
    };
}

TEST(CheckInRun, LeavesWhatTheCheckFollowedByTheRunLeaves) {
    for (const Case& c : cases()) {
        for (const int jobs : {1, 2}) {
            SCOPED_TRACE(c.name + ", -j " + std::to_string(jobs));
            test::TempDir dir;
            RunParserArgs args{.json_list = {}, .csv_dir = dir / "neu; Ausgabe" / "Satz ä", .verbose = c.verbose, .jobs = jobs};
            for (const auto& [name, content] : c.inputs) {
                if (!content.empty()) test::write_file(dir / "in" / name, content);
                args.json_list.push_back(dir / "in" / name);
            }
            if (c.output_blocked) test::write_file(args.csv_dir, "a file where the output folder should be");
            const Trace before = check_then_run(args);
            if (!c.output_blocked) fs::remove_all(dir / "neu; Ausgabe");
            bool read_once = false;
            const Trace now = run_with_check(args, c.held_limit, read_once);
            EXPECT_EQ(read_once, c.read_once);
            EXPECT_EQ(now.result, before.result);
            EXPECT_EQ(now.readable, before.readable);
            EXPECT_EQ(now.out, before.out);
            EXPECT_EQ(now.err, before.err);
            EXPECT_EQ(now.base_exists, before.base_exists);
            EXPECT_EQ(now.files, before.files);
        }
    }
}

}  // namespace
}  // namespace kfk
