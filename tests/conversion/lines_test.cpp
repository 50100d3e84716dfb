/*
 * Feeds receipts written as JSON to the converter and compares the rows of the line tables, the
 * log records and the console lines they produce. The helpers wrap line objects into receipt 7,
 * write_receipts converts the list, and the result is indexed by Table for rows, with log and
 * console beside it. The tests pin three degrees of failure: an entry that is skipped, a line that
 * leaves no rows, and a receipt that is abandoned while the next one goes on. Row order matters
 * for the last two, since what was already written before a fault can stay.
 */
#include <gtest/gtest.h>

#include "conversion/lines.hpp"
#include "core/render.hpp"
#include "receipt_test_support.hpp"

namespace kfk {
namespace {

using receipt_test::keyed;
using receipt_test::list_of;
using receipt_test::transaction;
using receipt_test::write_receipts;

// One receipt (BON_ID 7, terminal QM-9) with the given JSON lines.
receipt_test::ReceiptOutput write_lines(std::string_view lines) {
    // The argument is the inside of the JSON array, objects joined by commas, so a test can also
    // place an element there that is no object, such as a bare 5.
    return write_receipts(list_of({transaction("", R"({"lines":[)" + std::string(lines) + "]}")}));
}

// Receipt 7 with the given lines, then receipt 8 with one sound line.
std::string receipt_followed_by_a_sound_one(std::string_view lines) {
    // Receipt 8 is the control: its row shows that giving up receipt 7 does not end the run.
    return list_of({transaction("", R"({"lines":[)" + std::string(lines) + "]}"),
                    transaction(R"("id":"8")", R"({"lines":[{"id":"1","business_case":{"type":"Umsatz"},"text":"Tee"}]})")});
}

// Both texts end right after the tab, so a test appends the receipt's id to get the whole record,
// as in GUARD_ENTRIES + "7".
const std::string GUARD_ENTRIES = "INFO: Could not create all entries for the following Transaction: \ntransaction_id: \t";
const std::string GUARD_FILES = "INFO: Could not create all files for the following Transaction: \ntransaction_id: \t";
const std::string MISSING_TEXT = "FEHLENDER TEXT - VERGESSEN ODER HINWEIS AUF UNSTIMMIGKEIT";

// ---------------------------------------------------------------- lines

TEST(LinesRowTest, ItemColumnsWithTheirDefaultsAndEmptyWithoutACompleteItem) {
    const auto out = write_lines(
        R"({"id":"1","voucher_id":"G-1","business_case":{"type":"MehrzweckgutscheinKauf","name":"Gutschein","purchaser_agency_id":3},)"
        R"("text":"Gutschein; 20 €","in_house":false,"storno":true,)"
        R"("item":{"number":"G20","gtin":"400","group_id":"9","group_name":"Gutscheine","quantity":1,"price_per_unit":20}},)"
        R"({"id":2,"business_case":{"type":"Umsatz"},)"
        R"("item":{"number":"A","quantity":2,"quantity_factor":0.25,"quantity_measure":"kg","price_per_unit":1234.567}},)"
        R"({"id":"3","business_case":{"type":"Umsatz"},"text":"Ohne Artikel"},)"
        R"({"id":"4","business_case":{"type":"Umsatz"},"text":"Ohne Preis","item":{"number":"B","quantity":1,"quantity_factor":2,"quantity_measure":"kg"}},)"
        R"({"id":"5","business_case":{"type":"Pfand"},"text":"Flasche","in_house":"WAHR","storno":"ja"})");
    EXPECT_EQ(out[Table::lines],
              keyed({"7;1;G-1;\"Gutschein; 20 €\";QM-9;MehrzweckgutscheinKauf;Gutschein;0;1;3;G20;400;9;Gutscheine;"
                     "1,000;1,000;Stück;20,00",
                     "7;2;;" + MISSING_TEXT + ";QM-9;Umsatz;;1;0;;A;;;;2,000;0,250;kg;1.234,57",
                     "7;3;;Ohne Artikel;QM-9;Umsatz;;1;0;;;;;;;;;",
                     "7;4;;Ohne Preis;QM-9;Umsatz;;1;0;;;;;;;;;",
                     "7;5;;Flasche;QM-9;Pfand;;1;ja;;;;;;;;;"}));
    EXPECT_EQ(out[Table::itemamounts], receipt_test::Lines{});
    // Filling in defaults, even the placeholder for a missing text, is not reported in the log.
    EXPECT_EQ(out.log, receipt_test::Lines{});
}

TEST(LinesRowTest, TypeQualifiesWhenOneOfTheNamesOccursInIt) {
    // The names are searched for inside the type, so AnfangsbestandKasse may carry more than the
    // bare name. The search is case-sensitive, which refuses "umsatz". An empty name in the list
    // would occur in every type and make even "" and Zwischensumme qualify.
    const std::pair<std::string_view, bool> cases[] = {
        {"Umsatz", true},          {"Rabatt", true},      {"DifferenzSollIst", true}, {"AnfangsbestandKasse", true},
        {"EinzweckgutscheinEinloesung", true}, {"Zwischensumme", false}, {"umsatz", false}, {"", false},
    };
    for (const auto& [type, qualifies] : cases) EXPECT_EQ(is_bonpos_type(type), qualifies) << type;
    // Pins the size of the list, so that adding or losing a name is a deliberate change here as
    // well.
    EXPECT_EQ(BONPOS_TYPES.size(), 25u);
}

// A line gives its reference and lines_vat rows only together with its lines
// row: a register's info line (a subtotal) is no position, and rows of it
// would name a POS_ZEILE that lines.csv lacks.
TEST(LinesRowTest, ReferenceAndVatRowsOnlyWithALinesRow) {
    const std::string reference = R"("references":[{"type":"Transaktion","id":"9"}])";
    const std::string non_zero = R"([{"id":1,"incl_vat":5,"excl_vat":4.2,"vat":0.8}])";
    // Zero is written as an integer, a decimal, a text and a negative zero, and the second entry
    // has no net or VAT; none of these forms may count as an amount worth a warning.
    const std::string zero = R"([{"id":1,"incl_vat":0,"excl_vat":0.0,"vat":"0.00"},{"id":2,"incl_vat":-0.0}])";
    const std::string warning = "WARNING: Line is no DSFinV-K position, its amounts are not exported: ";
    struct Case {
        std::string name;
        std::string business_case;
        bool lines_row;
        std::size_t vat_rows;
        bool warned;        // the new warning, with the line's dump, and an entry for the report
        bool without_type;  // its own warning and console line, nothing else
    };
    // Zero amounts decide about the warning alone: a qualifying line still writes both zero rows.
    // For an info line one amount is enough to warn, whether it is a gross of 1.19 on its own or
    // the text "x" between two zeros, which cannot be taken for zero.
    const Case cases[] = {
        {"qualifying, non-zero", R"({"type":"Umsatz","amounts_per_vat_id":)" + non_zero + "}", true, 1, false, false},
        {"qualifying, zero", R"({"type":"Umsatz","amounts_per_vat_id":)" + zero + "}", true, 2, false, false},
        {"info line, non-zero", R"({"type":"Zwischensumme","amounts_per_vat_id":)" + non_zero + "}", false, 0, true,
         false},
        {"info line, zero", R"({"type":"Zwischensumme","amounts_per_vat_id":)" + zero + "}", false, 0, false, false},
        {"info line, gross alone", R"({"type":"Zwischensumme","amounts_per_vat_id":[{"id":1,"incl_vat":1.19}]})",
         false, 0, true, false},
        {"info line, amount no number",
         R"({"type":"Zwischensumme","amounts_per_vat_id":[{"id":1,"incl_vat":0,"excl_vat":"x","vat":0}]})", false, 0,
         true, false},
        {"info line, no amounts", R"({"type":"Zwischensumme"})", false, 0, false, false},
        {"without type", R"({"name":"X","amounts_per_vat_id":)" + non_zero + "}", false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Apart from the business case, each line brings all that could give rows: a reference and
        // an item with a base amount. Missing rows are then due to the type and not to missing
        // data. In the raw string \r stays two characters, a JSON escape that becomes a carriage
        // return when parsed.
        const std::string line = R"({"id":"1",)" + reference + R"(,"business_case":)" + c.business_case +
                                 R"(,"text":"Summe\r","item":{"number":"A","quantity":1,"price_per_unit":5,)"
                                 R"("base_amounts_per_vat_id":[{"id":1,"incl_vat":5}]}})";
        // The setup keeps just a pointer, so facts has to live until the receipts are written and
        // the entries are read below.
        ClosingFacts facts;
        receipt_test::ReceiptSetup setup;
        setup.facts = &facts;
        // The second line is sound in each case; it accounts for one lines row, hence 2 or 1 below
        // instead of 1 or 0.
        const auto out = receipt_test::write_receipts(
            list_of({transaction("", R"({"lines":[)" + line + R"(,{"id":"2","business_case":{"type":"Umsatz"},"text":"Tee"}]})")}),
            setup);
        EXPECT_EQ(out[Table::lines].size(), c.lines_row ? 2u : 1u);
        EXPECT_EQ(out[Table::references], c.lines_row ? keyed({"7;1;Transaktion;;;;;9"}) : receipt_test::Lines{});
        EXPECT_EQ(out[Table::lines_vat].size(), c.vat_rows);
        EXPECT_EQ(out[Table::itemamounts].size(), c.lines_row ? 1u : 0u);
        // Parsed and rendered again, because the records hold the compact form of the document and
        // not the text as typed. The warning for an info line dumps the whole line, the one for a
        // missing type just the business case.
        const std::string dump = compact_json(parse_json(line));
        EXPECT_EQ(out.log, c.warned ? receipt_test::Lines{warning + dump}
                           : c.without_type ? receipt_test::Lines{"WARNING: Business_case missing" +
                                                                  compact_json(parse_json(c.business_case))}
                                            : receipt_test::Lines{});
        EXPECT_EQ(out.console.size(), c.without_type ? 1u : 0u);  // the new warning stays off the console
        // Has to stop the test on a wrong size, since the first element is read next.
        ASSERT_EQ(facts.skipped.size(), c.warned || c.without_type ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(facts.skipped[0].reason,
                      "Geschäftsvorfall Zwischensumme ist keine DSFinV-K-Position, Beträge nicht exportiert");
        }
    }
}

// A fault of a qualifying line before its lines row leaves none of its rows;
// those of the lines before it stay.
TEST(LinesRowTest, LineAbandonedBeforeItsLinesRowLeavesNoRowsOfIt) {
    const auto out = write_lines(
        R"({"id":"1","business_case":{"type":"Umsatz","amounts_per_vat_id":[{"id":1,"incl_vat":5}]},"text":"Tee"},)"
        R"({"id":"2","references":[{"type":"Transaktion","id":"9"}],)"
        R"("business_case":{"type":"Umsatz","amounts_per_vat_id":[{"id":1,"incl_vat":5}]},"item":{"number":"A","quantity":null,"price_per_unit":1}})");
    EXPECT_EQ(out[Table::lines], keyed({"7;1;;Tee;QM-9;Umsatz;;1;0;;;;;;;;;"}));
    EXPECT_EQ(out[Table::lines_vat], keyed({"7;1;1;5,00;4,20;0,80"}));
    EXPECT_EQ(out[Table::references], receipt_test::Lines{});
}

// ---------------------------------------------------------------- skipped lines

TEST(MalformedLineTest, LineWithoutIdOrBusinessCaseIsSkippedWithWarningAndConsoleLine) {
    const auto out = write_lines(R"({"business_case":{"type":"Umsatz"}},{"id":"2"},5,)"
                                 R"({"id":"4","business_case":{"type":"Umsatz"},"text":"Tee"})");
    EXPECT_EQ(out[Table::lines], keyed({"7;4;;Tee;QM-9;Umsatz;;1;0;;;;;;;;;"}));
    // The log and the console get the same content in different form: the log text has no space
    // after "WARNING:", while the console text has one and is preceded by "Daten-Fehler: ".
    EXPECT_EQ(out.log, (receipt_test::Lines{R"(WARNING:Missformated line{"business_case":{"type":"Umsatz"}})",
                                     R"(WARNING:Missformated line{"id":"2"})", "WARNING:Missformated line5"}));
    EXPECT_EQ(out.console, (receipt_test::Lines{R"(Daten-Fehler: WARNING: Missformated line{"business_case":{"type":"Umsatz"}})",
                                         R"(Daten-Fehler: WARNING: Missformated line{"id":"2"})",
                                         "Daten-Fehler: WARNING: Missformated line5"}));
}

TEST(MalformedLineTest, BusinessCaseWithoutTypeIsSkippedWithItsReference) {
    // The VAT entry is complete and the reference readable, so nothing but the missing type keeps
    // their rows out.
    const auto out = write_lines(
        R"({"id":"1","references":[{"type":"Transaktion","id":"9"}],)"
        R"("business_case":{"name":"X","amounts_per_vat_id":[{"id":1,"incl_vat":5,"excl_vat":4.2,"vat":0.8}]}},)"
        R"({"id":"2","business_case":{"type":"Umsatz"},"text":"Tee"})");
    EXPECT_EQ(out[Table::references], receipt_test::Lines{});
    EXPECT_EQ(out[Table::lines_vat], receipt_test::Lines{});
    EXPECT_EQ(out[Table::lines].size(), 1u);
    // The dump is the business case alone, without the id of the line around it.
    const std::string dump = R"({"name":"X","amounts_per_vat_id":[{"id":1,"incl_vat":5,"excl_vat":4.2,"vat":0.8}]})";
    EXPECT_EQ(out.log, (receipt_test::Lines{"WARNING: Business_case missing" + dump}));
    EXPECT_EQ(out.console, (receipt_test::Lines{"Daten-Fehler: WARNING: Business_case missing" + dump}));
}

// ---------------------------------------------------------------- references

TEST(LineReferenceTest, FirstElementOnlyAndAWarningWhenItCannotBeRead) {
    // An empty array, an object in place of the array, and a first element without an id. In the
    // last case the second element is complete but is not used instead. The texts are already in
    // compact form, so they serve both as input and as the expected dump in the log.
    const std::string unreadable[] = {
        R"({"id":"2","business_case":{"type":"Umsatz"},"references":[]})",
        R"({"id":"3","business_case":{"type":"Umsatz"},"references":{"type":"Transaktion","id":"9"}})",
        R"({"id":"4","business_case":{"type":"Umsatz"},"references":[{"type":"Transaktion"},{"type":"Transaktion","id":"9"}]})",
    };
    const auto out = write_lines(
        R"({"id":"1","business_case":{"type":"Umsatz"},"references":[)"
        R"({"type":"ExterneRechnung","name":"Angebot","date":"2024-04-20","cash_register_id":"K2","cash_point_closing":3,"id":"A-77"},)"
        R"({"type":"Transaktion","id":"498"}]},)" +
        unreadable[0] + "," + unreadable[1] + "," + unreadable[2]);
    EXPECT_EQ(out[Table::references], keyed({"7;1;ExterneRechnung;Angebot;2024-04-20;K2;3;A-77"}));
    EXPECT_EQ(out[Table::lines].size(), 4u);  // the lines go on
    EXPECT_EQ(out.log, (receipt_test::Lines{"WARNING: Transaction Data Line Reference missing Variables" + unreadable[0],
                                     "WARNING: Transaction Data Line Reference missing Variables" + unreadable[1],
                                     "WARNING: Transaction Data Line Reference missing Variables" + unreadable[2]}));
}

// ---------------------------------------------------------------- lines_vat

TEST(LinesVatTest, OwnAmountsAreTakenAndEntriesWithoutIdOrGrossAreSkipped) {
    // The amounts are complete, so they are taken as given, negative ones included, and an id may
    // be a number or a text. The two entries in the middle lack the gross or the id; each is left
    // out with a warning, and the entry after them is still written.
    const auto out = write_lines(
        R"({"id":"1","business_case":{"type":"Umsatz","amounts_per_vat_id":[)"
        R"({"id":1,"incl_vat":1190,"excl_vat":1000,"vat":190},{"id":2},{"incl_vat":1,"excl_vat":1,"vat":0},)"
        R"({"id":"2","incl_vat":-1.07,"excl_vat":-1,"vat":-0.07}]}})");
    EXPECT_EQ(out[Table::lines_vat], keyed({"7;1;1;1.190,00;1.000,00;190,00", "7;1;2;-1,07;-1,00;-0,07"}));
    EXPECT_EQ(out.log, (receipt_test::Lines{R"(WARNING:Vat type not complete: {"id":2})",
                                     R"(WARNING:Vat type not complete: {"incl_vat":1,"excl_vat":1,"vat":0})"}));
}

// ---------------------------------------------------------------- itemamounts

TEST(ItemAmountsTest, BaseDiscountExtraInOrderAndEntriesWithoutIdSkipped) {
    // The input names extras first and base amounts last, while the rows come out as base,
    // discount, extra: the order is fixed by kind, not by the document. Unlike in lines_vat, a
    // missing gross is accepted here and leaves its column empty, as the discount shows.
    const auto out = write_lines(
        R"({"id":"1","business_case":{"type":"Umsatz"},"text":"Menü","item":{"number":"M","quantity":1,"price_per_unit":12,)"
        R"("extra_amounts_per_vat_id":[{"incl_vat":1},{"id":1,"incl_vat":1.5,"excl_vat":1.26,"vat":0.24}],)"
        R"("discounts_per_vat_id":[{"id":1,"excl_vat":-0.84,"vat":-0.16}],)"
        R"("base_amounts_per_vat_id":[{"id":1,"incl_vat":11.5,"excl_vat":9.66,"vat":1.84},{"vat":1},"x"]}})");
    EXPECT_EQ(out[Table::itemamounts], keyed({"7;1;base;1;11,50;9,66;1,84", "7;1;discount;1;;-0,84;-0,16",
                                              "7;1;extra;1;1,50;1,26;0,24"}));
    // The warnings follow the same order of kinds. The one for extras is spelled "bei: ", the one
    // for base amounts "bei :", and the comparison is exact.
    EXPECT_EQ(out.log, (receipt_test::Lines{R"(WARNING: Preisfindung Fehler bei :{"vat":1})",
                                     R"(WARNING: Preisfindung Fehler bei :"x")",
                                     R"(WARNING: Preisfindung Fehler bei: {"incl_vat":1})"}));
}

// ---------------------------------------------------------------- subitems

TEST(SubitemsTest, OneRowPerUsableSubItemWithItsLastVatEntry) {
    // Compact already, because the same text is expected again in the message about the skipped
    // sub-item.
    const std::string missing_quantity = R"({"number":"Z0","amounts_per_vat_id":[]})";
    const auto out = write_lines(
        R"({"id":"1","business_case":{"type":"Umsatz"},"text":"Menü","item":{"number":5010,"quantity":1,"price_per_unit":9,"sub_items":[)" +
        missing_quantity +
        R"(,{"number":"Z1","gtin":"40","name":"Salat; klein","group_id":"5","group_name":"Beilagen","quantity":1,)"
        R"("quantity_factor":0.5,"quantity_measure":"Portion",)"
        R"("amounts_per_vat_id":[{"id":1,"incl_vat":1.19,"excl_vat":1,"vat":0.19},{"id":2,"incl_vat":2.14,"excl_vat":2,"vat":0.14}]},)"
        R"({"number":"Z2","quantity":2,"amounts_per_vat_id":[]},)"
        R"({"number":"Z3","quantity":3,"amounts_per_vat_id":[{"excl_vat":1,"vat":0}]}]}})");
    // One row has room for one VAT entry, so the later entry of Z1 replaces the earlier: key 2
    // with 2,14 remains and 1,19 is lost. Z2 has no entry and keeps those columns empty, and also
    // gets no default factor or measure as a line's item would. Z3 shows that net and VAT are
    // written even without an id and a gross.
    EXPECT_EQ(out[Table::subitems], keyed({"7;1;Z1;40;\"Salat; klein\";5;Beilagen;1,000;0,500;Portion;2;2,14;2,00;0,14",
                                           "7;1;Z2;;;;;2,000;;;;;;", "7;1;Z3;;;;;3,000;;;;;1,00;0,00"}));
    // The log takes this message as one record with line breaks inside; the console output is
    // compared line by line, so the same text appears there as four elements.
    const std::string message =
        "subitem field missing id: \ntransaction_id: \t7\nitem: \t5010\nsubitem:\t" + missing_quantity;
    EXPECT_EQ(out.log, (receipt_test::Lines{message}));
    EXPECT_EQ(out.console, (receipt_test::Lines{"Daten-Fehler: subitem field missing id: ", "transaction_id: \t7",
                                         "item: \t5010", "subitem:\t" + missing_quantity}));
}

TEST(SubitemsTest, VatEntryWithNetButWithoutVatAbandonsTheReceipt) {
    const auto out = write_receipts(receipt_followed_by_a_sound_one(
        R"({"id":"1","business_case":{"type":"Umsatz"},"text":"Menü","item":{"number":"M","quantity":1,"price_per_unit":9,)"
        R"("base_amounts_per_vat_id":[{"id":1,"incl_vat":9}],)"
        R"("sub_items":[{"number":"Z1","quantity":1,"amounts_per_vat_id":[{"id":1,"incl_vat":1,"excl_vat":0.84}]}]}},)"
        R"({"id":"2","business_case":{"type":"Umsatz"},"text":"Tee"})"));
    EXPECT_EQ(out[Table::lines], keyed({"7;1;;Menü;QM-9;Umsatz;;1;0;;M;;;;1,000;1,000;Stück;9,00",
                                        "8;1;;Tee;QM-9;Umsatz;;1;0;;;;;;;;;"}));
    // A base amount is not split by its key either: the gross of 9 stands alone and the net and
    // VAT columns stay empty.
    EXPECT_EQ(out[Table::itemamounts], keyed({"7;1;base;1;9,00;;"}));
    EXPECT_EQ(out[Table::subitems], receipt_test::Lines{});
    // The one row is that of receipt 8; the abandoned receipt does not get as far as this table.
    EXPECT_EQ(out[Table::transactions_tse].size(), 1u);
    EXPECT_EQ(out.console, (receipt_test::Lines{"DEBUG: EXCEPTION: 17: Schlüssel fehlt: 'vat'"}));
    // One failure leaves two log records, for the entries and for the files, while the cause
    // itself goes to the console.
    EXPECT_EQ(out.log, (receipt_test::Lines{GUARD_ENTRIES + "7", GUARD_FILES + "7"}));
}

// ---------------------------------------------------------------- amounts split by their VAT key
// These need calculate_vat.

TEST(LinesVatSplitTest, GrossAloneOrWithoutVatIsSplitByTheVatKey) {
    // Net and VAT are taken over just when both are given. The lone net of 99 and the lone VAT of
    // 5 are therefore discarded and computed from the gross: 11.9 / 1.19 = 10 with 1,90 VAT, and
    // 10.7 / 1.07 = 10 with 0,70. No warning tells of the replaced values.
    const auto out = write_lines(
        R"({"id":"1","business_case":{"type":"Umsatz","amounts_per_vat_id":[)"
        R"({"id":1,"incl_vat":11.9},{"id":1,"incl_vat":11.9,"excl_vat":99},{"id":2,"incl_vat":10.7,"vat":5}]}})");
    EXPECT_EQ(out[Table::lines_vat], keyed({"7;1;1;11,90;10,00;1,90", "7;1;1;11,90;10,00;1,90", "7;1;2;10,70;10,00;0,70"}));
    EXPECT_EQ(out.log, receipt_test::Lines{});
}

TEST(LinesVatSplitTest, SubItemEntryWithoutNetIsSplitByTheVatKey) {
    // The first entry is complete, but the last one decides. It has no net, so 10.7 is split by
    // key 2 into 10,00 and 0,70.
    const auto out = write_lines(
        R"({"id":"1","business_case":{"type":"Umsatz"},"text":"Menü","item":{"number":"M","quantity":1,"price_per_unit":9,)"
        R"("sub_items":[{"number":"Z1","quantity":1,"amounts_per_vat_id":[{"id":1,"incl_vat":1,"excl_vat":0.84,"vat":0.16},{"id":2,"incl_vat":10.7}]}]}})");
    EXPECT_EQ(out[Table::subitems], keyed({"7;1;Z1;;;;;1,000;;;2;10,70;10,00;0,70"}));
}

TEST(LinesVatSplitTest, UnresolvableVatKeyAbandonsTheReceiptAfterBothWarnings) {
    const auto out = write_receipts(receipt_followed_by_a_sound_one(
        R"({"id":"1","business_case":{"type":"Umsatz","amounts_per_vat_id":[{"id":1,"incl_vat":5,"excl_vat":4.2,"vat":0.8},{"id":8,"incl_vat":11.9}]},"text":"Tee"},)"
        R"({"id":"2","business_case":{"type":"Umsatz"},"text":"Kuchen"})"));
    EXPECT_EQ(out[Table::lines_vat], receipt_test::Lines{});  // the abandoned line's first entry is held back with it
    EXPECT_EQ(out[Table::lines], keyed({"8;1;;Tee;QM-9;Umsatz;;1;0;;;;;;;;;"}));
    EXPECT_EQ(out[Table::transactions_tse].size(), 1u);
    EXPECT_EQ(out.log, (receipt_test::Lines{"WARNING: Invalid Vat Id: 8 Recommended to look into this if problems occur. Will try last "
                            "character.",
                            "WARNING: Invalid Vat Id: 8 not to work with. Will close", GUARD_ENTRIES + "7",
                            GUARD_FILES + "7"}));
    ASSERT_EQ(out.console.size(), 1u);
    // Just the start is compared, so the wording of the cause may change.
    EXPECT_TRUE(out.console[0].starts_with("DEBUG: EXCEPTION: 17: ")) << out.console[0];
}

}  // namespace
}  // namespace kfk
