/*
 * Runs the comparison of a closing's reported totals with the totals recalculated from its
 * transactions, and the check for VAT ids that no definition covers. A test builds a small closing
 * from JSON text and hands it over together with its own cash statement, so whatever the check
 * replaces can be read back from the closing. The other half of the evidence is the log, which the
 * fixture captures down to DEBUG. Since that capture grows for the whole test, a test that runs
 * several checks clears it between them.
 */
#include <gtest/gtest.h>

#include "core/render.hpp"
#include "plausibility/comparison.hpp"
#include "plausibility_fixture.hpp"

namespace kfk {
namespace {

using test::line;
using test::transaction;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own and inherits
// the captured log with its query helpers.
class ComparisonTest : public test::PlausibilityTest {};

// Two receipts of 0.10 and 0.20 in cash under VAT id 1, as reported correctly
// (with the members in another order and whole numbers where the recalculation has fractions).
const std::string TWO_RECEIPTS = "[" +
    transaction(1, R"({"full_amount_incl_vat":0.1,"amounts_per_vat_id":[{"id":1,"incl_vat":0.1}],"lines":[)" +
                       line(1, R"([{"id":1,"incl_vat":0.1}])") +
                       R"(],"payment_types":[{"name":"Bar","type":"Bar","amount":0.1}]})") + "," +
    transaction(2, R"({"full_amount_incl_vat":0.2,"amounts_per_vat_id":[{"id":1,"incl_vat":0.2}],"lines":[)" +
                       line(2, R"([{"id":1,"incl_vat":0.2}])") +
                       R"(],"payment_types":[{"name":"Bar","type":"Bar","amount":0.2}]})") + "]";
// The gross 0.3 at 19 % gives a net of 0.3 / 1.19 = 0.252, rounded to 0.25, and leaves 0.05 VAT.
// Values such as the id 1.0 for 1 test that equality goes by numeric value, not by spelling.
const std::string MATCHING_STATEMENT = R"({"business_cases":[{"name":"Normal","type":"Umsatz",
      "amounts_per_vat_id":[{"vat":0.05,"excl_vat":0.25,"incl_vat":0.3,"id":1.0}]}],
    "payment":{"full_amount":0.3,"cash_amount":0.30,
      "payment_types":[{"type":"Bar","name":"Bar","amount":0.3,"foreign_currency_code":"","foreign_currency_amount":0}],
      "cash_amounts_by_currency":[{"custom_fields":{"custom_tr_payment":"Bar"},"currency_code":"EUR","amount":0.3}]}})";

// The reported totals equal the recalculated ones in value but not in text, so a comparison by
// rendered text would wrongly warn here.
TEST_F(ComparisonTest, StructurallyEqualReportedTotalsStayUntouched) {
    json::Value c = test::closing(TWO_RECEIPTS, MATCHING_STATEMENT);
    // The check works on the closing in place, so the state to compare with has to be copied
    // before the call.
    const json::Value before = c.at("cash_statement");
    check_for_mismatch_of_calculated_to_reported_amounts(c, c.at("cash_statement"));
    // 0.1 + 0.2 is not 0.3 in binary, but is once rounded to cents.
    EXPECT_TRUE(at_level(log::WARNING).empty()) << ::testing::PrintToString(at_level(log::WARNING));
    // Rendered text is stricter than value equality: it would also reveal a list that was swapped
    // for an equal one with another member order, or with 0.0 in place of 0.
    EXPECT_EQ(compact_json(c.at("cash_statement")), compact_json(before));
    EXPECT_EQ(count(log::INFO, "INFO: Recalculated full amount matches reported full amount."), 1);
    EXPECT_EQ(count(log::INFO, "INFO: Recalculated cash amount matches reported cash amount."), 1);
}

// Each statement puts one kind of difference in the foreground but leaves out other totals too,
// for example through an empty business case list. More warnings than the two named ones are
// therefore normal, and the test looks for those two instead of comparing the whole list.
TEST_F(ComparisonTest, EveryDifferenceIsWarnedAboutAndReplaced) {
    struct Case {
        const char* what;
        const char* statement;
        // Shows both values as the log renders them: a reported 100.00 appears as 100.0, and a
        // cash amount that is absent appears as 0.
        const char* first_warning;
        const char* second_warning;
    } cases[] = {
        {"full amount differs",
         R"({"business_cases":[],"payment":{"full_amount":100.00,"cash_amount":0.3}})",
         "WARNING: Mismatch of recalculated full amount and reported full amount. Recalculated: 0.3, Reported: 100.0",
         "WARNING: Will replace reported full amount with recalculated full amount to avoid mismatch."},
        {"cash amount absent",
         R"({"business_cases":[],"payment":{"full_amount":0.3}})",
         "WARNING: Mismatch of recalculated cash amount and reported cash amount. Recalculated: 0.3, Reported: 0",
         "WARNING: Will replace reported cash amount with recalculated cash amount to avoid mismatch."},
        {"business case with agency id",
         R"({"business_cases":[{"type":"Umsatz","name":"Normal","purchaser_agency_id":0,
              "amounts_per_vat_id":[{"id":1,"incl_vat":0.3,"excl_vat":0.25,"vat":0.05}]}],
             "payment":{"full_amount":0.3,"cash_amount":0.3}})",
         R"(WARNING: Mismatch of recalculated business cases and reported business cases. Recalculated: [{"type":"Umsatz","name":"Normal","amounts_per_vat_id":[{"id":1,"incl_vat":0.3,"excl_vat":0.25,"vat":0.05}]}], Reported: [{"type":"Umsatz","name":"Normal","purchaser_agency_id":0,"amounts_per_vat_id":[{"id":1,"incl_vat":0.3,"excl_vat":0.25,"vat":0.05}]}])",
         "WARNING: Will replace reported business cases with recalculated business cases to avoid mismatch."},
        {"payment type amount off by a cent",
         R"({"business_cases":[],"payment":{"full_amount":0.3,"cash_amount":0.3,
              "payment_types":[{"name":"Bar","type":"Bar","amount":0.31,"foreign_currency_code":"","foreign_currency_amount":0}]}})",
         R"(WARNING: Mismatch of recalculated payment types and reported payment types. Recalculated: [{"name":"Bar","type":"Bar","amount":0.3,"foreign_currency_code":"","foreign_currency_amount":0.0}], Reported: [{"name":"Bar","type":"Bar","amount":0.31,"foreign_currency_code":"","foreign_currency_amount":0}])",
         "WARNING: Will replace reported payment types with recalculated payment types to avoid mismatch."},
        {"cash per currency without custom fields",
         R"({"business_cases":[],"payment":{"full_amount":0.3,"cash_amount":0.3,
              "cash_amounts_by_currency":[{"currency_code":"EUR","amount":0.3}]}})",
         R"(WARNING: Mismatch of recalculated cash amounts by currency and reported cash amounts by currency. Recalculated: [{"currency_code":"EUR","amount":0.3,"custom_fields":{"custom_tr_payment":"Bar"}}], Reported: [{"currency_code":"EUR","amount":0.3}])",
         "WARNING: Will replace reported cash amounts by currency with recalculated cash amounts by currency to avoid mismatch."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One capture serves all rows. Without clearing it, the replacement of the business cases
        // would be counted 3 times at the third row, because the two rows before it also report an
        // empty list.
        captured->records.clear();
        json::Value closing = test::closing(TWO_RECEIPTS, c.statement);
        // The second argument refers into the first, so both must belong to the same closing for
        // the replacement to show up in it.
        check_for_mismatch_of_calculated_to_reported_amounts(closing, closing.at("cash_statement"));
        const std::vector<std::string> warnings = at_level(log::WARNING);
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.first_warning), warnings.end())
            << ::testing::PrintToString(warnings);
        // Exactly one announcement per total, even though the statement is replaced in several
        // places during the same call.
        EXPECT_EQ(count(log::WARNING, c.second_warning), 1);
        // Afterwards every total is the recalculated one.
        json::Value expected = test::closing(TWO_RECEIPTS, MATCHING_STATEMENT);
        // Compared by value, since the replaced lists have the member order of the recalculation
        // while the expected statement is written in another one. Whichever total was wrong at the
        // start, all rows must end in the same statement.
        EXPECT_EQ(closing.at("cash_statement"), expected.at("cash_statement"))
            << compact_json(closing.at("cash_statement"));
    }
}

// The order of members in an object does not matter to the comparison, but the order of entries in
// a list does. Equal payment types in another order are therefore a mismatch.
TEST_F(ComparisonTest, ReorderedPaymentTypesAreReplacedSortedByName) {
    // Karte comes before Bar in the receipt as well, so the sorted result cannot simply be the
    // order in which the receipt lists them.
    const std::string receipt = "[" + transaction(1, R"({"payment_types":[
        {"name":"Karte","type":"Unbar","amount":5},{"name":"Bar","type":"Bar","amount":2}]})") + "]";
    json::Value c = test::closing(receipt, R"({"business_cases":[],"payment":{"full_amount":0,"cash_amount":2,
        "payment_types":[
          {"name":"Karte","type":"Unbar","amount":5,"foreign_currency_code":"","foreign_currency_amount":0},
          {"name":"Bar","type":"Bar","amount":2,"foreign_currency_code":"","foreign_currency_amount":0}]}})");
    // Called on its own, so that only the payment types are compared and the returned list can be
    // examined too.
    const json::Array returned = comparison_of_recalculated_payment_types_to_reported_payment_types(c, c.at("cash_statement"));
    // The amounts read 2.0 and 5.0 instead of the reported 2 and 5, which shows that the stored
    // list is the recalculated one and not the reported entries rearranged.
    const std::string sorted =
        R"([{"name":"Bar","type":"Bar","amount":2.0,"foreign_currency_code":"","foreign_currency_amount":0.0},)"
        R"({"name":"Karte","type":"Unbar","amount":5.0,"foreign_currency_code":"","foreign_currency_amount":0.0}])";
    EXPECT_EQ(compact_json(c.at_path({"cash_statement", "payment", "payment_types"})), sorted);
    EXPECT_EQ(compact_json(json::Value(returned)), sorted);
    EXPECT_EQ(count(log::WARNING, "WARNING: Will replace reported payment types with recalculated payment types to avoid mismatch."), 1);

    // Once sorted, the list is equal and the comparison still hands it on.
    captured->records.clear();
    // Runs on the closing that the first call changed. A second call finds nothing to replace, yet
    // the caller still receives both entries.
    EXPECT_EQ(comparison_of_recalculated_payment_types_to_reported_payment_types(c, c.at("cash_statement")).size(), 2u);
    EXPECT_TRUE(at_level(log::WARNING).empty());
}

// The receipt claims 100 but has no lines, and the full amount ends as 0.0: it is summed from the
// lines, not taken from the receipt's own total. The cash amount keeps its spelling 0 because it
// was equal and not replaced.
TEST_F(ComparisonTest, ReceiptsWithoutLinesEmptyTheReportedTotals) {
    json::Value c = test::closing("[" + transaction(1, R"({"full_amount_incl_vat":100,"amounts_per_vat_id":[]})") + "]",
                                  R"({"business_cases":[{"type":"Umsatz","name":"x","amounts_per_vat_id":[]}],
                                      "payment":{"full_amount":100.00,"cash_amount":0}})");
    check_for_mismatch_of_calculated_to_reported_amounts(c, c.at("cash_statement"));
    // Absent lists count as empty, so they equal the empty recalculation and stay absent.
    EXPECT_EQ(compact_json(c.at("cash_statement")), R"({"business_cases":[],"payment":{"full_amount":0.0,"cash_amount":0}})");
}

// A missing total counts as zero or empty, but a missing container for the totals or the
// definitions is an error that reaches the caller as a KeyError.
TEST_F(ComparisonTest, ClosingWithoutPaymentOrVatDefinitionsCannotBeCompared) {
    json::Value no_payment = test::closing(TWO_RECEIPTS, R"({"business_cases":[]})");
    EXPECT_THROW(check_for_mismatch_of_calculated_to_reported_amounts(no_payment, no_payment.at("cash_statement")),
                 json::KeyError);
    json::Value no_definitions = test::closing(TWO_RECEIPTS, MATCHING_STATEMENT);
    // Removes the key itself, which is a different case from a key that holds an empty list.
    no_definitions.at("head").at("company").at("location").at("cash_register").as_object().erase("vat_definitions");
    EXPECT_THROW(check_for_undocumented_vat_id(no_definitions), json::KeyError);
}

TEST_F(ComparisonTest, UndocumentedVatIdIsWarnedAboutAndAddedOnce) {
    const std::string transactions = "[" +
        transaction(1, R"({"lines":[)" + line(11, R"([{"id":9,"incl_vat":1},{"id":1,"incl_vat":1}])") + "," +
                           line(12, R"([{"id":9.0,"incl_vat":2}])", /*storno=*/true) + "]}") + "," +
        transaction(2, R"({"lines":[)" + line(21, R"([{"id":4,"incl_vat":1}])") + "," + R"({"id":22,"business_case":{}},)" +
                           line(23, R"([{"id":9,"incl_vat":3},{"incl_vat":1},{"incl_vat":2}])") + "]}") + "," +
        transaction(3, R"({"lines":[)" + line(31, R"([{"id":5,"incl_vat":1}])") + "]}", true, "AVSonstige") + "]";
    json::Value c = test::closing(transactions, test::EMPTY_CASH_STATEMENT);
    check_for_undocumented_vat_id(c);
    // New definitions go behind the existing ones in the order the ids are first met: 9, 4, then
    // the missing id, which is stored as null.
    EXPECT_EQ(compact_json(c.at_path({"head", "company", "location", "cash_register", "vat_definitions"})),
              R"([{"id":1,"percentage":19.0,"description":"Normal"},{"id":2,"percentage":7.0,"description":"Ermäßigt"},)"
              R"({"id":9,"percentage":0.0,"description":"MwSt unbekannt. Vom Kunden zu definieren."},)"
              R"({"id":4,"percentage":0.0,"description":"MwSt unbekannt. Vom Kunden zu definieren."},)"
              R"({"id":null,"percentage":0.0,"description":"MwSt unbekannt. Vom Kunden zu definieren."}])");
    // A warning names the line where an id was first met. The missing id renders as empty text
    // here, although the definition holds null.
    EXPECT_EQ(at_level(log::WARNING),
              (std::vector<std::string>{
                  "WARNING: Undocumented VAT ID found in transaction. Line Item ID: 11, Undocumented VAT ID: 9. Adding it to the VAT definitions with 0% rate.",
                  "WARNING: Undocumented VAT ID found in transaction. Line Item ID: 21, Undocumented VAT ID: 4. Adding it to the VAT definitions with 0% rate.",
                  "WARNING: Undocumented VAT ID found in transaction. Line Item ID: 23, Undocumented VAT ID: . Adding it to the VAT definitions with 0% rate."}));
    EXPECT_EQ(at_level(log::DEBUG), (std::vector<std::string>{"DEBUG EXCEPTION: Missing 'amounts_per_vat_id' in line item 22",
                                                              R"({"id":22,"business_case":{}})"}));
}

}  // namespace
}  // namespace kfk
