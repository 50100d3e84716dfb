/*
 * Checks the rows, log records and console lines that write_transaction leaves behind for receipts
 * given as short JSON texts. Most tests build receipts with transaction() and list_of(), pass them
 * through write_receipts() and compare whole tables, so an extra or reordered row fails just as a
 * wrong one does. Expected rows mostly go through keyed(), which puts the harness's default
 * closing key in front. Two small tests call get_correct_transaction_type and
 * tse_process_data_field directly. The last test sends a stored closing through run_parser and
 * compares the tables with expected files on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "conversion/receipt_data.hpp"
#include "conversion/run_parser.hpp"
#include "conversion/transaction_type.hpp"
#include "receipt_test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;
using receipt_test::keyed;
using receipt_test::list_of;
using receipt_test::transaction;
using receipt_test::TSE;
using receipt_test::write_receipts;

// Receipt data with a single line that has one VAT entry. A receipt written in full leaves one row
// each in lines and lines_vat, so the guard tests can tell from these tables whether a receipt got
// as far as its lines.
constexpr std::string_view ONE_LINE =
    R"({"lines":[{"id":"1","business_case":{"type":"Umsatz","amounts_per_vat_id":[{"id":1,"incl_vat":2.5,"excl_vat":2.1,"vat":0.4}]},"text":"Tee"}]})";

// The guard logs both messages for an abandoned receipt, this one first. Tests append the
// receipt's id, or nothing when no id can be read.
const std::string GUARD_ENTRIES = "INFO: Could not create all entries for the following Transaction: \ntransaction_id: \t";
const std::string GUARD_FILES = "INFO: Could not create all files for the following Transaction: \ntransaction_id: \t";

// ---------------------------------------------------------------- transactions

TEST(ReceiptHeadTest, HeadAndCustomerColumnsWithTheirDefaults) {
    // The second head repeats id, user and closing_cash_register, and the later value replaces the
    // earlier one whole: the user loses its name and the register its slave_id. That leaves the
    // user name and terminal columns empty, while the numeric user id 5 is written like a text id.
    const auto out = write_receipts(list_of({
        transaction(R"("name":"Tisch; 4","storno":"wahr","buyer":{"name":"Meier","id":"K-9","type":"Firma",)"
                    R"("address":{"street":"Weg 1","postal_code":"78462","city":"Konstanz","country_code":"DEU"},)"
                    R"("vat_id_number":"DE1"})",
                    R"({"full_amount_incl_vat":1234.5,"notes":"bar","lines":[]})"),
        transaction(R"("id":"8","buyer":{"name":"Kunz"},"user":{"id":5},"closing_cash_register":{"id":"QM-9"})",
                    R"({"lines":[]})"),
    }));
    // The storno text "wahr" comes out as 1 and an absent storno as 0. The amount 1234.5 gets a
    // thousands point and a decimal comma, 1.234,50, and an absent amount becomes 0,00. The name
    // with a semicolon is quoted so that it stays one column.
    EXPECT_EQ(out[Table::transactions],
              keyed({"7;7;Beleg;\"Tisch; 4\";T1;1;S;E;4;Eva;1.234,50;Meier;K-9;Firma;Weg 1;78462;Konstanz;DEU;DE1;bar",
                     "8;7;Beleg;;;0;S;E;5;;0,00;Kunz;;;;;;;;"}));
    EXPECT_EQ(out.log, receipt_test::Lines{});
}

TEST(ReceiptHeadTest, TerminalIdOnlyForARegisterWithTerminals) {
    receipt_test::ReceiptSetup setup;
    // The head still carries slave_id T1 from transaction(), but a register without a slaves list
    // leaves the terminal column empty.
    setup.register_has_slaves = false;
    const auto out = write_receipts(list_of({transaction("", R"({"lines":[]})")}), setup);
    EXPECT_EQ(out[Table::transactions], keyed({"7;7;Beleg;;;0;S;E;4;Eva;0,00;;;;;;;;;"}));
}

// One receipt, the taxonomy version it is written under, and the type and amount expected in its
// transactions row.
struct TypeCase {
    // Also becomes part of the generated test name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* name;
    const char* taxonomy;
    // A single JSON object; the test body adds the list brackets.
    std::string transaction;
    // Empty when no type could be settled, as for the unfinished receipt whose lines have
    // different business case names.
    const char* bon_typ;
    const char* console;  // expected console line, or empty
    // Set only by the case whose data has full_amount_incl_vat 1.0, which is written as 1,00.
    const char* amount = "0,00";
};

// Sets the type by repeating the key: transaction() has already written type Beleg into the head,
// and the later value wins.
std::string typed(std::string_view type, std::string_view data, std::string_view security = TSE) {
    return transaction(R"("type":")" + std::string(type) + "\"", data, security);
}

// The process type makes a 2.0.0 receipt an order even though its head says Beleg. The
// signature_counter has to be there: a TSE row with a finish_transaction needs it, and without it
// the console would get a line that the case does not expect.
constexpr std::string_view ORDER_TSE =
    R"({"tse":{"finish_transaction":{"process_type":"Bestellung-V1","signature_counter":1}}})";
// Without a finish_transaction there is no process type to go by, so under 2.0.0 the type is
// settled from the receipt's amount or its lines instead.
constexpr std::string_view UNFINISHED_TSE = R"({"tse":{"module_id":1}})";
// Both lines carry the name Bestellung, which turns an unfinished receipt into AVBestellung.
// MIXED_LINES differs only in its second name, and that is enough to leave the type empty.
constexpr std::string_view ORDER_LINES =
    R"({"lines":[{"id":"1","business_case":{"type":"Umsatz","name":"Bestellung"}},)"
    R"({"id":"2","business_case":{"type":"Umsatz","name":"Bestellung"}}]})";
constexpr std::string_view MIXED_LINES =
    R"({"lines":[{"id":"1","business_case":{"type":"Umsatz","name":"Bestellung"}},)"
    R"({"id":"2","business_case":{"type":"Umsatz","name":"Verkauf"}}]})";

// GoogleTest finds this function through the type's namespace and uses it to show the parameter;
// without it a failure would print the bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class BonTypTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(BonTypTest, WritesTheCorrectedType) {
    const TypeCase& c = GetParam();
    receipt_test::ReceiptSetup setup;
    setup.taxonomy_version = c.taxonomy;
    // Only the transactions table and the console are compared. The log is left out because the
    // case with the data "{}" also logs that it has no lines.
    const auto out = write_receipts("[" + c.transaction + "]", setup);
    // typed() changes nothing in the head but the type, so the remaining columns are those of
    // transaction() for every case.
    const std::string row = std::string("7;7;") + c.bon_typ + ";;T1;0;S;E;4;Eva;" + c.amount + ";;;;;;;;;";
    EXPECT_EQ(out[Table::transactions], keyed({row}));
    // An empty expected text means that nothing at all may be printed; otherwise the given line
    // must be the whole output.
    if (*c.console) EXPECT_EQ(out.console, (receipt_test::Lines{c.console}));
    else EXPECT_EQ(out.console, receipt_test::Lines{});
}

// The later_ cases run under 2.1.0, where the head's type is kept except that Bestellung becomes
// AVBestellung, and where security may be absent. The old_ cases run under 2.0.0, where the
// process type comes first and, without one, the amount or the lines decide: a head of type
// AVTransfer with the amount 1.0 and an unfinished TSE is written as Beleg. The last argument
// turns the name field into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BonTypTest,
    ::testing::Values(
        TypeCase{"later_order_gets_av", "2.1.0", typed("Bestellung", R"({"lines":[]})"), "AVBestellung", ""},
        TypeCase{"later_av_order_stays", "2.1.0", typed("AVBestellung", R"({"lines":[]})"), "AVBestellung", ""},
        TypeCase{"later_other_type_stays", "2.1.0", typed("AVTransfer", R"({"lines":[]})"), "AVTransfer", ""},
        TypeCase{"later_without_security", "2.1.0", typed("Beleg", R"({"lines":[]})", ""), "Beleg", ""},
        TypeCase{"old_order_by_process_type", "2.0.0", typed("Beleg", R"({"lines":[]})", ORDER_TSE), "AVBestellung",
                 ""},
        TypeCase{"old_other_process_type_keeps_head_type", "2.0.0", typed("Bestellung", R"({"lines":[]})"),
                 "Bestellung", ""},
        TypeCase{"old_unfinished_with_amount_is_receipt", "2.0.0",
                 typed("AVTransfer", R"({"full_amount_incl_vat":1.0,"lines":[]})", UNFINISHED_TSE), "Beleg", "",
                 "1,00"},
        TypeCase{"old_unfinished_order_lines", "2.0.0", typed("Beleg", ORDER_LINES, UNFINISHED_TSE), "AVBestellung",
                 "SECURITY OBJECT IS MISSING in BON_ID:7, COMPARING LINE OBJECTS FOR EQUAL BUSINESS_CASE NAME."},
        TypeCase{"old_unfinished_mixed_lines_unsettled", "2.0.0", typed("Beleg", MIXED_LINES, UNFINISHED_TSE), "",
                 "SECURITY OBJECT IS MISSING in BON_ID:7, COMPARING LINE OBJECTS FOR EQUAL BUSINESS_CASE NAME."},
        TypeCase{"old_unfinished_without_lines", "2.0.0", typed("Bestellung", "{}", UNFINISHED_TSE), "Beleg",
                 "BON_ID: 7All expected cases have been exhausted. Might be worth looking into this case."}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// With no amount, no lines and no finished TSE the function runs out of cases, returns Beleg and
// prints a notice, with a fixed text where the id would stand. Calling it directly also shows the
// line feed at the end, which split_lines() would take away.
TEST(TransactionTypeTest, MissingIdIsNamedOnTheConsole) {
    const json::Value t = parse_json(R"({"head":{"type":"Beleg"},"data":{},"security":{"tse":{}}})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_correct_transaction_type(t), "Beleg");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BON_ID: BON_ID IS MISSINGAll expected cases have been exhausted. Might be worth looking into this "
              "case.\n");
}

// ---------------------------------------------------------------- the guard

TEST(ReceiptGuardTest, OldTaxonomyReceiptWithoutSecurityGetsNoRowsAndTheNextOneIsWritten) {
    // Under 2.0.0 the type for the transactions row depends on the security object, so a receipt
    // with a complete head but no security fails before its first row.
    receipt_test::ReceiptSetup setup;
    setup.taxonomy_version = "2.0.0";
    const auto out = write_receipts(
        list_of({transaction("", ONE_LINE, ""), transaction(R"("id":"8")", R"({"lines":[]})")}), setup);
    EXPECT_EQ(out[Table::transactions], keyed({"8;7;Beleg;;T1;0;S;E;4;Eva;0,00;;;;;;;;;"}));
    // Receipt 7 had a line to write and receipt 8 has none, so the empty table shows that 7 was
    // given up before its lines.
    EXPECT_EQ(out[Table::lines], receipt_test::Lines{});
    EXPECT_EQ(out[Table::lines_vat], receipt_test::Lines{});
    EXPECT_EQ(out[Table::allocation_groups], keyed({"8;"}));
    EXPECT_EQ(out.console, (receipt_test::Lines{"DEBUG: EXCEPTION: 17: Schlüssel fehlt: 'security'"}));
    EXPECT_EQ(out.log, (receipt_test::Lines{GUARD_ENTRIES + "7", GUARD_FILES + "7"}));
}

TEST(ReceiptGuardTest, FaultInALineAbandonsTheRestOfTheReceiptOnly) {
    const std::string data =
        R"({"lines":[{"id":"1","business_case":{"type":"Umsatz","amounts_per_vat_id":[{"id":1,"incl_vat":2.5,"excl_vat":2.1,"vat":0.4}]}},)"
        R"({"id":"2","business_case":{"type":["Umsatz"]}},)"
        R"({"id":"3","business_case":{"type":"Umsatz"}}]})";
    const auto out = write_receipts(list_of({transaction("", data), transaction(R"("id":"8")", ONE_LINE)}));
    EXPECT_EQ(out[Table::lines_vat], keyed({"7;1;1;2,50;2,10;0,40", "8;1;1;2,50;2,10;0,40"}));
    // ASSERT ends the test on a wrong count, because the next two checks index into the rows.
    ASSERT_EQ(out[Table::lines].size(), 2u);
    EXPECT_TRUE(out[Table::lines][0].starts_with("K1;2024-05-02;17;7;1;"));
    EXPECT_TRUE(out[Table::lines][1].starts_with("K1;2024-05-02;17;8;1;"));
    EXPECT_EQ(out[Table::transactions_tse].size(), 1u);  // only the second receipt's
    EXPECT_TRUE(out[Table::transactions_tse][0].starts_with("K1;2024-05-02;17;8;"));
    EXPECT_EQ(out.console, (receipt_test::Lines{"DEBUG: EXCEPTION: 17: Text erwartet, Liste gefunden"}));
    EXPECT_EQ(out.log, (receipt_test::Lines{GUARD_ENTRIES + "7", GUARD_FILES + "7"}));
}

TEST(ReceiptGuardTest, MissingDataIsReportedAfterTheHeadRows) {
    // Spelled exactly as the log is expected to quote it back, so a space or a changed key order
    // here would break the comparison below.
    const std::string without_data =
        R"({"head":{"id":"7","number":7,"type":"Beleg","timestamp_start":"S","timestamp_end":"E","user":{"id":"4"},"closing_cash_register":{"id":"QM-9"}}})";
    // The second receipt is a bare text, so even the lookup of its head fails and its guard
    // messages end without an id.
    const auto out = write_receipts("[" + without_data + R"(,"kaputt"])");
    // The head alone is enough for the transactions row and the allocation group row. The fault
    // comes only when data is looked up after them.
    EXPECT_EQ(out[Table::transactions], keyed({"7;7;Beleg;;;0;S;E;4;;0,00;;;;;;;;;"}));
    EXPECT_EQ(out[Table::allocation_groups], keyed({"7;"}));
    EXPECT_EQ(out.console, (receipt_test::Lines{"DEBUG: EXCEPTION: 17: Schlüssel fehlt: 'data'",
                                         "DEBUG: EXCEPTION: 17: 'head' kann in einem Text nicht nachgeschlagen werden"}));
    EXPECT_EQ(out.log, (receipt_test::Lines{"INFO:Transaction header missing (head, data). Pls verify:" + without_data,
                                     "INFO: Will try to take all info that is possible.", GUARD_ENTRIES + "7",
                                     GUARD_FILES + "7",
                                     "INFO:Transaction header missing (head, data). Pls verify:\"kaputt\"",
                                     "INFO: Will try to take all info that is possible.", GUARD_ENTRIES,
                                     GUARD_FILES}));
}

TEST(ReceiptGuardTest, PathThroughAValueOfTheWrongKindAbandonsTheReceipt) {
    // Each entry puts a text where an object or a list is expected, with the number of rows the
    // receipt leaves in all tables together. The first four fail while the transactions row is
    // being put together and leave nothing; allocation_groups is read later, so that one row is
    // already there.
    const std::pair<const char*, std::size_t> cases[] = {
        {R"("user":"Eva")", 0},
        {R"("closing_cash_register":"QM-9")", 0},
        {R"("buyer":"Kunz")", 0},
        {R"("buyer":{"address":"Weg 1"})", 0},
        {R"("allocation_groups":"Terrasse")", 1},  // after the transactions row
    };
    for (const auto& [head_extra, rows] : cases) {
        const auto out = write_receipts(list_of({transaction(head_extra, ONE_LINE)}));
        // The sum over all tables also catches a stray row in a table that the test does not name.
        EXPECT_EQ(out.row_count(), rows) << head_extra;
        EXPECT_EQ(out.log, (receipt_test::Lines{GUARD_ENTRIES + "7", GUARD_FILES + "7"})) << head_extra;
    }
}

// ---------------------------------------------------------------- incomplete head

TEST(IncompleteHeadTest, DataRowsCarryTheHeadsOwnIdAndLinesItsRegisterOrTheDefault) {
    const std::string data =
        R"({"amounts_per_vat_id":[{"id":1,"incl_vat":2.5,"excl_vat":2.1,"vat":0.4}],"payment_types":[{"type":"Bar","amount":2.5}],)"
        R"("lines":[{"id":"1","business_case":{"type":"Umsatz"},"text":"Tee"}]})";
    // Neither head is complete, so the head's own tables stay empty while the data is still
    // written. The first head gives the id 7 and the register QM-9. The second has no id and a
    // text for its register, so its rows start with an empty id and its line takes the run's
    // default, QM-DEFAULT. In a complete head the same text would abandon the receipt.
    const auto out = write_receipts(
        R"([{"head":{"id":"7","type":"Beleg","closing_cash_register":{"id":"QM-9"}},"data":)" + data +
        R"(,"security":)" + std::string(TSE) + R"(},{"head":{"closing_cash_register":"QM-9"},"data":)" + data + "}]");
    EXPECT_EQ(out[Table::transactions], receipt_test::Lines{});
    EXPECT_EQ(out[Table::allocation_groups], receipt_test::Lines{});
    EXPECT_EQ(out[Table::transactions_vat], keyed({"7;1;2,50;2,10;0,40", ";1;2,50;2,10;0,40"}));
    EXPECT_EQ(out[Table::datapayment], keyed({"7;Bar;;EUR;;2,50", ";Bar;;EUR;;2,50"}));
    EXPECT_EQ(out[Table::lines], keyed({"7;1;;Tee;QM-9;Umsatz;;1;0;;;;;;;;;", ";1;;Tee;QM-DEFAULT;Umsatz;;1;0;;;;;;;;;"}));
    // The second receipt has no security object, which costs it the TSE row but leaves no log
    // record.
    EXPECT_EQ(out[Table::transactions_tse], keyed({"7;1;11;L1;L2;Kassenbeleg-V1;22;SIG;;PD"}));
    EXPECT_EQ(out.log, receipt_test::Lines{});
}

// Security is needed under 2.0.0 to settle the type of the transactions row. A head with nothing
// but an id gets no such row, so the line is written without it.
TEST(IncompleteHeadTest, OldTaxonomyNeedsNoSecurityWithoutAHeadRow) {
    receipt_test::ReceiptSetup setup;
    setup.taxonomy_version = "2.0.0";
    const auto out = write_receipts(R"([{"head":{"id":"7"},"data":)" + std::string(ONE_LINE) + "}]", setup);
    EXPECT_EQ(out[Table::lines_vat], keyed({"7;1;1;2,50;2,10;0,40"}));
    EXPECT_EQ(out.log, receipt_test::Lines{});
}

// ---------------------------------------------------------------- references, allocation groups

TEST(HeadReferenceTest, ObjectGivesARowAndAnythingUnreadableAWarning) {
    // Of the three references only the first can be used: the second is a list instead of an
    // object and the third has no id.
    const std::string ok = R"("references":{"type":"Transaktion","name":"Storno","date":"D","cash_register_id":"QM-9","cash_point_closing":16,"id":499})";
    const std::string as_list = R"("references":[{"type":"Transaktion","id":"499"}])";
    const std::string without_id = R"("references":{"type":"Transaktion"})";
    const auto out = write_receipts(list_of({transaction(ok, R"({"lines":[]})"),
                                             transaction(as_list, R"({"lines":[]})"),
                                             transaction(without_id, R"({"lines":[]})")}));
    EXPECT_EQ(out[Table::references], keyed({"7;;Transaktion;Storno;D;QM-9;16;499"}));
    // An unreadable reference costs only its own row; all three receipts keep their transactions
    // row.
    EXPECT_EQ(out[Table::transactions].size(), 3u);
    // The warning quotes the whole head and not just the reference, so this text repeats the head
    // that transaction() builds, and both must change together. The reference and the closing
    // brace are appended below.
    const std::string head =
        R"({"id":"7","number":7,"type":"Beleg","timestamp_start":"S","timestamp_end":"E","user":{"id":"4","name":"Eva"},"closing_cash_register":{"id":"QM-9","slave_id":"T1"},)";
    EXPECT_EQ(out.log, (receipt_test::Lines{"WARNING: Transaction Head Reference missing Variables" + head + as_list + "}",
                                     "WARNING: Transaction Head Reference missing Variables" + head + without_id + "}"}));
}

TEST(AllocationGroupsTest, OneRowPerGroupOrOneEmptyRowAndPlainKeyColumns) {
    receipt_test::ReceiptSetup setup;
    // The two keys get different register ids so that the rows show which one a writer uses:
    // allocation_groups takes plain_key and quotes its semicolon as a CSV field, transactions
    // takes key.
    setup.key = {"TEXT-KEY", "2024-05-02", "17"};
    setup.plain_key = {"K;1", "2024-05-02", "17"};
    const auto out = write_receipts(list_of({
                                        transaction(R"("allocation_groups":["Terrasse","Saal; oben"])", R"({"lines":[]})"),
                                        transaction(R"("id":"8")", R"({"lines":[]})"),
                                        transaction(R"("id":"9","allocation_groups":[])", R"({"lines":[]})"),
                                    }),
                                    setup);
    // Receipt 7 names two groups and gets two rows. Receipt 8 has no allocation_groups and gets
    // one row with an empty group, while the empty list of receipt 9 gives no row at all.
    EXPECT_EQ(out[Table::allocation_groups], (receipt_test::Lines{"\"K;1\";2024-05-02;17;7;Terrasse", "\"K;1\";2024-05-02;17;7;\"Saal; oben\"",
                            "\"K;1\";2024-05-02;17;8;"}));
    EXPECT_TRUE(out[Table::transactions][0].starts_with("TEXT-KEY;"));
}

// ---------------------------------------------------------------- transactions_vat, datapayment

TEST(TransactionsVatTest, StopsAtTheFirstIncompleteEntry) {
    // Three ways to be incomplete: a null value, an absent one, and a text in place of the object.
    // Each stands between two complete entries, so the absence of entry 3 shows that the writer
    // stops there and does not just skip the bad one.
    for (const char* bad : {R"({"id":2,"incl_vat":1.0,"excl_vat":1.0,"vat":null})", R"({"id":2,"incl_vat":1.0,"vat":0.0})",
                            R"("2")"}) {
        // The empty lines list is needed, because a receipt without the lines key logs a record of
        // its own and the comparison of the log would fail.
        const std::string data = R"({"lines":[],"amounts_per_vat_id":[{"id":1,"incl_vat":11.9,"excl_vat":10,"vat":1.9},)" +
                                 std::string(bad) + R"(,{"id":3,"incl_vat":1,"excl_vat":1,"vat":0}]})";
        const auto out = write_receipts(list_of({transaction("", data)}));
        EXPECT_EQ(out[Table::transactions_vat], keyed({"7;1;11,90;10,00;1,90"})) << bad;
        // The warning is the only record, so stopping here does not set off the guard.
        EXPECT_EQ(out.log, (receipt_test::Lines{"WARNING: Bonkopf_UST Info missing at :" + std::string(bad)}));
    }
}

TEST(DatapaymentTest, DefaultsAndStopAtTheFirstEntryWithoutTypeOrAmount) {
    // The first entry has no currency and gets EUR. A null foreign_amount counts as absent and
    // leaves its column empty, but a null amount ends the list: the fourth entry gets no row, and
    // the fifth is not reached although it has a type and an amount.
    const std::string data =
        R"({"lines":[],"payment_types":[{"type":"Bar","name":"Bargeld","amount":5},)"
        R"({"type":"Bar","currency_code":"CHF","foreign_amount":1000,"amount":1052.1},)"
        R"({"type":"Unbar","foreign_amount":null,"amount":1},)"
        R"({"type":"Unbar","amount":null},{"type":"Unbar","amount":3}]})";
    const auto out = write_receipts(list_of({transaction("", data)}));
    EXPECT_EQ(out[Table::datapayment],
              keyed({"7;Bar;Bargeld;EUR;;5,00", "7;Bar;;CHF;1.000,00;1.052,10", "7;Unbar;;EUR;;1,00"}));
    EXPECT_EQ(out.log, (receipt_test::Lines{R"(WARNING:Payment types information missing at:{"type":"Unbar","amount":null})"}));

    // An absent type ends the list just as a null amount does, here at the first entry, so the
    // table stays empty.
    const auto without_type = write_receipts(list_of({transaction("", R"({"lines":[],"payment_types":[{"amount":3}]})")}));
    EXPECT_EQ(without_type[Table::datapayment], receipt_test::Lines{});
    EXPECT_EQ(without_type.log, (receipt_test::Lines{R"(WARNING:Payment types information missing at:{"amount":3})"}));
}

// ---------------------------------------------------------------- transactions_tse

TEST(TransactionsTseTest, ValuesNeededOnlyWithTheirTransactionPart) {
    // Receipt 7 has no start_transaction, so its transaction_number 12 is left out of the row, and
    // its finish_transaction gets by with the signature_counter alone. Receipt 8 has a start but
    // no transaction_number, receipt 9 a finish but no signature_counter, and receipt 10 a text as
    // its start_transaction; each of these gets a warning instead of a row.
    const auto out = write_receipts(list_of({
        transaction("", R"({"lines":[]})",
                    R"({"tse":{"module_id":3,"transaction_number":12,"error_description":"Ausfall",)"
                    R"("finish_transaction":{"signature_counter":44}}})"),
        transaction(R"("id":"8")", R"({"lines":[]})", R"({"tse":{"module_id":3,"start_transaction":{"log_time":"L1"}}})"),
        transaction(R"("id":"9")", R"({"lines":[]})", R"({"tse":{"module_id":3,"finish_transaction":{"log_time":"L2"}}})"),
        transaction(R"("id":"10")", R"({"lines":[]})", R"({"tse":{"transaction_number":5,"start_transaction":"L1"}})"),
        transaction(R"("id":"11")", R"({"lines":[]})", R"({"other":{}})"),
    }));
    EXPECT_EQ(out[Table::transactions_tse], keyed({"7;3;;;;;44;;Ausfall;"}));
    // Three lines for five receipts: receipt 11, whose security object has no tse, gets no row, no
    // console line and no log record.
    EXPECT_EQ(out.console, (receipt_test::Lines{"DEBUG: EXCEPTION: 16: Schlüssel fehlt: 'transaction_number'",
                                         "DEBUG: EXCEPTION: 16: Schlüssel fehlt: 'signature_counter'",
                                         "DEBUG: EXCEPTION: 16: 'log_time' kann in einem Text nicht nachgeschlagen werden"}));
    // The guard's messages do not appear here, because a fault in the TSE values costs a receipt
    // that one row only.
    EXPECT_EQ(out.log, (receipt_test::Lines{"WARNING:Transaction Security info missing in \ntransaction_id: \t8",
                                     "WARNING:Transaction Security info missing in \ntransaction_id: \t9",
                                     "WARNING:Transaction Security info missing in \ntransaction_id: \t10"}));
    EXPECT_EQ(out[Table::transactions].size(), 5u);
}

// The receipt has the full TSE object that transaction() adds by default, so it is the absent
// lines key that keeps the row away. An empty lines list is enough to get one.
TEST(TransactionsTseTest, ReceiptWithoutLinesGetsNoTseRow) {
    const auto out = write_receipts(list_of({transaction(
        "", R"({"full_amount_incl_vat":5,"amounts_per_vat_id":[{"id":1,"incl_vat":5,"excl_vat":4.2,"vat":0.8}],"payment_types":[{"type":"Bar","amount":5}]})")}));
    EXPECT_EQ(out[Table::transactions].size(), 1u);
    EXPECT_EQ(out[Table::allocation_groups].size(), 1u);
    EXPECT_EQ(out[Table::transactions_vat].size(), 1u);
    EXPECT_EQ(out[Table::datapayment].size(), 1u);
    EXPECT_EQ(out[Table::transactions_tse], receipt_test::Lines{});
    EXPECT_EQ(out.log, (receipt_test::Lines{"INFO: No lines object in transaction data object. Will avoid creation of entries "
                                     "to files related with this object and its subobjects:\n Z_NR: 17 BON_ID: 7 "
                                     "BON_NR: 7"}));
}

TEST(TseProcessDataTest, LineFeedsBecomeBackslashNAndTheQuotingRuleKeepsTheRecordWhole) {
    // Pairs of process data and the CSV field expected for it. A line feed becomes a backslash and
    // an n, so on its own it needs no quotes. A semicolon, a quote or a carriage return puts the
    // field in quotes and doubles the quotes inside it, so "Eis" with its quotes ends up between
    // three quotes on either side.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Beleg^12.00_0.00^12.00:Bar", "Beleg^12.00_0.00^12.00:Bar"},
        {"1;\"Eis\";3.99", "\"1;\"\"Eis\"\";3.99\""},
        {"2;\"Radler\";4.50\n1;\"Kuchen\";3.90", "\"2;\"\"Radler\"\";4.50\\n1;\"\"Kuchen\"\";3.90\""},
        {"a\nb", "a\\nb"},
        {"\"Eis\"", "\"\"\"Eis\"\"\""},
        {"x;\"", "\"x;\"\"\""},
        {"a\r\nb;c", "\"a\r\\nb;c\""},
        {"a\r\nb", "\"a\r\\nb\""},  // the CR left beside the \n keeps the quotes
        {"Beleg^1.00\r1.00:Bar", "\"Beleg^1.00\r1.00:Bar\""},
        {"", ""},
    };
    for (const auto& [data, field] : cases) EXPECT_EQ(tse_process_data_field(data), field) << data;
}

// ---------------------------------------------------------------- a whole closing

std::vector<std::string> messages_of(const std::string& log_text) {
    // Records begin with "YYYY-MM-DD HH:MM:SS,mmm - "; a message may span lines.
    std::vector<std::string> messages;
    for (const std::string& line : receipt_test::split_lines(log_text)) {
        // The length is tested first because the positions after it are read without a bounds
        // check. Index 10 is the space between date and time, 19 the comma before the milliseconds
        // and 23 to 25 the separator, so the message begins at 26.
        const bool record_start = line.size() >= 26 && line[4] == '-' && line[10] == ' ' && line[19] == ',' &&
                                  line.compare(23, 3, " - ") == 0;
        // Any other line continues the message before it and gets its line feed back; lines ahead
        // of the first record are dropped.
        if (record_start) messages.push_back(line.substr(26));
        else if (!messages.empty()) messages.back() += "\n" + line;
    }
    return messages;
}

// The root logger is shared by the whole test program, so TearDown takes off the file outputs and
// puts the level back to WARNING before the next test. It runs while dir still exists, so the log
// file is let go before its folder object is destroyed.
class ReceiptsGoldenTest : public ::testing::Test {
protected:
    void TearDown() override {
        log::root().remove_file_outputs();
        log::root().set_level(log::WARNING);
    }
    test::TempDir dir;
};

TEST_F(ReceiptsGoldenTest, RichClosingFillsTheReceiptAndLineTablesExactly) {
    const fs::path data = test::source_dir() / "tests" / "data" / "conversion" / "receipts";
    testing::internal::CaptureStdout();
    // The folder name has a semicolon, a space and a letter outside ASCII to show that such paths
    // work. The INFO messages checked below need the high verbosity; a run with 0 does not log
    // them.
    const RunResult result =
        run_parser({.json_list = {data / "closing.json"}, .csv_dir = dir / "Ausgabe; Kasse ä", .verbose = 4});
    // The capture ends before the first ASSERT, which could otherwise leave the test with stdout
    // still captured.
    const std::vector<std::string> console = receipt_test::split_lines(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(result.status) << result.message;

    // The files are compared whole, header rows and line ends included, so an intended change of
    // the output also needs new files under expected.
    for (Table t : receipt_test::RECEIPT_TABLES) {
        const std::string name(file_name(t));
        EXPECT_EQ(test::read_file(result.output_dir / name), test::read_file(data / "expected" / name)) << name;
    }
    const std::vector<std::string> log = messages_of(test::read_file(result.output_dir / "_Parsing.log"));
    EXPECT_TRUE(receipt_test::contains(log, "INFO: No lines object in transaction data object. Will avoid creation of entries to "
                              "files related with this object and its subobjects:\n Z_NR: 17 BON_ID: 504 BON_NR: 504"));
    // Only the beginning is compared, because the message goes on with the rest of the line's
    // JSON.
    EXPECT_TRUE(receipt_test::contains_prefix(
        log, R"(WARNING: Line is no DSFinV-K position, its amounts are not exported: {"id":"2","business_case":{"type":"Zwischensumme")"));
    EXPECT_TRUE(receipt_test::contains(log, GUARD_ENTRIES + "505"));
    EXPECT_TRUE(receipt_test::contains(log, GUARD_FILES + "505"));
    // The guard names the file and the JSON path of the object that lacks the key.
    EXPECT_TRUE(receipt_test::contains(console, "DEBUG: EXCEPTION: 17: " + (data / "closing.json").string() +
                                                    ": cash_point_closing.transactions[4]: Schlüssel fehlt: 'security'"));
    // The warning about TSE values starts this way, with no space after the colon, and no receipt
    // of this closing should cause one.
    EXPECT_FALSE(receipt_test::contains_prefix(log, "WARNING:Transaction"));
}

}  // namespace
}  // namespace kfk
