// The numbering as an auditor reads it: series per register in the order of
// the closings' creation, where a fall at a closing starts a new series and
// only numbers that no receipt has are missing. Small series by hand, then
// generated corpora with and without gaps, down to Bericht.json.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/json_reader.hpp"
#include "report/json_report.hpp"
#include "report/numbering.hpp"
#include "report/write_report.hpp"
#include "report_fixture.hpp"

// POSIX leaves it to the program to declare environ. generate() hands it to posix_spawn, so that
// the Python child runs with the environment of the test.
extern char** environ;

namespace kfk::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using Numbers = std::vector<std::vector<std::int64_t>>;

// Holds the part of a NumberGap that the tables below spell out. The defaulted comparison lets
// EXPECT_EQ compare whole lists at once. The dates are left out here and are checked on their own
// in the corpus test with gaps.
struct Gap {
    std::int64_t from, to;
    std::string z_nr;
    bool operator==(const Gap&) const = default;
};
struct Repeat {
    std::int64_t number;
    std::size_t times;
    // Set when the number came after a higher one within the same closing: 1, 2, 5, 3, 4 gives
    // number 3, once, after 5. A plain repeat such as 1, 2, 2, 3 leaves it empty.
    std::optional<std::int64_t> fall_from;
    bool operator==(const Repeat&) const = default;
};
struct Start {
    std::int64_t number;
    std::string z_nr;
    bool operator==(const Start&) const = default;
};

// GoogleTest finds these operators by argument-dependent lookup and prints a failed comparison as
// "4..5 @Z2". Without them it would fall back to dumping the raw bytes of the structs.
std::ostream& operator<<(std::ostream& out, const Gap& g) { return out << g.from << ".." << g.to << " @Z" << g.z_nr; }
std::ostream& operator<<(std::ostream& out, const Repeat& r) {
    return out << r.number << " x" << r.times << (r.fall_from ? " after " + std::to_string(*r.fall_from) : "");
}
std::ostream& operator<<(std::ostream& out, const Start& s) { return out << s.number << " @Z" << s.z_nr; }

// This and the two functions after it keep the order of the check's own list, so a comparison with
// an expected list fails on a wrong order as well as on a wrong entry.
std::vector<Gap> gaps_of(const SequenceCheck& s) {
    std::vector<Gap> out;
    for (const NumberGap& g : s.gaps) out.push_back({g.from, g.to, g.z_nr});
    return out;
}
std::vector<Repeat> repeats_of(const SequenceCheck& s) {
    std::vector<Repeat> out;
    for (const RepeatedNumber& r : s.repeats) out.push_back({r.number, r.times, r.fall_from});
    return out;
}
std::vector<Start> restarts_of(const SequenceCheck& s) {
    std::vector<Start> out;
    for (const Restart& r : s.restarts) out.push_back({r.number, r.z_nr});
    return out;
}

// Closing i (from 0) is number i + 1 on day 2024-05-(i + 1).
std::vector<NumberedClosing> numbered(const Numbers& numbers) {
    // Each entry keeps a pointer to an element of `numbers` and no copy of it. The caller's lists
    // must therefore outlive the result and must not be resized while it is in use.
    std::vector<NumberedClosing> closings;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        closings.push_back({std::to_string(i + 1), "2024-05-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1),
                            &numbers[i]});
    return closings;
}

TEST(ReceiptSeries, FallsAtAClosingStartANewSeriesAndOnlyAbsentNumbersAreMissing) {
    struct Case {
        const char* what;
        Numbers numbers;
        std::vector<Gap> gaps;
        std::vector<Repeat> repeats;
        std::vector<Start> restarts;
    };
    // A fall counts differently by its place. Between closings, {1, 2, 3} then {1, 3} starts a new
    // series at Z 2, and 2 is missing there although the first series has it. Inside a closing, 1,
    // 2, 5, 3, 4 stays one series: 3 and 4 turn up after the jump to 5, so nothing is missing and
    // only the fall to 3 is listed. An equal number at a closing's start, as in {1, 2, 3} then {3,
    // 4}, is a repeat and no new series.
    const Case cases[] = {
        {"running on", {{1, 2, 3}, {4, 5}}, {}, {}, {}},
        {"a jump between closings", {{1, 2, 3}, {6, 7}}, {{4, 5, "2"}}, {}, {}},
        {"every closing from 1", {{1, 2, 3}, {1, 2}, {1}}, {}, {}, {{1, "2"}, {1, "3"}}},
        {"a new series with a gap", {{1, 2, 3}, {1, 3}}, {{2, 2, "2"}}, {}, {{1, "2"}}},
        {"a repeat inside a closing", {{1, 2, 2, 3}}, {}, {{2, 2, {}}}, {}},
        {"a repeat across closings", {{1, 2, 3}, {3, 4}}, {}, {{3, 2, {}}}, {}},
        {"a fall inside a closing to a new number", {{1, 2, 5, 3, 4}}, {}, {{3, 1, 5}}, {}},
        {"a fall inside a closing to a given number", {{1, 2, 3, 2}}, {}, {{2, 2, 3}}, {}},
        {"a closing without receipts", {{1, 2}, {}, {3}}, {}, {}, {}},
        {"numbers far apart", {{1, 9'000'000'000'000'000'000}}, {{2, 8'999'999'999'999'999'999, "1"}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SequenceCheck s = check_receipt_series("n", "K1", numbered(c.numbers));
        EXPECT_EQ(gaps_of(s), c.gaps);
        EXPECT_EQ(repeats_of(s), c.repeats);
        EXPECT_EQ(restarts_of(s), c.restarts);
        // The total must agree with the listed gaps. The last case has one gap of
        // 8,999,999,999,999,999,998 numbers, which a check that walked through the missing numbers
        // one by one would not finish in any useful time.
        std::uint64_t missing = 0;
        for (const NumberGap& g : s.gaps) missing += g.size();
        EXPECT_EQ(s.missing, missing);
    }
}

// Here each closing carries a single number, its own. An equal number in a row is a repeat, so 3,
// 5, 5 lists 5 twice beside the gap at 4. A lower number starts a new series even if it was given
// before, so 5, 6, 5 is a restart at 5 and no repeat.
TEST(ClosingSeries, JumpsFallsAndRepeatsInTheOrderOfTime) {
    struct Case {
        std::vector<std::int64_t> z;
        std::vector<Gap> gaps;
        std::vector<Repeat> repeats;
        std::vector<Start> restarts;
    };
    // The closing numbers stand in the closings' own texts here.
    const Case cases[] = {
        {{1, 2, 4, 5}, {{3, 3, "4"}}, {}, {}},
        {{7, 8, 9, 1, 2, 3}, {}, {}, {{1, "1"}}},
        {{3, 5, 5}, {{4, 4, "5"}}, {{5, 2, {}}}, {}},
        {{5, 5, 5, 6}, {}, {{5, 3, {}}}, {}},
        {{5, 6, 5}, {}, {}, {{5, "5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.z));
        Numbers numbers;
        std::vector<NumberedClosing> closings;
        // All numbers go in before the next loop takes addresses: a later push_back could move the
        // elements and leave the closings pointing at freed memory.
        for (const std::int64_t z : c.z) numbers.push_back({z});
        for (std::size_t i = 0; i < numbers.size(); ++i)
            closings.push_back({std::to_string(c.z[i]), "2024-06-01", &numbers[i]});
        const SequenceCheck s = check_closing_series("z", "K1", closings);
        EXPECT_EQ(gaps_of(s), c.gaps);
        EXPECT_EQ(repeats_of(s), c.repeats);
        EXPECT_EQ(restarts_of(s), c.restarts);
    }
}

// Builds the facts of one closing by hand, with the receipt numbers and receipt ids alike, so that
// both series must give the same result.
ClosingFacts closing(std::string reg, std::string z, std::int64_t created, std::vector<std::int64_t> numbers) {
    ClosingFacts c;
    c.register_id = std::move(reg);
    c.z_nr = std::move(z);
    c.creation_utc_ns = created;
    c.business_date = "2024-05-01";
    // This has to be a copy, since the next line moves the same vector away.
    c.bon_numbers.whole = numbers;
    c.bon_ids.whole = std::move(numbers);
    return c;
}

// Files given out of order and two registers mixed: each register read by
// the time its closings were made shows no fault at all.
TEST(Numbering, PerRegisterInTheOrderOfCreation) {
    // By creation time K1 reads 1 to 3, 4 to 5, 6 and K2 reads 1 to 2, 3. In the order given, K1
    // would start with Z 2 and then fall to Z 1, which would show up as a restart.
    const Numbering n = check_numbering({closing("K1", "2", 20, {4, 5}), closing("K2", "1", 15, {1, 2}),
                                         closing("K1", "1", 10, {1, 2, 3}), closing("K2", "2", 25, {3}),
                                         closing("K1", "3", 30, {6})});
    ASSERT_EQ(n.closing_numbers.size(), 2u);
    for (const auto* list : {&n.closing_numbers, &n.receipt_numbers, &n.receipt_ids}) {
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ((*list)[0].register_id, "K1");
        EXPECT_EQ((*list)[1].register_id, "K2");
        for (const SequenceCheck& s : *list) {
            EXPECT_TRUE(s.clean()) << s.name;
            EXPECT_TRUE(s.restarts.empty()) << s.name;
        }
    }
    EXPECT_EQ(n.receipt_numbers[0].count, 6u);
    EXPECT_EQ(n.receipt_numbers[0].highest, 6);
}

// --- generated corpora -----------------------------------------------------------

// Runs the closing generator; false when python3 is not there.
bool generate(const fs::path& folder, const std::vector<std::string>& options) {
    const fs::path python = "/usr/bin/python3";
    // A missing interpreter is reported to the caller, which skips the test. A generator that
    // starts and then fails throws instead, so that a broken script is not mistaken for a missing
    // Python.
    if (!fs::exists(python)) return false;
    std::vector<std::string> args{python.string(), (test::source_dir() / "tools" / "generate_closings.py").string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder.string());
    // The pointers lead into the strings of `args`, so they are taken only once that list is
    // complete. The closing null pointer marks the end of the arguments for posix_spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, with 0 for success.
    if (spawned != 0) throw std::runtime_error("python3 startet nicht");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("generate_closings.py failed");
    return true;
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // A directory iterator promises no order, so sorting gives the conversion the same input order
    // on every run.
    std::sort(files.begin(), files.end());
    return files;
}

struct Corpus {
    ReportData data;
    json::Value json;
};

Corpus convert_corpus(const TempDir& dir, const std::vector<std::string>& options) {
    const fs::path in = dir.path() / "in";
    // The empty corpus has no closings, and the tests take that as the sign to skip.
    if (!generate(in, options)) return {};
    const std::vector<fs::path> files = files_in(in);
    const fs::path set = dir.path() / "out" / "CSVs";
    // The conversion runs while the inputs are put together, so the set exists before the report
    // data is collected from it. The report is then read from the folder above CSVs.
    ReportInputs inputs{set, files, test::convert_with_facts(files, dir.path() / "out"), std::nullopt, std::nullopt, 1};
    Corpus corpus;
    corpus.data = collect_report_data(inputs);
    write_report(inputs);
    corpus.json = parse_json(test::read_file(dir.path() / "out" / REPORT_JSON_FILE));
    return corpus;
}

// The result refers into `report`, so the parsed document must stay alive while it is used.
const json::Array& series_in(const json::Value& report, std::string_view kind) {
    return report.at("numbering").at(kind).as_array();
}

TEST(NumberingOfGeneratedCorpora, WithoutGapsNoneIsShown) {
    TempDir dir;
    const Corpus corpus = convert_corpus(dir, {"-n", "6", "-r", "15"});
    if (corpus.data.closings == 0) GTEST_SKIP() << "python3 is not installed; the closing generator needs it";
    for (const auto* list : {&corpus.data.closing_numbers, &corpus.data.receipt_numbers, &corpus.data.receipt_ids}) {
        ASSERT_EQ(list->size(), 1u);
        const SequenceCheck& s = list->front();
        EXPECT_TRUE(s.counted()) << s.name;
        EXPECT_TRUE(s.clean()) << s.name;
        EXPECT_TRUE(s.restarts.empty()) << s.name;
    }
    // 6 closings of 15 receipts each.
    EXPECT_EQ(corpus.data.receipt_numbers[0].count, 90u);  // orders, transfers and all other types included
    for (const char* kind : {"closing_numbers", "receipt_numbers", "receipt_ids"}) {
        ASSERT_EQ(series_in(corpus.json, kind).size(), 1u) << kind;
        const json::Value& s = series_in(corpus.json, kind)[0];
        EXPECT_TRUE(s.at("gaps").as_array().empty()) << kind;
        EXPECT_TRUE(s.at("repeats").as_array().empty()) << kind;
        EXPECT_TRUE(s.at("restarts").as_array().empty()) << kind;
    }
}

// Closings of 15 receipts: the first holds ids 1 to 15, the second 16 to 30,
// and so on. Receipts 5, 6 and 20 are lost, the 4th closing (ids 46 to 60)
// is not there, and at the 6th the register starts anew: Z 1 with ids 1 to
// 15, then Z 2 with 16 to 30 (5, 6 and 20 lost again).
TEST(NumberingOfGeneratedCorpora, WithGapsExactlyThoseAreShown) {
    TempDir dir;
    const Corpus corpus = convert_corpus(
        dir, {"-n", "7", "-r", "15", "--drop-receipts", "5,6,20", "--drop-closings", "4", "--reset-at", "6"});
    if (corpus.data.closings == 0) GTEST_SKIP() << "python3 is not installed; the closing generator needs it";
    // Seven closings are generated and the fourth is dropped.
    ASSERT_EQ(corpus.data.closings, 6u);

    const SequenceCheck& z = corpus.data.closing_numbers.at(0);
    EXPECT_EQ(gaps_of(z), (std::vector<Gap>{{4, 4, "5"}}));
    // A gap carries two dates: from_date is the day of the last closing before it, here Z 3, and
    // date is the day of the closing where it shows, here Z 5. The missing Z 4 would lie on the
    // day between.
    EXPECT_EQ(z.gaps[0].from_date, "2024-01-04");
    EXPECT_EQ(z.gaps[0].date, "2024-01-06");
    EXPECT_TRUE(z.repeats.empty());
    EXPECT_EQ(restarts_of(z), (std::vector<Start>{{1, "1"}}));
    EXPECT_EQ(z.restarts[0].date, "2024-01-07");

    // Each gap names the closing where the numbering goes on, so 46 to 60 stand at Z 5, as their
    // own closing has no file. The last two entries repeat the first two because the new series
    // loses the same receipts. Together they are 2 + 1 + 15 + 2 + 1 = 21 missing numbers.
    const std::vector<Gap> receipt_gaps{{5, 6, "1"}, {20, 20, "2"}, {46, 60, "5"}, {5, 6, "1"}, {20, 20, "2"}};
    for (const auto* list : {&corpus.data.receipt_numbers, &corpus.data.receipt_ids}) {
        const SequenceCheck& s = list->at(0);
        SCOPED_TRACE(s.name);
        EXPECT_EQ(gaps_of(s), receipt_gaps);
        EXPECT_EQ(s.missing, 21u);
        EXPECT_TRUE(s.repeats.empty());
        EXPECT_EQ(restarts_of(s), (std::vector<Start>{{1, "1"}}));
    }

    // Bericht.json holds the same, numbers as numbers, dates as the closings' business days.
    ASSERT_EQ(series_in(corpus.json, "closing_numbers").size(), 1u);
    const json::Value& zj = series_in(corpus.json, "closing_numbers")[0];
    EXPECT_EQ(zj.at("register").as_string(), corpus.data.closing_numbers[0].register_id);
    const json::Value& gap = zj.at("gaps").as_array()[0];
    EXPECT_EQ(gap.at("from").as_int(), 4);
    EXPECT_EQ(gap.at("to").as_int(), 4);
    // The facts hold the closing number as text, "5", while the JSON must give it as a number.
    EXPECT_EQ(gap.at("z_nr").as_int(), 5);
    EXPECT_EQ(gap.at("date").as_string(), "2024-01-06");
    EXPECT_EQ(zj.at("restarts").as_array()[0].at("date").as_string(), "2024-01-07");
    const json::Array& gaps = series_in(corpus.json, "receipt_numbers")[0].at("gaps").as_array();
    // Stops the test here if the count is wrong, since the next lines index into the list.
    ASSERT_EQ(gaps.size(), 5u);
    EXPECT_EQ(gaps[2].at("from").as_int(), 46);
    EXPECT_EQ(gaps[2].at("to").as_int(), 60);
    EXPECT_EQ(gaps[2].at("z_nr").as_int(), 5);
}

}  // namespace
}  // namespace kfk::report
