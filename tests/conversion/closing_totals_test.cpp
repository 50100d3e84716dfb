/*
 * Checks the rows that a closing's totals leave in the businesscases, cash_per_currency and
 * payment tables, and what a malformed total does to the run. Most tests take a fresh document
 * from totals_document, spoil or remove one member, convert it in a run of its own and read back
 * the tables and the log. Two outcomes are kept apart: an unreadable cash-per-currency list costs
 * a warning and its remaining rows, while a faulty business case or payment type ends the run with
 * an exception. The last test skips the run and calls write_payment_types on a hand-built state.
 */
#include <gtest/gtest.h>

#include <string>

#include "closing_run.hpp"
#include "conversion/closing_state.hpp"
#include "conversion/closing_totals.hpp"
#include "core/json_reader.hpp"

namespace kfk {
namespace {

using test::member;

// The key columns in front of each expected row: register id, creation date and closing number.
// They repeat values from totals_document, so both have to change together. The trailing semicolon
// lets a row's own columns be appended directly.
constexpr std::string_view KEY = "K1;2024-03-11T22:47:31+01:00;7;";

// A closing whose totals use both ways of the VAT split: business-case
// entries with their own net and VAT (even under a key the table lacks) and
// entries without excl_vat, whose split is calculated even when they carry a
// vat of their own. No transactions, so the totals stay as
// reported.
json::Value totals_document() {
    return parse_json(R"({"cash_point_closing":{
        "number": 7,
        "taxonomy_version": "2.0.0",
        "head": {
            "creation_date": "2024-03-11T22:47:31+01:00",
            "company": {
                "name": "Café",
                "address": {},
                "location": {"address": {}, "cash_register": {"id": "K1", "software": {}, "vat_definitions": [],
                                                             "slaves": [], "purchaser_agencies": []}}
            }
        },
        "security": {"tse": {"modules": []}},
        "cash_statement": {
            "business_cases": [
                {"type": "Umsatz", "name": "Regel; 19 %", "amounts_per_vat_id": [
                    {"id": 1, "incl_vat": 11.9, "vat": 9.99},
                    {"id": 2, "incl_vat": 1070}
                ]},
                {"type": "Umsatz", "name": "Fähre", "purchaser_agency_id": 1, "amounts_per_vat_id": [
                    {"id": 99, "incl_vat": 10.0, "excl_vat": 8.40, "vat": 1.60}
                ]},
                {"type": "Rabatt", "amounts_per_vat_id": [{"id": 41, "incl_vat": -11.9}]},
                {"type": "Pfand", "amounts_per_vat_id": []}
            ],
            "payment": {
                "full_amount": 1080.0,
                "cash_amount": 46.31,
                "cash_amounts_by_currency": [
                    {"currency_code": "EUR", "amount": 26.31},
                    {"amount": 20},
                    {"currency_code": null, "amount": 19.6}
                ],
                "payment_types": [
                    {"type": "Bar", "name": "Bargeld", "amount": 26.31},
                    {"type": "Unbar", "amount": 1053.69}
                ]
            }
        }
    }})");
}

// The reference points into the document, so a change made through it is a change to the document
// that is converted later.
json::Value& cash_statement_of(json::Value& document) {
    return member(document, {"cash_point_closing", "cash_statement"});
}

// Entry n of the amounts_per_vat_id of business case bc.
json::Value& vat_entry(json::Value& cash_statement, std::size_t bc, std::size_t n) {
    // Both positions count from 0: (1, 0) is the "Fähre" entry that brings its own net and VAT.
    return cash_statement.at("business_cases").as_array()[bc].at("amounts_per_vat_id").as_array()[n];
}

// Builds the whole expected table text, in the form ConvertedSet::rows returns it: header removed,
// each row ending in CRLF.
std::string with_key(std::initializer_list<std::string_view> rows) {
    std::string out;
    for (std::string_view row : rows) out.append(KEY).append(row).append("\r\n");
    return out;
}

class ClosingTotalsTest : public test::ConversionTest {};

TEST_F(ClosingTotalsTest, WritesBusinessCasesCashPerCurrencyAndPaymentRows) {
    const test::ConvertedSet set = test::convert_documents(dir, {totals_document()});
    // The first entry is split from its gross, 11.9 / 1.19 = 10.00 and 1.90, so its reported vat
    // of 9.99 must not show up. Key 41 falls back to its last character, 1, which gives -11.9 /
    // 1.19 = -10.00. The "Pfand" case has an empty list and therefore no row.
    EXPECT_EQ(set.rows(Table::businesscases), with_key({
                                                  "Umsatz;\"Regel; 19 %\";;1;11,90;10,00;1,90",
                                                  "Umsatz;\"Regel; 19 %\";;2;1.070,00;1.000,00;70,00",
                                                  "Umsatz;Fähre;1;99;10,00;8,40;1,60",
                                                  "Rabatt;;;41;-11,90;-10,00;-1,90",
                                              }));
    // A missing currency_code becomes EUR, whereas one that is present but null leaves the column
    // empty.
    EXPECT_EQ(set.rows(Table::cash_per_currency), with_key({"EUR;26,31", "EUR;20,00", ";19,60"}));
    EXPECT_EQ(set.rows(Table::payment), with_key({"Bar;Bargeld;26,31", "Unbar;;1.053,69"}));

    // Only the entry without its own split asks the VAT table about its key.
    const std::string log = set.log();
    EXPECT_EQ(test::occurrences(log, "Invalid Vat Id"), 1u) << log;
    EXPECT_NE(log.find(" - WARNING: Invalid Vat Id: 41 Recommended to look into this if problems occur. Will try "
                       "last character.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Error in reading cash_statement"), std::string::npos) << log;
}

// Rows are written entry by entry until one cannot be read. With the second amount missing, the
// first row stays and the sound third entry is not reached.
TEST_F(ClosingTotalsTest, UnreadableCashPerCurrencyEntryEndsTheListWithAWarning) {
    struct Case {
        const char* what;
        void (*spoil)(json::Value& cash_amounts);
        // Expected rows without the key columns, each ending in CRLF; the loop that adds the key
        // relies on that ending.
        const char* rows;
    };
    const Case cases[] = {
        {"second entry without amount",
         [](json::Value& l) { l.as_array()[1].as_object().erase("amount"); }, "EUR;26,31\r\n"},
        {"first entry with null amount", [](json::Value& l) { l.as_array()[0].at("amount") = json::Value(); }, ""},
        {"third entry no object", [](json::Value& l) { l.as_array()[2] = "CHF"; }, "EUR;26,31\r\nEUR;20,00\r\n"},
        {"list that is null", [](json::Value& l) { l = json::Value(); }, ""},
    };
    for (const Case& c : cases) {
        // Each case needs its own folder because convert_documents always writes below "out".
        test::TempDir case_dir;
        json::Value document = totals_document();
        c.spoil(member(document, {"cash_point_closing", "cash_statement", "payment", "cash_amounts_by_currency"}));
        const test::ConvertedSet set = test::convert_documents(case_dir, {document});
        std::string expected_rows;
        // Cuts one row at a time off the front, its CRLF included, and puts the key before it. An
        // empty text skips the loop and expects an empty table.
        for (std::string_view rest = c.rows; !rest.empty();) {
            const std::size_t end = rest.find("\r\n") + 2;
            expected_rows.append(KEY).append(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        EXPECT_EQ(set.rows(Table::cash_per_currency), expected_rows) << c.what;
        // The warning quotes the whole cash_statement, so the expected text is built from the
        // document after it was spoiled.
        const std::string warning =
            " - WARNING: Error in reading cash_statement" + compact_json(cash_statement_of(document)) + "\n";
        EXPECT_EQ(test::occurrences(set.log(), warning), 1u) << c.what << "\n" << set.log();
        // The closing goes on with its payment rows.
        EXPECT_EQ(test::occurrences(set.rows(Table::payment), "\r\n"), 2u) << c.what;
        // TearDown runs only after the last case, but case_dir disappears at the end of each pass.
        // The log file is detached here so that no record of a later case goes to it.
        log::root().remove_file_outputs();
    }
}

// An absent list is a legitimate state and stays silent, unlike the null list in the test above,
// which is warned about.
TEST_F(ClosingTotalsTest, PaymentWithoutCashPerCurrencyListWritesNoRowsAndNoWarning) {
    json::Value document = totals_document();
    member(document, {"cash_point_closing", "cash_statement", "payment"}).as_object().erase("cash_amounts_by_currency");
    const test::ConvertedSet set = test::convert_documents(dir, {document});
    EXPECT_EQ(set.rows(Table::cash_per_currency), "");
    EXPECT_EQ(set.log().find("Error in reading"), std::string::npos);
}

TEST_F(ClosingTotalsTest, FaultyTotalsEndTheRunAndKeepTheRowsBefore) {
    struct Case {
        const char* what;
        void (*spoil)(json::Value& cash_statement);
        // How many businesscases rows are written before the fault is met. A sound document gives
        // four.
        std::size_t business_case_rows;
    };
    // The counts follow the order of writing: a fault in entry (1, 0) comes after the two rows of
    // the first case. Payment types come after all business cases, hence 4. Key 48 fails where 41
    // passes, because its last character, 8, is no usable key either.
    const Case cases[] = {
        {"business case without amounts_per_vat_id",
         [](json::Value& cs) { cs.at("business_cases").as_array()[1].as_object().erase("amounts_per_vat_id"); }, 2},
        {"entry without incl_vat", [](json::Value& cs) { vat_entry(cs, 0, 1).as_object().erase("incl_vat"); }, 1},
        {"incl_vat as text", [](json::Value& cs) { vat_entry(cs, 0, 1).at("incl_vat") = "1070"; }, 1},
        {"incl_vat as text beside excl_vat", [](json::Value& cs) { vat_entry(cs, 1, 0).at("incl_vat") = "10.0"; }, 2},
        {"incl_vat null", [](json::Value& cs) { vat_entry(cs, 0, 0).at("incl_vat") = json::Value(); }, 0},
        {"excl_vat without vat", [](json::Value& cs) { vat_entry(cs, 1, 0).as_object().erase("vat"); }, 2},
        {"excl_vat null", [](json::Value& cs) { vat_entry(cs, 1, 0).at("excl_vat") = json::Value(); }, 2},
        {"key that cannot be settled", [](json::Value& cs) { vat_entry(cs, 2, 0).at("id") = 48; }, 3},
        {"payment type without amount",
         [](json::Value& cs) { member(cs, {"payment", "payment_types"}).as_array()[1].as_object().erase("amount"); },
         4},
        {"payment type with null amount",
         [](json::Value& cs) { member(cs, {"payment", "payment_types"}).as_array()[0].at("amount") = json::Value(); },
         4},
    };
    for (const Case& c : cases) {
        test::TempDir case_dir;
        json::Value document = totals_document();
        c.spoil(cash_statement_of(document));
        EXPECT_THROW(test::convert_documents(case_dir, {document}), std::exception) << c.what;
        // convert_documents throws before it can return its set, so the rows are read from the
        // folder the broken run left behind.
        const test::ConvertedSet set{test::unfinished_set(case_dir / "out")};
        EXPECT_EQ(test::occurrences(set.rows(Table::businesscases), "\r\n"), c.business_case_rows) << c.what;
        log::root().remove_file_outputs();
    }
}

// The cash cross-check of the audit adds the amounts of the "Bar" payment rows.
TEST(PaymentTypes, AddCashAmountsToTheAuditSumWhenTheAuditIsOn) {
    // Only the type decides, in exact spelling: 26.31 + 19 + 0.5 = 45.81. The amount given as text
    // counts, the tip counts despite its name, and "bar" in lower case does not.
    json::Value closing = parse_json(R"({"cash_statement": {"payment": {"payment_types": [
        {"type": "Bar", "name": "Bargeld", "amount": 26.31},
        {"type": "Bar", "name": "Bargeld CHF", "amount": 19},
        {"type": "Bar", "name": "Trinkgeld", "amount": "0.5"},
        {"type": "Unbar", "name": "EC-Karte", "amount": 45.0},
        {"type": "bar", "name": "Kleinschreibung", "amount": 1000}
    ]}}})");
    for (const bool audit : {true, false}) {
        test::TempDir dir;
        CsvSet csv(dir.path());
        RunState run{csv};
        run.fiscalauditcheck = audit;
        ClosingState st{closing, {"K1", "2024", "7"}, {}, {}};
        st.audit_cash_sum = 0.0;
        write_payment_types(run, st);
        // Closed before payment.csv is read back below.
        csv.close();
        EXPECT_DOUBLE_EQ(st.audit_cash_sum, audit ? 45.81 : 0.0);
        // The header and five payment rows. The audit switch changes the sum, not what is written.
        EXPECT_EQ(test::occurrences(test::read_file(dir / "payment.csv"), "\r\n"), 6u);
    }
}

}  // namespace
}  // namespace kfk
