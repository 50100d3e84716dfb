/*
 * Feeds small hand-written closings to the functions that recompute a day's totals from its
 * receipts and compares the figures exactly, together with the log records left on the way. JSON
 * text becomes receipts through the shared builders, the closing or its transaction list goes to a
 * recalculation, and lists come back as compact JSON so that order, number format and keys are
 * checked in one string. The inherited fixture captures the process-wide log for the length of a
 * test; records add up over several calls, so later expectations include what earlier calls
 * logged.
 */
#include <gtest/gtest.h>

#include "core/render.hpp"
#include "plausibility/recalculation.hpp"
#include "plausibility_fixture.hpp"

namespace kfk {

using namespace sums;  // the building blocks of the recalculation
namespace {

using test::line;
using test::transaction;

// Adds nothing to its base but a suite name. GoogleTest makes a new object per test, so the
// captured records start empty, at debug level.
class RecalculationTest : public test::PlausibilityTest {};

// The text is spliced in unchecked, so it must be a complete JSON list, brackets included.
json::Value data_with_lines(const std::string& lines) { return parse_json(R"({"lines":)" + lines + "}"); }

// Results are compared with == and not within a tolerance, because a rounded total must be the
// very double the literal gives. 0.125 and 0.375 are exact in binary and so are real ties, going
// to 0.12 and 0.38.
TEST_F(RecalculationTest, LineTotalRoundsToCentsAfterEveryLineTiesToEven) {
    struct Case {
        const char* lines;
        double expected;
    } cases[] = {
        // 0.006 per line rounds up to 0.01 twice; summed first it would give 0.01.
        {R"([{"id":1,"business_case":{"amounts_per_vat_id":[{"id":1,"incl_vat":0.003},{"id":2,"incl_vat":0.003}]}},
             {"id":2,"business_case":{"amounts_per_vat_id":[{"id":1,"incl_vat":0.006}]}}])",
         0.02},
        {R"([{"id":1,"business_case":{"amounts_per_vat_id":[{"id":1,"incl_vat":0.125}]}}])", 0.12},  // exact tie: even
        {R"([{"id":1,"business_case":{"amounts_per_vat_id":[{"id":1,"incl_vat":0.375}]}}])", 0.38},
        {R"([{"id":1,"business_case":{"amounts_per_vat_id":[{"id":1,"incl_vat":2.675}]}}])", 2.67},  // binary below
        // Cancelled lines and lines without amounts add nothing; absent incl_vat counts 0.
        {R"([{"id":1,"storno":true,"business_case":{"amounts_per_vat_id":[{"id":1,"incl_vat":5}]}},
             {"id":2,"business_case":{"type":"Rabatt"}}, {"id":3},
             {"id":4,"storno":false,"business_case":{"amounts_per_vat_id":[{"id":1},{"id":1,"incl_vat":-1.5}]}}])",
         -1.5},
        {"[]", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recalculate_full_amount_based_on_line_items(data_with_lines(c.lines)), c.expected) << c.lines;
    // A receipt without the "lines" key gives 0, the same as one with an empty list.
    EXPECT_EQ(recalculate_full_amount_based_on_line_items(parse_json("{}")), 0.0);
}

// Both lines are skipped, but their records differ: the second has no id, so it is called Unknown,
// and its whole JSON follows as a record of its own. Comparing the full list also proves that
// nothing else is logged at this level.
TEST_F(RecalculationTest, LinesWithoutAmountsAreSkippedWithDebugLines) {
    const json::Value data = data_with_lines(R"([{"id":"L1","text":"x"},{"business_case":{"type":"Umsatz"}}])");
    EXPECT_EQ(recalculate_full_amount_based_on_line_items(data), 0.0);
    EXPECT_EQ(at_level(log::DEBUG),
              (std::vector<std::string>{"DEBUG EXCEPTION: Missing 'business_case' in line item L1",
                                        "DEBUG EXCEPTION: Missing 'amounts_per_vat_id' in line item Unknown",
                                        R"({"business_case":{"type":"Umsatz"}})"}));
}

TEST_F(RecalculationTest, GrossPerVatIdIsAscendingRoundedAndMergesEqualIds) {
    const json::Value data = data_with_lines(R"([
        {"id":1,"business_case":{"amounts_per_vat_id":[{"id":2,"incl_vat":0.125},{"id":1,"incl_vat":10}]}},
        {"id":2,"storno":true,"business_case":{"amounts_per_vat_id":[{"id":3,"incl_vat":99}]}},
        {"id":3,"business_case":{"amounts_per_vat_id":[{"id":1.0,"incl_vat":0.1},{"incl_vat":50},{"id":"1","incl_vat":1}]}},
        {"id":4,"business_case":{"amounts_per_vat_id":[{"id":2,"incl_vat":0.125}]}}])");
    // The 99 of the cancelled line and the 50 of the entry without an id must not show up. Id 2
    // proves the rounding at each step: 0.12 + 0.125 ends at 0.24, while the plain sum 0.25 would
    // stay 0.25. Numbers sort before text.
    const json::Value result(recalculate_business_case_based_on_business_case_of_line_items(data));
    // 1 and 1.0 are one id, the text "1" another; each sum rounded at every step (0.125 -> 0.12, +0.125 -> 0.24).
    EXPECT_EQ(compact_json(result), R"([{"id":1,"incl_vat":10.1},{"id":2,"incl_vat":0.24},{"id":"1","incl_vat":1.0}])");
    EXPECT_TRUE(recalculate_business_case_based_on_business_case_of_line_items(parse_json("{}")).empty());

    // The list the day's sums reuse from receipt to receipt holds the same ids
    // (each by its first value), figures and order, and nothing of the receipt before.
    const json::Value earlier_id(7);
    // Entries point to their ids instead of holding them, so an id has to outlive the list. The
    // list starts with a foreign entry, id 7 with 3.0, to show that the call clears it first and
    // does not add to it.
    ReceiptVatTotals totals{{&earlier_id, 3.0}};
    line_totals_per_vat_id(data, totals);
    const VatTotals expected = line_totals_per_vat_id(data);
    // The loop below moves the second iterator without an end check, so unequal sizes must stop
    // the test here.
    ASSERT_EQ(totals.size(), expected.size());
    auto e = expected.begin();
    for (const ReceiptVatTotal& t : totals) {
        EXPECT_EQ(compact_json(*t.id), compact_json(e->first));
        EXPECT_EQ(t.gross, e->second);
        ++e;
    }
    // A receipt without lines must also empty the list, or the totals of the receipt before it
    // would be counted twice.
    line_totals_per_vat_id(parse_json("{}"), totals);
    EXPECT_TRUE(totals.empty());
}

// Receipt 1: two lines, cash; receipt 2 has no TSE; receipt 3 is all cancelled;
// a cancellation of another type and a transaction without head are ignored.
json::Value mixed_closing() {
    // Report, lines and payment agree here (119.0 + 10.7 = 129.7), so this receipt gives no cause
    // for a warning.
    const std::string r1 = transaction(1, R"({"full_amount_incl_vat":129.7,
        "amounts_per_vat_id":[{"id":1,"incl_vat":119.0},{"id":2,"incl_vat":10.7}],
        "lines":[)" + line(1, R"([{"id":1,"incl_vat":119.0}])") + "," + line(2, R"([{"id":2,"incl_vat":10.7}])") + R"(],
        "payment_types":[{"name":"Bar","type":"Bar","amount":129.7,"currency_code":"EUR","foreign_amount":0}]})");
    const std::string r2 = transaction(2, R"({"full_amount_incl_vat":23.8,"amounts_per_vat_id":[{"id":1,"incl_vat":23.8}],
        "lines":[)" + line(3, R"([{"id":1,"incl_vat":23.8}])") + R"(],
        "payment_types":[{"name":"EC-Karte","type":"Unbar","amount":23.8}]})",
                                        /*with_tse=*/false);
    // The line is cancelled but the 5.0 cash payment is not, which separates the sums built from
    // lines from those built from payments.
    const std::string r3 = transaction(3, R"({"full_amount_incl_vat":0,"amounts_per_vat_id":[],
        "lines":[)" + line(4, R"([{"id":1,"incl_vat":5.0}])", /*storno=*/true) + R"(],
        "payment_types":[{"name":"Bar","type":"Bar","amount":5.0}]})");
    // Consistent in itself and with a TSE, so its type alone keeps it out. A 50 in a result would
    // show that the type check was lost.
    const std::string other = transaction(4, R"({"full_amount_incl_vat":50,"amounts_per_vat_id":[{"id":1,"incl_vat":50}],
        "lines":[)" + line(5, R"([{"id":1,"incl_vat":50}])") + R"(],
        "payment_types":[{"name":"Bar","type":"Bar","amount":50}]})",
                                           true, "AVTransfer");
    return test::closing("[" + r1 + "," + r2 + "," + r3 + "," + other + R"(,{"data":{}}])", test::EMPTY_CASH_STATEMENT);
}

// The functions filter differently on purpose of the data: the full amount leaves out the receipt
// without a TSE, while business cases and payment types count it. Using one filter for all of them
// would break these figures.
TEST_F(RecalculationTest, EachRecalculationCountsItsOwnReceipts) {
    const json::Value c = mixed_closing();
    const json::Array& transactions = c.at("transactions").as_array();

    EXPECT_EQ(recalculate_full_amount(transactions), 129.7);          // no TSE, cancelled lines: not counted
    EXPECT_EQ(recalculate_cash_amount(transactions), 129.7 + 5.0);    // payments of the cancelled receipt count
    // 142.8 is 119.0 from receipt 1 plus 23.8 from receipt 2, which has no TSE. The net is 142.8 /
    // 1.19 = 120.0 and the tax the remaining 22.8. Names come from the descriptions in the VAT
    // definitions.
    EXPECT_EQ(compact_json(json::Value(recalculate_business_cases(c))),
              R"([{"type":"Umsatz","name":"Normal","amounts_per_vat_id":[{"id":1,"incl_vat":142.8,"excl_vat":120.0,"vat":22.8}]},)"
              R"({"type":"Umsatz","name":"Ermäßigt","amounts_per_vat_id":[{"id":2,"incl_vat":10.7,"excl_vat":10.0,"vat":0.7}]}])");
    const json::Value payment_types(recalculate_payment_types(transactions));
    // Bar is 129.7 + 5.0, cancelled receipt included. The card payment names no currency, so its
    // code stays empty and its foreign amount 0.0.
    EXPECT_EQ(compact_json(payment_types),
              R"([{"name":"Bar","type":"Bar","amount":134.7,"foreign_currency_code":"EUR","foreign_currency_amount":0.0},)"
              R"({"name":"EC-Karte","type":"Unbar","amount":23.8,"foreign_currency_code":"","foreign_currency_amount":0.0}])");

    EXPECT_EQ(count(log::INFO, "INFO: Complete recalculated full amount for business day: 129.7"), 1);
    EXPECT_EQ(count(log::INFO, "INFO: Recalculated cash amount for business day: 134.7"), 1);
    EXPECT_EQ(count(log::INFO, "INFO: Recalculated payment types for business day: " + compact_json(payment_types)), 1);
    EXPECT_EQ(count(log::DEBUG, "DEBUG EXCEPTION: Missing 'finish_transaction' in 'security' in transaction "
                                "transaction number: 2"), 1);
    // The cash sum prints its message to standard output and the payment types log none, so
    // neither adds to this count.
    EXPECT_EQ(count(log::DEBUG, "DEBUG EXCEPTION: Missing 'head' in transaction"), 2);  // full amount, business cases
    // The cancelled receipt reports 0 and adds 0: no mismatch of its own.
    EXPECT_EQ(count(log::WARNING, "WARNING: recalculated_full_amount does not match full_amount_incl_vat"), 0);
}

// The third receipt adds 0.1 + 0 + 0.2: a cash payment without an amount counts as 0, and the 7
// without a type is not taken as cash. Neither gap is reported.
TEST_F(RecalculationTest, CashAmountReportsMissingPartsOnStandardOutput) {
    const json::Value c = test::closing(R"([{"data":{}},{"head":{"type":"Beleg"}},
        {"head":{"type":"Beleg"},"data":{"payment_types":[{"type":"Bar","amount":0.1},{"type":"Bar"},
                                                          {"amount":7},{"type":"Bar","amount":0.2}]}}])",
                                        test::EMPTY_CASH_STATEMENT);
    // Capture encloses just the one call, and fetching the text ends it.
    testing::internal::CaptureStdout();
    const double cash = recalculate_cash_amount(c.at("transactions").as_array());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cash, 0.1 + 0.2);  // unrounded
    EXPECT_EQ(out, "DEBUG EXCEPTION: Missing 'head' in transaction\nDEBUG EXCEPTION: Missing 'data' in transaction\n");
    EXPECT_FALSE(logged_with_prefix("DEBUG EXCEPTION"));
    EXPECT_EQ(count(log::INFO, "INFO: Recalculated cash amount for business day: 0.30000000000000004"), 1);
}

TEST_F(RecalculationTest, ReceiptWhoseLinesDisagreeWithItsReportLogsWarnings) {
    const json::Value c = test::closing("[" + transaction(5, R"({"full_amount_incl_vat":10.0,
        "amounts_per_vat_id":[{"id":1,"incl_vat":8.0},{"id":1,"incl_vat":2.0},{"id":6,"incl_vat":0.0}],
        "lines":[)" + line(1, R"([{"id":1,"incl_vat":9.5}])") + "]}") + "]",
                                        test::EMPTY_CASH_STATEMENT);
    // The result follows the lines (9.5), not the reported 10.0; the disagreement is only logged.
    EXPECT_EQ(recalculate_full_amount(c.at("transactions").as_array()), 9.5);
    EXPECT_EQ(at_level(log::WARNING), (std::vector<std::string>{
                                          "WARNING: recalculated_full_amount does not match full_amount_incl_vat",
                                          "transaction id: T5, transaction number: 5"}));
    // Called for its warnings alone. The log still holds the two records from above, so the next
    // expectation repeats them and adds five. Reported entries with equal ids are summed before
    // the comparison (8.0 + 2.0 = 10.0), and the zero under id 6 is kept.
    recalculate_business_cases(c);
    EXPECT_EQ(at_level(log::WARNING),
              (std::vector<std::string>{
                  "WARNING: recalculated_full_amount does not match full_amount_incl_vat",
                  "transaction id: T5, transaction number: 5",
                  "WARNING: amounts_per_vat_id incl_vat values do not match line item totals",
                  R"(vat_totals_dict: {"1":9.5})",
                  R"(amounts_per_vat_id_map: {"1":10.0,"6":0.0})",
                  "transaction id:T5, transaction number:5",
                  "If the mismatch is based on the existence of zero value (e.g. 0.0 under id 6) in amounts_per_vat_id, \n"
                  " which is not reflected in vat_totals_dict, then IGNORE this WARNING."}));
}

TEST_F(RecalculationTest, BusinessCasesUseRateOfDefinitionOrVatIdName) {
    const json::Value c = test::closing("[" + transaction(1, R"({"full_amount_incl_vat":0,"amounts_per_vat_id":[],
        "lines":[)" + line(1, R"([{"id":9,"incl_vat":12.34},{"id":1,"incl_vat":119}])") + "]}") + "]",
                                        test::EMPTY_CASH_STATEMENT,
                                        R"([{"id":1,"percentage":7.0,"description":"alt"},
                                            {"id":1.0,"percentage":19,"description":"Normal"}])");
    EXPECT_EQ(compact_json(json::Value(recalculate_business_cases(c))),
              R"([{"type":"Umsatz","name":"Normal","amounts_per_vat_id":[{"id":1,"incl_vat":119.0,"excl_vat":100.0,"vat":19.0}]},)"
              R"({"type":"Umsatz","name":"VAT 9","amounts_per_vat_id":[{"id":9,"incl_vat":12.34,"excl_vat":12.34,"vat":0.0}]}])");
}

TEST_F(RecalculationTest, PaymentTypesMergePerNameAndTypeAndSortStablyByName) {
    const json::Value c = test::closing("[" +
        transaction(1, R"({"payment_types":[{"name":"Karte","type":"Unbar","amount":1.005},
                                            {"name":"Bar","type":"Bar","amount":10,"currency_code":"CHF","foreign_amount":9.5},
                                            {"name":"Karte","type":"ECKarte","amount":3}]})") + "," +
        transaction(2, R"({"payment_types":[{"name":"Karte","type":"Unbar","amount":2.0,"currency_code":"EUR"},
                                            {"name":"Bar","type":"Bar","amount":5,"currency_code":"","foreign_amount":0.25},
                                            {"type":"Gutschein"}]})") + "," +
        transaction(3, R"({"payment_types":[{"name":"Z","type":"Bar","amount":1}]})", true, "Storno") + "]",
        test::EMPTY_CASH_STATEMENT);
    // An empty currency code never replaces a known one: Bar keeps CHF (9.5 + 0.25 = 9.75), and
    // Karte gains EUR from the second receipt. The two Karte entries differ in type, so they stay
    // apart in order of first appearance. A missing name becomes Unknown, and the Storno
    // transaction's Z is absent.
    EXPECT_EQ(compact_json(json::Value(recalculate_payment_types(c.at("transactions").as_array()))),
              R"([{"name":"Bar","type":"Bar","amount":15.0,"foreign_currency_code":"CHF","foreign_currency_amount":9.75},)"
              R"({"name":"Karte","type":"Unbar","amount":3.0,"foreign_currency_code":"EUR","foreign_currency_amount":0.0},)"
              R"({"name":"Karte","type":"ECKarte","amount":3.0,"foreign_currency_code":"","foreign_currency_amount":0.0},)"
              R"({"name":"Unknown","type":"Gutschein","amount":0.0,"foreign_currency_code":"","foreign_currency_amount":0.0}])");
}

TEST_F(RecalculationTest, CashPerCurrencyKeepsOneEntryPerCashPaymentType) {
    // Kept as a value of its own, since the parsed document is a temporary that ends with this
    // statement.
    const json::Array payment_types = parse_json(R"([
        {"name":"Bar","type":"Bar","amount":15.0,"foreign_currency_code":"","foreign_currency_amount":0.0},
        {"name":"Karte","type":"Unbar","amount":3.0,"foreign_currency_code":"","foreign_currency_amount":0.0},
        {"name":"Bar Kasse 2","type":"Bar","amount":4.0,"foreign_currency_code":"EUR","foreign_currency_amount":0.0},
        {"name":"Franken","type":"Bar","amount":10.0,"foreign_currency_code":"CHF","foreign_currency_amount":9.75}])")
                                         .as_array();
    // An empty code becomes EUR. EUR entries take "amount", while CHF takes the foreign amount,
    // 9.75 and not 10.0. The two EUR entries are not merged, since each carries its payment's
    // name.
    const json::Value result(recreate_cash_per_currency_based_on_payment_types(payment_types));
    const std::string expected =
        R"([{"currency_code":"EUR","amount":15.0,"custom_fields":{"custom_tr_payment":"Bar"}},)"
        R"({"currency_code":"EUR","amount":4.0,"custom_fields":{"custom_tr_payment":"Bar Kasse 2"}},)"
        R"({"currency_code":"CHF","amount":9.75,"custom_fields":{"custom_tr_payment":"Franken"}}])";
    EXPECT_EQ(compact_json(result), expected);
    EXPECT_EQ(count(log::INFO, "INFO: Recreated cash per currency for business day: " + expected), 1);
}

TEST_F(RecalculationTest, NonNumberAmountRaisesAClearError) {
    const json::Value c = test::closing("[" + transaction(1, R"({"payment_types":[{"type":"Bar","amount":"12.50"}]})") + "]",
                                        test::EMPTY_CASH_STATEMENT);
    // Text that looks like a number is not converted; the sum throws instead of counting it as 0.
    EXPECT_THROW(recalculate_cash_amount(c.at("transactions").as_array()), json::TypeError);
    // Compares addresses: the search returns a pointer to the payment entry inside this closing,
    // not a copy, so it is valid only while the closing lives.
    EXPECT_EQ(find_entry_with_non_number_amount(c), &c.at("transactions").as_array()[0].at("data").at("payment_types").as_array()[0]);
}

}  // namespace
}  // namespace kfk
