/*
 * Runs the whole plausibility step on a closing: it decides from the reported totals whether to
 * recalculate them, does so if needed, then compares the totals and completes the VAT definitions.
 * What happened shows in four places: the returned value, the text on standard output, the
 * captured log and the closing, which is changed in place. The value is true after a
 * recalculation, false without one and empty when there are no transactions. Faulty numbers only
 * skip the recalculation, while a missing total in the cash statement ends the step with an
 * exception.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/render.hpp"
#include "plausibility/recalculation.hpp"
#include "plausibility_fixture.hpp"

namespace kfk {

using namespace sums;  // the building blocks of the recalculation
namespace {

using test::line;
using test::transaction;

// Extends the shared log fixture with the two other outputs of the step, its return value and its
// printed text.
class RecalculationEntryTest : public test::PlausibilityTest {
protected:
    // Runs the step on the closing's own cash statement; returns what it printed.
    std::string run_step(json::Value& c) {
        // Redirects standard output until the captured text is fetched. The step has to return
        // normally in between, so the test that expects exceptions calls it directly.
        testing::internal::CaptureStdout();
        result = check_if_recalculation_of_business_case_and_full_amount_is_required(c, c.at("cash_statement"));
        return testing::internal::GetCapturedStdout();
    }
    // Checks for a subsequence: other records may lie between the expected ones, but the order
    // must hold. An empty expectation is met by any log.
    bool logged_in_order(const std::vector<std::string>& expected) const {
        auto it = captured->records.begin();
        for (const std::string& message : expected) {
            // Continues from the last match instead of the beginning, which is what turns a search
            // for messages into a check of their order.
            it = std::find_if(it, captured->records.end(), [&](const auto& r) { return r.second == message; });
            if (it == captured->records.end()) return false;
            // Moves past the match, so a message that is expected twice needs two records and
            // cannot be satisfied by the same one again.
            ++it;
        }
        return true;
    }
    // Holds the value of the latest run and is overwritten by the next. It is empty before the
    // first run too, so it says something only after the step was run.
    std::optional<bool> result;
};

// Printed on standard output and not logged, which is why the tests look for it in the captured
// text.
const std::string NO_RECALCULATION = "INFO: No recalculation of business cases, full and cash amounts required.";

// Receipts of 0.10 and 0.20 in cash; the second also uses the undefined VAT id 9 on two lines.
const std::string RECEIPTS = "[" +
    transaction(1, R"({"full_amount_incl_vat":0.1,"amounts_per_vat_id":[{"id":1,"incl_vat":0.1}],"lines":[)" +
                       line(1, R"([{"id":1,"incl_vat":0.1}])") +
                       R"(],"payment_types":[{"name":"Bar","type":"Bar","amount":0.1,"currency_code":"EUR"}]})") + "," +
    transaction(2, R"({"full_amount_incl_vat":2.2,"amounts_per_vat_id":[{"id":1,"incl_vat":0.2},{"id":9,"incl_vat":2}],
                     "lines":[)" + line(2, R"([{"id":1,"incl_vat":0.2}])") + "," + line(3, R"([{"id":9,"incl_vat":1.5}])") +
                       "," + line(4, R"([{"id":9,"incl_vat":0.5}])") +
                       R"(],"payment_types":[{"name":"Karte","type":"Unbar","amount":2},{"name":"Bar","type":"Bar","amount":0.2}]})") +
    "]";

// With business cases, full amount and cash amount all missing, the step recalculates first and
// then sends its own results through the comparison.
TEST_F(RecalculationEntryTest, MissingTotalsAreRecalculatedThenComparedAndCompleted) {
    json::Value c = test::closing(RECEIPTS, test::EMPTY_CASH_STATEMENT);
    const std::string out = run_step(c);
    EXPECT_EQ(result, std::optional<bool>(true));
    EXPECT_EQ(out.find(NO_RECALCULATION), std::string::npos);

    // Full and cash amount were stored unrounded (0.1 + 0.2 and 0.1 + 2.2), then
    // the comparison rounded them to cents and replaced them.
    const std::vector<std::string> expected_warnings = {
        "WARNING: Mismatch of recalculated full amount and reported full amount. Recalculated: 2.3, Reported: 2.3000000000000003",
        "WARNING: Will replace reported full amount with recalculated full amount to avoid mismatch.",
        "WARNING: Mismatch of recalculated cash amount and reported cash amount. Recalculated: 0.3, Reported: 0.30000000000000004",
        "WARNING: Will replace reported cash amount with recalculated cash amount to avoid mismatch.",
        "WARNING: Undocumented VAT ID found in transaction. Line Item ID: 3, Undocumented VAT ID: 9. Adding it to the VAT definitions with 0% rate."};
    // The complete list of warnings: the business cases and payment types from the recalculation
    // agree with the comparison at once, and only the two unrounded sums are replaced.
    EXPECT_EQ(at_level(log::WARNING), expected_warnings);

    // Id 9 has no definition while the totals are calculated, so its 1.5 + 0.5 = 2.0 carries no
    // VAT and is named after the id. Id 1 gives 0.3 / 1.19 = 0.252, so 0.25 net and 0.05 VAT. The
    // payment type Bar keeps EUR from the first receipt although the second names no currency.
    EXPECT_EQ(compact_json(c.at("cash_statement")),
              R"({"business_cases":[)"
              R"({"type":"Umsatz","name":"Normal","amounts_per_vat_id":[{"id":1,"incl_vat":0.3,"excl_vat":0.25,"vat":0.05}]},)"
              R"({"type":"Umsatz","name":"VAT 9","amounts_per_vat_id":[{"id":9,"incl_vat":2.0,"excl_vat":2.0,"vat":0.0}]}],)"
              R"("payment":{"full_amount":2.3,"cash_amount":0.3,"cash_amounts_by_currency":[)"
              R"({"currency_code":"EUR","amount":0.3,"custom_fields":{"custom_tr_payment":"Bar"}}],"payment_types":[)"
              R"({"name":"Bar","type":"Bar","amount":0.3,"foreign_currency_code":"EUR","foreign_currency_amount":0.0},)"
              R"({"name":"Karte","type":"Unbar","amount":2.0,"foreign_currency_code":"","foreign_currency_amount":0.0}]}})");
    const json::Array& definitions = c.at_path({"head", "company", "location", "cash_register", "vat_definitions"}).as_array();
    // Two given definitions plus one for id 9, which occurs on two lines but is added once. The
    // assertion ends the test before the third element is read from a shorter list.
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_EQ(compact_json(definitions[2]), R"({"id":9,"percentage":0.0,"description":"MwSt unbekannt. Vom Kunden zu definieren."})");

    // The full amount and the cash amount are expected twice. The recalculation logs cash before
    // full amount, and the comparison that follows calculates both again in the opposite order.
    EXPECT_TRUE(logged_in_order({
        "INFO: No business cases found, will try to recalculate them based on the transactions.",
        "INFO: Full amount is 0.00, will try to recalculate it based on the transactions.",
        "INFO: Cash amount is 0.00, will try to recalculate it based on the transactions.",
        "INFO: Found transactions",
        "INFO: Recalculating business cases, full and cash amounts.",
        "INFO: Recalculated cash amount for business day: 0.30000000000000004",
        "INFO: Complete recalculated full amount for business day: 2.3000000000000003",
        "INFO: Recalculated payment types:",
        compact_json(c.at_path({"cash_statement", "payment", "payment_types"})),
        "INFO: Complete recalculated full amount for business day: 2.3000000000000003",
        "INFO: Recalculated cash amount for business day: 0.30000000000000004",
    }));
}

// Only the full amount is missing here. One total that is present is enough to rule out the
// recalculation, but the comparison still puts the missing one right.
TEST_F(RecalculationEntryTest, ReportedTotalsAreOnlyComparedWhenOneIsPresent) {
    json::Value c = test::closing(RECEIPTS, R"({"business_cases":[
        {"type":"Umsatz","name":"Normal","amounts_per_vat_id":[{"id":1,"incl_vat":0.3,"excl_vat":0.25,"vat":0.05}]},
        {"type":"Umsatz","name":"VAT 9","amounts_per_vat_id":[{"id":9,"incl_vat":2,"excl_vat":2,"vat":0}]}],
      "payment":{"full_amount":0,"cash_amount":0.3,"cash_amounts_by_currency":[
        {"currency_code":"EUR","amount":0.3,"custom_fields":{"custom_tr_payment":"Bar"}}],"payment_types":[
        {"name":"Bar","type":"Bar","amount":0.3,"foreign_currency_code":"EUR","foreign_currency_amount":0},
        {"name":"Karte","type":"Unbar","amount":2,"foreign_currency_code":"","foreign_currency_amount":0}]}})");
    const std::string out = run_step(c);
    // False stands for a decision against recalculating, not for a closing left unchanged, as the
    // full amount below shows.
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_EQ(out, NO_RECALCULATION + "\n");
    // Makes sure the sentence reached standard output alone and was not also written to the log.
    EXPECT_FALSE(logged_with_prefix(NO_RECALCULATION));
    // Each missing total is announced on its own, before the decision that looks at all of them
    // together, so the message appears although no recalculation follows.
    EXPECT_EQ(count(log::INFO, "INFO: Full amount is 0.00, will try to recalculate it based on the transactions."), 1);
    EXPECT_EQ(count(log::INFO, "INFO: Recalculating business cases, full and cash amounts."), 0);
    EXPECT_EQ(at_level(log::WARNING)[0],
              "WARNING: Mismatch of recalculated full amount and reported full amount. Recalculated: 2.3, Reported: 0");
    EXPECT_EQ(at_level(log::WARNING).size(), 3u);  // the full amount twice, the VAT id once
    // The zero was replaced by the rounded sum of the lines: 0.1 + 0.2 + 1.5 + 0.5 = 2.3.
    EXPECT_EQ(c.at_path({"cash_statement", "payment", "full_amount"}), json::Value(2.3));
    EXPECT_EQ(count(log::INFO, "INFO: Recalculated cash amount matches reported cash amount."), 1);
}

// An empty day must come out unchanged, whether the list of transactions is empty or the key is
// absent.
TEST_F(RecalculationEntryTest, ClosingWithoutTransactionsIsLeftAsReported) {
    // The fixture leaves out the key for the empty text and writes an empty list for the other, so
    // both forms run through the same expectations.
    for (const std::string transactions : {"", "[]"}) {
        SCOPED_TRACE("transactions: '" + transactions + "'");
        captured->records.clear();
        json::Value c = test::closing(transactions, test::EMPTY_CASH_STATEMENT);
        // Covers the whole closing and not just the cash statement, because the VAT definitions in
        // the head must stay as they are too.
        const json::Value before = c;
        run_step(c);
        // Neither true nor false: without transactions there is nothing to recalculate from or to
        // compare with.
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(compact_json(c), compact_json(before));
        // The three totals are examined before the transactions, so these announcements appear
        // although nothing can be recalculated.
        EXPECT_EQ(at_level(log::INFO),
                  (std::vector<std::string>{
                      "INFO: No business cases found, will try to recalculate them based on the transactions.",
                      "INFO: Full amount is 0.00, will try to recalculate it based on the transactions.",
                      "INFO: Cash amount is 0.00, will try to recalculate it based on the transactions."}));
        EXPECT_EQ(at_level(log::WARNING),
                  (std::vector<std::string>{"WARNING: Transactions does not exist, could be an empty business day. "
                                            "No recalculation possible."}));
    }
}

// The first three rows hold a second bad value, and the one warning tells which is met first: the
// VAT rate before the line amount, the reported VAT amount before the line amount, and the line
// amount before the payment. A cancelled line is checked as well.
TEST_F(RecalculationEntryTest, ValueThatIsNoNumberSkipsRecalculationButNotTheVatCheck) {
    struct Case {
        const char* where;
        std::string definitions;
        std::string receipt_data;
        // The compact text of the object that holds the bad value, which ends the warning. For the
        // payment amount it is the second entry, as the first one has a valid number.
        const char* entry;
    } cases[] = {
        {"VAT rate", R"([{"id":1,"percentage":"19%","description":"Normal"}])",
         R"({"lines":[)" + line(1, R"([{"id":9,"incl_vat":"12.50"}])") + "]}",
         R"({"id":1,"percentage":"19%","description":"Normal"})"},
        {"reported VAT amount", "[]",
         R"({"amounts_per_vat_id":[{"id":9,"incl_vat":1},{"id":2,"incl_vat":null}],"lines":[)" +
             line(1, R"([{"id":9,"incl_vat":"12.50"}])") + "]}",
         R"({"id":2,"incl_vat":null})"},
        {"line amount, cancelled line", "[]",
         R"({"lines":[)" + line(1, R"([{"id":9,"incl_vat":1}])") + "," + line(2, R"([{"id":9,"incl_vat":"12.50"}])", true) +
             R"(],"payment_types":[{"amount":true}]})",
         R"({"id":9,"incl_vat":"12.50"})"},
        {"payment amount", "[]", R"({"lines":[)" + line(1, R"([{"id":9,"incl_vat":1}])") +
                                     R"(],"payment_types":[{"name":"Bar","amount":1},{"name":"Gutschein","amount":true}]})",
         R"({"name":"Gutschein","amount":true})"},
        {"foreign amount", "[]", R"({"lines":[)" + line(1, R"([{"id":9,"incl_vat":1}])") +
                                     R"(],"payment_types":[{"name":"CHF","amount":1,"foreign_amount":"0,95"}]})",
         R"({"name":"CHF","amount":1,"foreign_amount":"0,95"})"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        captured->records.clear();
        json::Value c = test::closing("[" + transaction(1, k.receipt_data) + "]", test::EMPTY_CASH_STATEMENT, k.definitions);
        const std::string out = run_step(c);
        // The same value as for totals that need no recalculation. The empty output checked next
        // is what tells the two cases apart.
        EXPECT_EQ(result, std::optional<bool>(false));
        EXPECT_EQ(out, "");
        // The other amounts in a row may be valid, but no partial sum may be stored: the statement
        // must still be the empty one.
        EXPECT_EQ(compact_json(c.at("cash_statement")), compact_json(parse_json(test::EMPTY_CASH_STATEMENT)));
        const std::vector<std::string> warnings = at_level(log::WARNING);
        // Exactly one warning for the skipped recalculation and one from the VAT check. The
        // assertion also protects the two index accesses below.
        ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
        EXPECT_EQ(warnings[0], std::string("WARNING: Recalculation skipped, value is not a number: ") + k.entry);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // beginning of the message and ignores its ending.
        EXPECT_EQ(warnings[1].rfind("WARNING: Undocumented VAT ID found in transaction. Line Item ID: 1, Undocumented VAT ID: 9.", 0), 0u);
        // Shows that the step had already found the totals missing and the transactions present
        // before it gave up on the number.
        EXPECT_TRUE(logged_in_order({"INFO: Cash amount is 0.00, will try to recalculate it based on the transactions.",
                                     "INFO: Found transactions"}));
        // The shortened word covers both the start of a recalculation and the results logged by
        // the comparison, so neither of them may have run.
        EXPECT_FALSE(logged_with_prefix("INFO: Recalculat"));
    }
}

// The decision needs the business cases and both amounts as keys. An absent one is an error here
// and is not read as zero, although the comparison accepts an absent cash amount as 0.
TEST_F(RecalculationEntryTest, CashStatementWithoutItsTotalsCannotBeDecided) {
    // In turn these lack the business cases, the whole payment, the full amount and the cash
    // amount.
    for (const char* statement : {R"({"payment":{"full_amount":0,"cash_amount":0}})", R"({"business_cases":[]})",
                                  R"({"business_cases":[],"payment":{"cash_amount":0}})",
                                  R"({"business_cases":[],"payment":{"full_amount":0}})"}) {
        json::Value c = test::closing(RECEIPTS, statement);
        EXPECT_THROW(check_if_recalculation_of_business_case_and_full_amount_is_required(c, c.at("cash_statement")),
                     json::KeyError)
            << statement;
    }
}

}  // namespace
}  // namespace kfk
