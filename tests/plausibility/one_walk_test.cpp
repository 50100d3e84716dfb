// The check of a closing done in one walk over its transactions must leave
// the closing, the log and the console exactly as the walk per recalculation
// does: on every closing the repository holds, at every log level, and on
// closings built to reach each record the walks write and each fault that
// stops a sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/one_walk.hpp"
#include "plausibility/recalculation.hpp"
#include "plausibility_fixture.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;
using test::line;
using test::transaction;

// Every log record and console line of the calling thread, in the one order
// they were made in.
class Transcript final : log::RecordSink, LineSink {
public:
    // Installing a sink hands back the one before it, which is kept for the destructor. The list
    // of entries is declared ahead of these members, so it already exists when the first record
    // can arrive.
    Transcript()
        : previous_records_(log::set_thread_record_sink(this)), previous_lines_(set_thread_line_sink(this)) {}
    // Puts the earlier sinks back before the entries are destroyed, so that no later record of the
    // thread reaches a dead object.
    ~Transcript() override {
        log::set_thread_record_sink(previous_records_);
        set_thread_line_sink(previous_lines_);
    }
    // The thread's sinks hold the address of this object, so a copy would not be registered, and
    // its destructor would reset the sinks too early.
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;
    std::vector<std::string> entries;

private:
    // Logger name and level are part of the entry, so two walks that write the same text at
    // different levels do not count as equal.
    void take_record(log::Logger& logger, const log::Record& record) override {
        entries.push_back(logger.name() + ":" + std::to_string(record.level) + ":" + std::string(record.message));
    }
    // The prefix keeps a printed line apart from a log record with the same text.
    void take_line(std::string_view text) override { entries.push_back("console:" + std::string(text)); }
    log::RecordSink* previous_records_;
    LineSink* previous_lines_;
};

// Everything one run of the check leaves behind, in a form that can be compared field by field
// with another run.
struct Outcome {
    // Stays empty in two cases: the check made no decision, or it raised an exception. The error
    // text tells them apart.
    std::optional<bool> result;
    std::string error;    // type and text of what the check raised; empty when it raised nothing
    std::string closing;  // the whole closing afterwards
    std::vector<std::string> said;
};

// Takes the closing by value because the check changes it; each run starts from the same input and
// the caller's closing stays as it was.
Outcome check(json::Value closing, TransactionWalks walks) {
    Outcome outcome;
    {
        // Lives only in this inner block, so the former sinks are back in place before the closing
        // is rendered.
        Transcript transcript;
        try {
            outcome.result = check_if_recalculation_of_business_case_and_full_amount_is_required(
                closing, closing.at("cash_statement"), walks);
        } catch (const std::exception& e) {
            // The type name differs between compilers, which does no harm here, as it is only
            // compared with one from the same program. It separates two exception types with equal
            // text.
            outcome.error = std::string(typeid(e).name()) + ": " + e.what();
        }
        // Stands behind the handler, so what was said before an exception is kept and compared
        // too.
        outcome.said = std::move(transcript.entries);
    }
    // Rendered after a fault as well, so changes made before the exception must also agree.
    outcome.closing = compact_json(closing);
    return outcome;
}

class OneWalkTest : public ::testing::Test {
protected:
    // The level belongs to the process-wide log and the comparison changes it, so later tests need
    // it set back.
    void TearDown() override { log::root().set_level(log::WARNING); }

    // Runs both walks on copies of the closing at every level and compares.
    static void expect_same_as_walk_per_recalculation(const json::Value& closing) {
        // The level decides which records are made, so agreement at one level would not prove
        // agreement at another.
        for (const int level : {log::DEBUG, log::INFO, log::WARNING}) {
            SCOPED_TRACE("level " + std::to_string(level));
            log::root().set_level(level);
            // The walk per recalculation sets the standard. Nothing here says whether its outcome
            // is right, only that the single walk must have the same one.
            const Outcome reference = check(closing, TransactionWalks::one_per_recalculation);
            const Outcome single = check(closing, TransactionWalks::single);
            EXPECT_EQ(single.result, reference.result);
            EXPECT_EQ(single.error, reference.error);
            EXPECT_EQ(single.closing, reference.closing);
            EXPECT_EQ(single.said, reference.said);
        }
    }

    // Tells whether the single walk can handle this closing: a null result means that it cannot
    // and that the check has to fall back.
    static bool walks_once(json::Value closing) { return RecalculationFromOneWalk::gather(closing) != nullptr; }
};

// The closing of a fiscal JSON file, or nothing when the file is no JSON
// document with a closing (some golden cases are broken on purpose).
std::optional<json::Value> closing_in(const fs::path& file) {
    try {
        json::Value document = parse_json(test::read_file(file));
        const json::Value* closing = document.find("cash_point_closing");
        // The check reads the cash statement with a call that throws when the key is absent, so
        // closings without one are sorted out here.
        if (!closing || !closing->is_object() || !closing->find("cash_statement")) return std::nullopt;
        // The pointer leads into the local document, so the closing is copied out before that
        // document is destroyed.
        return *closing;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Searches subfolders too. Directory iteration has no defined order, so the paths are sorted to
// give each run the same sequence.
std::vector<fs::path> json_files_below(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(OneWalkTest, EveryClosingOfTheRepositoryComesOutTheSame) {
    const fs::path root = test::source_dir();
    std::vector<fs::path> files = test::example_paths();
    for (const fs::path& folder : {root / "tests" / "data", root / "tests" / "golden"})
        for (const fs::path& file : json_files_below(folder)) files.push_back(file);

    std::size_t closings = 0, walked_once = 0;
    for (const fs::path& file : files) {
        const std::optional<json::Value> closing = closing_in(file);
        if (!closing) continue;
        // Names the file relative to the source folder in each failure, since hundreds of
        // comparisons share the same few lines.
        SCOPED_TRACE(fs::relative(file, root).string());
        expect_same_as_walk_per_recalculation(*closing);
        ++closings;
        // Adds 1 for a closing that takes the single walk and 0 for one that falls back.
        walked_once += walks_once(*closing);
    }
    // Guards against a pass without evidence, for example when a folder has moved and hardly any
    // closing is found. With exactly 50 closings, the next bound is 50 * 2 / 3 = 33 in whole
    // numbers.
    EXPECT_GE(closings, 50u);
    // Most take the single walk; the rest show that the fallback matches too.
    EXPECT_GE(walked_once, closings * 2 / 3);
    EXPECT_LT(walked_once, closings);
}

TEST_F(OneWalkTest, ExampleAndGeneratedClosingsAreWalkedOnce) {
    std::vector<fs::path> files = test::example_paths();
    for (const fs::path& file : json_files_below(test::source_dir() / "tests" / "data" / "plausibility"))
        files.push_back(file);
    // Stops the test when the number of files changes; with an empty list the loop below would
    // pass without checking anything.
    ASSERT_EQ(files.size(), 6u);
    for (const fs::path& file : files) EXPECT_TRUE(walks_once(*closing_in(file))) << file;
}

const std::string EMPTY = test::EMPTY_CASH_STATEMENT;
// Totals that are present, so the check goes straight to comparing them, whereas the empty
// statement sends it through the recalculation first. The amounts 5 and 3 do not fit the receipts,
// which makes the comparison write its warnings.
const std::string REPORTED =
    R"({"business_cases":[{"type":"Umsatz","name":"Normal","amounts_per_vat_id":[{"id":1,"incl_vat":5}]}],)"
    R"("payment":{"full_amount":5,"cash_amount":3,"cash_amounts_by_currency":[],"payment_types":[]}})";

// Each receipt reaches other records of the walks: skipped transactions and
// lines, amounts that disagree, undocumented VAT ids, sums that only agree
// after rounding; each fault stops one sum or another.
TEST_F(OneWalkTest, ClosingsBuiltForEachRecordAndFaultComeOutTheSame) {
    // Starts with a member name and not a brace, because it is spliced into the data object of the
    // receipt.
    const std::string paid_cash = R"("payment_types":[{"name":"Bar","type":"Bar","amount":0.1,"currency_code":"EUR"},)"
                                  R"({"name":"Karte","type":"Unbar","amount":0.2,"foreign_amount":0.19,"currency_code":"CHF"}])";
    // Used three times in one case below: 0.1 + 0.1 + 0.1 is 0.30000000000000004 in binary and
    // only becomes 0.3 by rounding.
    const std::string receipt = transaction(
        1, R"({"full_amount_incl_vat":0.3,"amounts_per_vat_id":[{"id":1,"incl_vat":0.1},{"id":2,"incl_vat":0.2}],"lines":[)" +
               line(1, R"([{"id":1,"incl_vat":0.1}])") + "," + line(2, R"([{"id":2,"incl_vat":0.2}])") + "]," +
               paid_cash + "}");
    // Claims 9 although its lines do not add up to that. It also has a cancelled line, lines
    // without amounts, business case or id, and payment types without name or amount.
    const std::string odd_receipt = transaction(
        2, R"({"full_amount_incl_vat":9,"amounts_per_vat_id":[{"id":9,"incl_vat":1},{"incl_vat":3}],"lines":[)" +
               line(3, R"([{"id":9,"incl_vat":1.005}])") + "," + line(4, R"([{"id":7,"incl_vat":2}])", true) + "," +
               R"({"id":5,"business_case":{"type":"Umsatz"}},{"id":6},{"business_case":{"amounts_per_vat_id":[{"incl_vat":1}]}}],)" +
               R"("payment_types":[{"name":"Bar","type":"Bar","amount":1},{"type":"Bar"},{"name":"Bar","type":"Unbar"}]})");
    // Has no TSE data in its security object, unlike the receipts before it.
    const std::string unsigned_receipt = transaction(3, R"({"full_amount_incl_vat":1,"lines":[)" +
                                                            line(7, R"([{"id":1,"incl_vat":1}])") + "]}", false);
    const std::string not_a_receipt = transaction(4, R"({"full_amount_incl_vat":0,"lines":[)" +
                                                         line(8, R"([{"id":8,"incl_vat":4}])") + "]}", true, "AVTransfer");
    // Transactions that lack their head, their type, their data or their lines, to reach the paths
    // for incomplete entries.
    const std::string skipped = R"({"data":{}},{"head":{"type":"Beleg"}},{"head":{},"data":{"lines":[]}},)"
                                R"({"head":{"type":"Beleg","number":5},"data":{"amounts_per_vat_id":[],"full_amount_incl_vat":0}})";
    // Joined without brackets, so a case can append a further transaction before it closes the
    // list.
    const std::string day = receipt + "," + odd_receipt + "," + unsigned_receipt + "," + not_a_receipt + "," + skipped;

    struct Case {
        const char* what;
        std::string transactions;
        std::string cash_statement;
        // Applies to the rows that name no definitions. Id 2 has no description on purpose of
        // coverage, and ids such as 9 are missing altogether.
        std::string vat_definitions = R"([{"id":1,"percentage":19.0,"description":"Normal"},{"id":2,"percentage":7.0}])";
        // False where a value stops a sum, such as a text amount or 1e400, which no double can
        // hold. A text rate alone keeps it true if no receipt line needs that rate.
        bool walked_once = true;
    } cases[] = {
        {"totals missing", "[" + day + "]", EMPTY},
        {"totals reported", "[" + day + "]", REPORTED},
        {"sums that agree only after rounding", "[" + receipt + "," + receipt + "," + receipt + "]", EMPTY},
        {"without transactions", "[]", EMPTY},
        {"an amount that is text", "[" + day + "," +
             transaction(6, R"({"lines":[],"payment_types":[{"name":"Bar","type":"Bar","amount":"1,00"}]})") + "]",
         EMPTY, R"([{"id":1,"percentage":19.0}])", false},
        {"a rate that is text, no sum stopped", "[" + not_a_receipt + "]", EMPTY, R"([{"id":1,"percentage":"19"}])"},
        {"a reported amount that is text, no sum stopped",
         "[" + transaction(7, R"({"amounts_per_vat_id":[{"id":1,"incl_vat":"1"}],"lines":[)" +
                                  line(9, R"([{"id":3,"incl_vat":1}])") + "]}") + "]",
         REPORTED},
        {"an amount beyond a double", "[" + receipt + "," +
             transaction(8, R"({"full_amount_incl_vat":1,"lines":[)" + line(10, R"([{"id":1,"incl_vat":1e400}])") + "]}") + "]",
         EMPTY, R"([{"id":1,"percentage":19.0}])", false},
        {"reported VAT amounts that are no list", "[" + receipt + "," +
             transaction(9, R"({"full_amount_incl_vat":1,"amounts_per_vat_id":{"id":1},"lines":[]})") + "]",
         REPORTED, R"([{"id":1,"percentage":19.0}])", false},
        {"no VAT definitions", "[" + day + "]", EMPTY, "null", false},
        {"no payment in the cash statement", "[" + day + "]", R"({"business_cases":[],"payment":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json::Value closing = test::closing(c.transactions, c.cash_statement, c.vat_definitions);
        expect_same_as_walk_per_recalculation(closing);
        // For an empty list only the outcomes are compared. The row keeps the default expectation
        // of a single walk, which is not tested for it.
        if (c.transactions != "[]") {
            EXPECT_EQ(walks_once(closing), c.walked_once);
        }
    }
}

}  // namespace
}  // namespace kfk
