#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "conversion/certificate.hpp"
#include "test_signer/test_signer.hpp"
#include "core/assets.hpp"
#include "core/console.hpp"
#include "support/test_support.hpp"
#include "validation/validate_set.hpp"
#include "converted_set.hpp"

namespace kfk::validation {
namespace {

// A curve point is binary data, so its characters are taken over as unsigned bytes before they are
// Base64-encoded; a character with the top bit set keeps its bit pattern, 0xFF becoming 255 and
// not -1.
std::vector<std::uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(ValidateSetTest, TheConvertersOwnOutputOfTheExamplesIsClean) {
    // In a folder whose name is no URI: index.xml and the DTD are read all the same.
    const fs::path parent = dir / "Ausgabe Ü;1 #%";
    const fs::path set = copy_of_converted(parent);
    const ValidationResult result = validate_set(set);
    EXPECT_EQ(result.errors, 0u) << fired_rules(result);
    EXPECT_EQ(result.warnings, 0u) << fired_rules(result);
    // A set read as empty would have no findings either, so a lower bound on the rows shows that
    // the tables were really read.
    EXPECT_GT(result.rows, 100u);
    // This has to hold before the loop below: over an empty list of tables the loop would check
    // nothing and still pass, hence an assertion that ends the test.
    ASSERT_EQ(result.tables.size(), 20u);
    for (const TableTally& table : result.tables) EXPECT_EQ(table.errors + table.warnings, 0u) << table.file;
    // The report lies beside the set, never inside the audit set itself.
    EXPECT_EQ(result.report_file, fs::absolute(parent / "_Validierung.log").lexically_normal());
    const std::string report = test::read_file(result.report_file);
    // The text is searched only up to the opening parenthesis, so what the report puts inside it
    // is not tied down here.
    EXPECT_NE(report.find("Export entspricht index.xml ("), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(set / "_Validierung.log"));
}

// Each case breaks one rule in a copy of the clean set; that rule, and no
// other, must fire, at the place named.
TEST_F(ValidateSetTest, EachBreakFiresExactlyItsRule) {
    using Edit = std::function<void(const fs::path& set)>;
    // One edit and the finding it must cause. The three places below are compared with the rule's
    // first finding only, and not at all when no rule is expected.
    struct Case {
        const char* name;
        Edit edit;
        std::optional<Rule> rule;  // none: the edit is allowed
        const char* file = "";
        // 0 leaves the line unchecked, as for a finding about a whole file or one whose line
        // depends on the length of the example table.
        std::size_t line = 0;
        // Compared even when it is empty: a case without a column demands a finding that names no
        // column.
        const char* column = "";
    };
    // Returns an edit that runs only later, in the loop over the cases. It therefore captures by
    // value: the lambda's own parameters are gone by then, and a reference to the value would
    // dangle. The file and column pointers may be copied as they are because the cases pass string
    // literals, which live as long as the program.
    const auto field = [](const char* file, std::size_t line, const char* column, std::string value) -> Edit {
        return [=](const fs::path& set) { set_field(set / file, line, column, value); };
    };
    // The same kind of delayed edit for index.xml. The cases pass a table's name as the third
    // argument where the text to be replaced, such as the column delimiter, is part of more than
    // one table's declaration.
    const auto in_index = [](std::string from, std::string to, std::string after = {}) -> Edit {
        return [=](const fs::path& set) { replace_once(set / "index.xml", from, to, after); };
    };
    // The record of line 2 once more at the end of the table.
    const auto twice = [](const char* file) -> Edit {
        return [=](const fs::path& set) {
            std::string text = test::read_file(set / file);
            // The first CRLF ends the header, so two characters further on the first record
            // begins. In "A;B\r\n1;2\r\n" that is offset 5; the next CRLF is at 8, and 8 + 2 - 5 =
            // 5 characters, "1;2" with its own CRLF, are appended. The table must already end in
            // CRLF, or the copy would run on from the last record.
            const std::size_t second = text.find("\r\n") + 2;
            text += text.substr(second, text.find("\r\n", second) + 2 - second);
            test::write_file(set / file, text);
        };
    };
    // Every row of a receipt out of the given tables (BON_ID is their fourth column).
    const auto without_receipt = [](std::vector<const char*> files, std::string bon_id) -> Edit {
        return [=](const fs::path& set) {
            for (const char* file : files) {
                std::string text;
                // The header survives the filter because its fourth field is the column's name and
                // never equals a receipt number. Each record needs at least four fields for the
                // index to be valid, so this edit suits intact tables only. The CRLF is put back
                // because the records are compared and collected without it.
                for (const std::string& record : records_of(test::read_file(set / file)))
                    if (split(record)[3] != bon_id) text += record + "\r\n";
                test::write_file(set / file, text);
            }
        };
    };
    // Runs two edits in the given order on the same copy, for breaks that one field cannot
    // express: a receipt type that asks for a name together with the empty name, or gross and net
    // changed by the same amount so that net plus VAT still adds up to gross.
    const auto both = [](Edit a, Edit b) -> Edit {
        return [=](const fs::path& set) {
            a(set);
            b(set);
        };
    };
    // One character, but two bytes in UTF-8. If the length were counted in bytes, this flag would
    // be refused as too long, like "10" in the case after it, instead of for its value.
    const std::string umlauts_1(std::string_view("ä"));
    // Several cases come in pairs that hold a limit from both sides: POS_UST 1,13 is two cents off
    // and refused, 1,14 is one cent off and allowed; UMS_BRUTTO 24,20 is refused, 24,11 allowed. A
    // tolerance that is widened or narrowed fails one of the two. The allowed edits carry
    // std::nullopt and must leave the set without any finding, so they matter as much as the
    // breaks when a rule is made stricter.
    const Case cases[] = {
        {"index.xml missing", [](const fs::path& s) { fs::remove(s / "index.xml"); }, Rule::index_missing, "index.xml"},
        {"index.xml cut off",
         [](const fs::path& s) {
             std::string text = test::read_file(s / "index.xml");
             // Half of the text ends before the root element is closed, so the file is there but
             // cannot be parsed; this keeps the case apart from the missing index above.
             test::write_file(s / "index.xml", text.substr(0, text.size() / 2));
         },
         Rule::index_malformed, "index.xml"},
        {"DTD missing", [](const fs::path& s) { fs::remove(s / "gdpdu-01-09-2004.dtd"); }, Rule::dtd_missing,
         "index.xml"},
        {"element the DTD does not know", in_index("</Version>", "</Version><Bogus/>"), Rule::dtd_invalid,
         "index.xml"},
        // Tables no other links to: a missing target leaves links unchecked as well.
        {"table file missing", [](const fs::path& s) { fs::remove(s / "allocation_groups.csv"); },
         Rule::table_file_missing, "allocation_groups.csv"},
        {"URL outside the set", [](const fs::path& s) {
             replace_once(s / "index.xml", "<URL>allocation_groups.csv</URL>", "<URL>../allocation_groups.csv</URL>");
             // The table is moved to where the changed URL points. The file therefore exists, and
             // the finding can only come from the path leading out of the set folder.
             fs::rename(s / "allocation_groups.csv", s.parent_path() / "allocation_groups.csv");
         }, Rule::table_file_missing, "../allocation_groups.csv"},
        {"CSV file not listed", [](const fs::path& s) { test::write_file(s / "extra.csv", "A;B\r\n"); },
         Rule::csv_not_listed, "extra.csv"},
        {"column delimiter of two characters", in_index("<ColumnDelimiter>;<", "<ColumnDelimiter>;;<", "allocation_groups.csv"),
         Rule::notation_unsupported, "allocation_groups.csv"},
        {"invalid UTF-8", field("location.csv", 2, "LOC_NAME", "Caf\xE9"), Rule::utf8_invalid, "location.csv", 2,
         "LOC_NAME"},
        {"UTF-8 text where ANSI is declared", in_index("<UTF8 />", "<ANSI />", "<URL>location.csv"),
         Rule::encoding_undeclared, "location.csv", 2, "LOC_NAME"},
        {"byte-order mark", [](const fs::path& s) {
             // The three bytes stand directly before the first column name. As no second rule may
             // fire, the header must still be recognised behind the mark and must not be reported
             // as a mismatch too.
             test::write_file(s / "vat.csv", "\xEF\xBB\xBF" + test::read_file(s / "vat.csv"));
         }, Rule::byte_order_mark, "vat.csv", 1},
        {"LF alone ends a record", [](const fs::path& s) { replace_once(s / "payment.csv", "\r\n", "\n", "Bargeld"); },
         Rule::record_delimiter, "payment.csv", 2},
        {"header row with another name", [](const fs::path& s) {
             // Only the header's name changes, the number of columns stays. The values below must
             // therefore still be read under their declared columns, or further rules would fire.
             replace_once(s / "pa.csv", "AGENTUR_NAME", "AGENTUR");
         }, Rule::header_mismatch, "pa.csv", 1},
        {"records beyond Range To", in_index("<From>2</From>", "<From>2</From><To>3</To>", "businesscases.csv"),
         Rule::range_mismatch, "businesscases.csv"},
        {"one field too many", [](const fs::path& s) {
             // The extra field is put before the CRLF of the record with "Bargeld", so this one
             // record gets a field more than declared while its line ending stays correct.
             replace_once(s / "payment.csv", "\r\n", ";x\r\n", "Bargeld");
         }, Rule::field_count, "payment.csv", 2},
        {"quote left open at the end", [](const fs::path& s) {
             std::string text = test::read_file(s / "cash_per_currency.csv");
             // The quote goes directly before the EUR of the last record that has one, giving
             // ;"EUR; with no closing quote after it. Placed in an earlier record it would swallow
             // the following records as well; here only the end of the file is affected.
             text.insert(text.rfind(";EUR;") + 1, "\"");
             test::write_file(s / "cash_per_currency.csv", text);
         }, Rule::open_encapsulator, "cash_per_currency.csv"},
        // MaxLength counts characters: only the flag's value list refuses it.
        {"one character of two bytes in a flag", field("cashregister.csv", 2, "KEINE_UST_ZUORDNUNG", umlauts_1),
         Rule::flag_invalid, "cashregister.csv", 2, "KEINE_UST_ZUORDNUNG"},
        {"flag of two characters", field("cashregister.csv", 2, "KEINE_UST_ZUORDNUNG", "10"), Rule::too_long,
         "cashregister.csv", 2, "KEINE_UST_ZUORDNUNG"},
        {"rate with a percent sign", field("transactions_vat.csv", 3, "BON_BRUTTO", "19%"), Rule::not_a_number,
         "transactions_vat.csv", 3, "BON_BRUTTO"},
        {"grouping not in threes", field("transactions_vat.csv", 2, "BON_NETTO", "12.34"), Rule::not_a_number,
         "transactions_vat.csv", 2, "BON_NETTO"},
        {"decimals in a whole number", field("transactions.csv", 2, "BON_NR", "1201,0"), Rule::too_many_decimals,
         "transactions.csv", 2, "BON_NR"},
        {"three decimals where two are declared", field("payment.csv", 3, "Z_ZAHLART_BETRAG", "19,601"),
         Rule::too_many_decimals, "payment.csv", 3, "Z_ZAHLART_BETRAG"},
        {"empty receipt key", field("allocation_groups.csv", 2, "BON_ID", ""), Rule::key_empty,
         "allocation_groups.csv", 2, "BON_ID"},
        {"empty POS_ZEILE outside lines", field("lines_vat.csv", 2, "POS_ZEILE", ""), std::nullopt},
        {"timestamp in German notation", field("transactions.csv", 2, "BON_START", "11.03.2024 08:14:03"),
         Rule::timestamp_not_iso, "transactions.csv", 2, "BON_START"},
        // The closing's own agencies are used by none of its lines.
        {"closing not in cashpointclosing", field("pa.csv", 4, "Z_NR", "99"), Rule::closing_unknown, "pa.csv", 4,
         "Z_KASSE_ID"},
        {"receipt not in transactions", field("datapayment.csv", 2, "BON_ID", "999999"), Rule::receipt_unknown,
         "datapayment.csv", 2, "BON_ID"},
        {"line not in lines", field("lines_vat.csv", 2, "POS_ZEILE", "999"), Rule::line_unknown, "lines_vat.csv", 2,
         "POS_ZEILE"},
        {"VAT key not in vat", field("transactions_vat.csv", 2, "UST_SCHLUESSEL", "9"), Rule::vat_key_unknown,
         "transactions_vat.csv", 2, "UST_SCHLUESSEL"},
        {"TSE not in tse", field("transactions_tse.csv", 2, "TSE_ID", "99"), Rule::tse_unknown,
         "transactions_tse.csv", 2, "TSE_ID"},
        {"receipt twice", [](const fs::path& s) {
             std::string text = test::read_file(s / "transactions.csv");
             const std::size_t second = text.find("\r\n") + 2;
             text += text.substr(second, text.find("\r\n", second) + 2 - second);
             test::write_file(s / "transactions.csv", text);
         }, Rule::key_duplicate, "transactions.csv", 0, "BON_ID"},
        {"AGENTUR_ID not in pa", field("businesscases.csv", 2, "AGENTUR_ID", "99"), Rule::agency_unknown,
         "businesscases.csv", 2, "AGENTUR_ID"},
        {"terminal not in slaves", field("transactions.csv", 2, "TERMINAL_ID", "T99"), Rule::terminal_unknown,
         "transactions.csv", 2, "TERMINAL_ID"},
        {"the register itself as terminal", field("transactions.csv", 2, "TERMINAL_ID", "QM500-004711"),
         std::nullopt},
        {"receipt type outside the value list", field("transactions.csv", 2, "BON_TYP", "Rechnung"),
         Rule::receipt_type_unknown, "transactions.csv", 2, "BON_TYP"},
        {"receipt type empty", field("transactions.csv", 2, "BON_TYP", ""), Rule::receipt_type_empty,
         "transactions.csv", 2, "BON_TYP"},
        // An order without payments: as another type than "Beleg" it changes no sum.
        {"AVSonstige without BON_NAME",
         both(field("transactions.csv", 15, "BON_TYP", "AVSonstige"), field("transactions.csv", 15, "BON_NAME", "")),
         Rule::receipt_name_missing, "transactions.csv", 15, "BON_NAME"},
        {"AVSonstige with BON_NAME", field("transactions.csv", 15, "BON_TYP", "AVSonstige"), std::nullopt},
        {"closing's payments off its receipts' payments", field("datapayment.csv", 3, "BASISWAEH_BETRAG", "11,90"),
         Rule::closing_payments_mismatch, "cashpointclosing.csv", 0, "Z_SE_ZAHLUNGEN"},
        {"closing's cash off its receipts' cash payments", [](const fs::path& s) {
             // The kind of payment changes but not its amount. The closing's total of payments
             // therefore still agrees, and the first finding has to name the cash figure instead.
             set_field(s / "datapayment.csv", 2, "ZAHLART_TYP", "Bar");
             set_field(s / "datapayment.csv", 2, "ZAHLART_NAME", "Bargeld");
         }, Rule::closing_payments_mismatch, "cashpointclosing.csv", 0, "Z_SE_BARZAHLUNGEN"},
        {"business cases of a VAT key off the receipts",
         both(field("businesscases.csv", 2, "Z_UMS_BRUTTO", "63,35"), field("businesscases.csv", 2, "Z_UMS_NETTO", "53,25")),
         Rule::business_cases_vat_mismatch, "businesscases.csv", 0, "Z_UMS_BRUTTO"},
        {"payments of an order do not count", [](const fs::path& s) {
             // The new row gives the order 1214 a cash payment of 20,90. If it were counted, both
             // the total and the cash figure of closing 42 would be off by that amount; that
             // nothing fires shows that orders are left out of the sums.
             test::write_file(s / "datapayment.csv",
                              test::read_file(s / "datapayment.csv") +
                                  "QM500-004711;2024-03-12T22:58:04+01:00;42;1214;Bar;Bargeld;EUR;;20,90\r\n");
         }, std::nullopt},
        // The payment goes to the next receipt of the closing: its sums stay.
        {"receipt without payments", field("datapayment.csv", 2, "BON_ID", "1202"), Rule::receipt_without_rows,
         "transactions.csv"},
        {"receipt without positions",
         without_receipt({"lines.csv", "lines_vat.csv", "itemamounts.csv", "subitems.csv", "references.csv"}, "1202"),
         Rule::receipt_without_rows, "transactions.csv"},
        // An order is no sale: the examples' one has no payments already.
        {"order without positions", without_receipt({"lines.csv", "lines_vat.csv", "itemamounts.csv"}, "1214"),
         std::nullopt},
        {"business case type outside the value list", field("lines.csv", 2, "GV_TYP", "Zwischensumme"),
         Rule::business_case_type_unknown, "lines.csv", 2, "GV_TYP"},
        {"payment type outside the value list", field("datapayment.csv", 2, "ZAHLART_TYP", "Karte"),
         Rule::payment_type_unknown, "datapayment.csv", 2, "ZAHLART_TYP"},
        {"flag 2", field("transactions.csv", 2, "BON_STORNO", "2"), Rule::flag_invalid, "transactions.csv", 2,
         "BON_STORNO"},
        {"mandatory flag empty", field("lines.csv", 2, "P_STORNO", ""), Rule::flag_invalid, "lines.csv", 2,
         "P_STORNO"},
        {"optional flag empty", field("lines.csv", 2, "INHAUS", ""), std::nullopt},
        {"currency in small letters", field("datapayment.csv", 2, "ZAHLWAEH_CODE", "eur"), Rule::currency_invalid,
         "datapayment.csv", 2, "ZAHLWAEH_CODE"},
        {"country of two letters", field("location.csv", 2, "LOC_LAND", "DE"), Rule::country_invalid,
         "location.csv", 2, "LOC_LAND"},
        {"fixed VAT key with another rate", field("vat.csv", 2, "UST_SATZ", "16,00"), Rule::vat_rate_mismatch,
         "vat.csv", 2, "UST_SATZ"},
        // The first TSE of the examples signs on brainpoolP256r1: a point of 65 bytes.
        {"TSE key that is no point of its curve", field("tse.csv", 2, "TSE_PUBLIC_KEY", "B" + std::string(86, 'A') + "="),
         Rule::tse_key_invalid, "tse.csv", 2, "TSE_PUBLIC_KEY"},
        {"TSE key that is no Base64", field("tse.csv", 2, "TSE_PUBLIC_KEY", "kein*Schlüssel"), Rule::tse_key_invalid,
         "tse.csv", 2, "TSE_PUBLIC_KEY"},
        {"TSE key of another TSE than its certificate",
         field("tse.csv", 2, "TSE_PUBLIC_KEY", encode_base64(as_bytes(tse::TestSigner("brainpoolP256r1").public_point()))),
         Rule::tse_key_not_certificate, "tse.csv", 2, "TSE_PUBLIC_KEY"},
        {"TSE serial not the SHA-256 of its key", field("tse.csv", 2, "TSE_SERIAL", std::string(64, '0')),
         Rule::tse_serial_mismatch, "tse.csv", 2, "TSE_SERIAL"},
        {"TSE serial in capitals", field("tse.csv", 2, "TSE_SERIAL",
                                         "8493FBAE7D05CBF6ECF463936BA55E0A36C082FE85A0D2E552FDE787F5935AA5"),
         std::nullopt},
        {"booking day not in the calendar", field("cashpointclosing.csv", 2, "Z_BUCHUNGSTAG", "2024-02-30"),
         Rule::booking_day_invalid, "cashpointclosing.csv", 2, "Z_BUCHUNGSTAG"},
        {"net + VAT two cents off gross", field("lines_vat.csv", 2, "POS_UST", "1,13"), Rule::net_vat_gross,
         "lines_vat.csv", 2, "POS_BRUTTO"},
        {"net + VAT one cent off gross", field("lines_vat.csv", 2, "POS_UST", "1,14"), std::nullopt},
        {"net + VAT off gross in the closing's figures", field("businesscases.csv", 2, "Z_UST", "10,00"),
         Rule::net_vat_gross, "businesscases.csv", 2, "Z_UMS_BRUTTO"},
        {"receipt's gross off its VAT rows", field("transactions.csv", 2, "UMS_BRUTTO", "24,20"),
         Rule::receipt_sum_mismatch, "transactions_vat.csv", 3},
        {"receipt's gross one cent off its VAT rows", field("transactions.csv", 2, "UMS_BRUTTO", "24,11"),
         std::nullopt},
        {"rows of a receipt apart", [](const fs::path& s) {
             std::vector<std::string> records = records_of(test::read_file(s / "transactions_vat.csv"));
             std::string text = records[0] + "\r\n";
             for (std::size_t i = 2; i < records.size(); ++i) text += records[i] + "\r\n";
             test::write_file(s / "transactions_vat.csv", text + records[1] + "\r\n");
         }, Rule::receipt_sum_unchecked, "transactions_vat.csv"},
        {"fewer decimals than Accuracy", field("lines_vat.csv", 2, "POS_BRUTTO", "7,2"), std::nullopt},
        {"VAT key twice in a closing", twice("vat.csv"), Rule::key_duplicate, "vat.csv", 0, "UST_SCHLUESSEL"},
        {"TSE twice in a closing", twice("tse.csv"), Rule::key_duplicate, "tse.csv", 0, "TSE_ID"},
        {"business case twice in a closing", twice("businesscases.csv"), Rule::key_duplicate, "businesscases.csv",
         0, "GV_TYP"},
        {"payment twice in a closing", twice("payment.csv"), Rule::key_duplicate, "payment.csv", 0, "ZAHLART_TYP"},
        {"closing without its location", [](const fs::path& s) {
             std::vector<std::string> records = records_of(test::read_file(s / "location.csv"));
             std::string text;
             for (std::size_t i = 0; i < records.size(); ++i)
                 if (i != 2) text += records[i] + "\r\n";
             test::write_file(s / "location.csv", text);
         }, Rule::closing_without_rows, "location.csv"},
        {"closing with payments but without business cases", [](const fs::path& s) {
             std::vector<std::string> records = records_of(test::read_file(s / "businesscases.csv"));
             std::string text;
             // The semicolons on both sides make the search match a whole field: closing 42 is
             // found, while 142 or an amount of 42,00 is not. The header has no such field and is
             // kept.
             for (const std::string& record : records)
                 if (record.find(";42;") == std::string::npos) text += record + "\r\n";
             test::write_file(s / "businesscases.csv", text);
         }, Rule::closing_figures_partial, "cashpointclosing.csv"},
        {"closing without any figures", [](const fs::path& s) {
             // The counterpart of the case before: there one of the tables lost the closing's rows
             // and the figures were partial, here all three lose them together. A closing with
             // none of these figures is allowed.
             for (const char* file : {"businesscases.csv", "payment.csv", "cash_per_currency.csv"}) {
                 std::string text;
                 for (const std::string& record : records_of(test::read_file(s / file)))
                     if (record.find(";42;") == std::string::npos) text += record + "\r\n";
                 test::write_file(s / file, text);
             }
         }, std::nullopt},
        {"target table not in the set", [](const fs::path& s) {
             // Both steps are needed to make the table absent without a finding of its own. With
             // the declaration left, the missing file would be reported; with the file left, it
             // would be a CSV file that is not listed. What remains are the links of other tables
             // that have no target to be checked against.
             remove_declaration(s / "index.xml", "tse.csv");
             fs::remove(s / "tse.csv");
         }, Rule::link_unchecked, "tse.csv"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message below; the expectations are the same for all
        // cases and would not tell which edit failed.
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that edits never add up and the cases can be reordered or
        // extended freely.
        const fs::path set = copy_of_converted();
        c.edit(set);
        const ValidationResult result = validate_set(set);
        // Starts as the total of all findings and loses those of the expected rule. With 4
        // findings, 3 of them of that rule, 1 is left and the case fails. Without an expected rule
        // nothing is subtracted, so a single finding is enough to fail.
        std::size_t other = result.errors + result.warnings;
        if (c.rule) {
            // The tallies are indexed by the enumerator's value, so the order of Rule and of the
            // tallies belong together.
            const RuleTally& tally = result.rules[static_cast<std::size_t>(*c.rule)];
            // Must be an assertion: without a finding the call of front() below would read from an
            // empty list. It ends the whole test, so the cases after a rule that did not fire are
            // not run.
            ASSERT_GE(tally.count, 1u) << fired_rules(result);
            // The rule may fire more than once, as when one changed key breaks several rows; only
            // findings of other rules count against the case.
            other -= tally.count;
            const Finding& first = tally.first.front();
            EXPECT_EQ(first.file, c.file);
            if (c.line) {
                EXPECT_EQ(first.line, c.line);
            }
            EXPECT_EQ(first.column, c.column);
            // As this rule is the only one to fire, the set has errors exactly when the rule's
            // severity is error. A rule turned from warning to error without its count following,
            // or the reverse, shows up here.
            EXPECT_EQ(result.errors > 0, rule_info(*c.rule).severity == Severity::error);
        }
        EXPECT_EQ(other, 0u) << fired_rules(result);
        fs::remove_all(set);
    }
}

// A set of tables that hold their header only (a period without closings)
// is valid: no rule asks for rows where there is no closing.
TEST_F(ValidateSetTest, ASetOfHeadersOnlyHasNoFindings) {
    const fs::path set = copy_of_converted();
    for (const auto& entry : fs::directory_iterator(set)) {
        // index.xml and the DTD have to stay whole; cut after their first line they would cause
        // findings that have nothing to do with missing rows.
        if (entry.path().extension() != ".csv") continue;
        const std::string text = test::read_file(entry.path());
        // Keeps the header with its CRLF, so the remaining line is still a complete record.
        test::write_file(entry.path(), text.substr(0, text.find("\r\n") + 2));
    }
    const ValidationResult result = validate_set(set);
    EXPECT_EQ(result.errors + result.warnings, 0u) << fired_rules(result);
    // Header lines are not counted as rows.
    EXPECT_EQ(result.rows, 0u);
}

// Another program's set: columns in another order (declared so), a table it
// does not write, a table it declares but left out.
TEST_F(ValidateSetTest, JudgesAnotherProgramsSetByItsOwnIndex) {
    const fs::path set = copy_of_converted();
    // transactions_vat.csv with UST_SCHLUESSEL last, in the file and in index.xml.
    std::vector<std::string> records = records_of(test::read_file(set / "transactions_vat.csv"));
    std::string text;
    // The header is the first of these records and goes through the same change, so names and
    // values move together.
    for (const std::string& record : records) {
        std::vector<std::string> fields = split(record);
        // Takes the fifth field to the end and moves the later ones up by one: of A B C D E F G,
        // the fields become A B C D F G E.
        std::rotate(fields.begin() + 4, fields.begin() + 5, fields.end());
        text += joined(fields) + "\r\n";
    }
    test::write_file(set / "transactions_vat.csv", text);
    std::string index = test::read_file(set / "index.xml");
    const std::size_t table = index.find("<URL>transactions_vat.csv</URL>");
    // Searching from the table's URL is what picks this table's column, as other tables have a
    // UST_SCHLUESSEL too. The name lies inside its element, so the search then goes backwards to
    // the opening tag.
    const std::size_t begin = index.rfind("<VariableColumn>", index.find("<Name>UST_SCHLUESSEL</Name>", table));
    const std::size_t end = index.find("</VariableColumn>", begin) + std::string_view("</VariableColumn>").size();
    // Stands before the substr call, which would throw for a start of npos.
    ASSERT_NE(begin, std::string::npos);
    const std::string column = index.substr(begin, end - begin);
    index.erase(begin, end - begin);
    // After the erase, begin is the place where the column stood. The next closing VariableLength
    // tag is therefore still that of the same table, and inserting before it makes the column the
    // last one declared.
    index.insert(index.find("</VariableLength>", begin), column);
    test::write_file(set / "index.xml", index);
    // Declaration and file go together, so the table counts as not written. Unlike tse.csv in the
    // cases above, its absence leaves no link unchecked, and 19 of the 20 tables remain without a
    // finding.
    remove_declaration(set / "index.xml", "subitems.csv");
    fs::remove(set / "subitems.csv");

    ValidationResult result = validate_set(set);
    EXPECT_EQ(result.errors + result.warnings, 0u) << fired_rules(result);
    EXPECT_EQ(result.tables.size(), 19u);

    // The declared vat.csv is missing: one error for the file, and the VAT
    // keys of the other tables stay unchecked rather than all reported, told
    // once for the set.
    fs::remove(set / "vat.csv");
    result = validate_set(set);
    EXPECT_EQ(count_of(result, Rule::table_file_missing), 1u);
    EXPECT_EQ(count_of(result, Rule::vat_key_unknown), 0u);
    EXPECT_EQ(count_of(result, Rule::link_unchecked), 1u);
    // The message must name the missing target and the tables whose links were skipped. The
    // searched text breaks off after a comma, so the rest of the list is left open.
    EXPECT_NE(fired_rules(result).find("vat.csv (fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten; nicht "
                                       "geprüft: die Verknüpfungen aus businesscases.csv, itemamounts.csv, "),
              std::string::npos)
        << fired_rules(result);
    // The one error is the missing file. The unchecked links were counted once as well, so they
    // must be a warning.
    EXPECT_EQ(result.errors, 1u) << fired_rules(result);

    // Columns swapped in the file only: the header and the values tell.
    replace_once(set / "transactions_vat.csv", "BON_BRUTTO;BON_NETTO", "BON_NETTO;BON_BRUTTO");
    result = validate_set(set);
    // vat.csv is still missing from the step before, so the totals are not zero here; only the
    // count of this one rule is asked for.
    EXPECT_EQ(count_of(result, Rule::header_mismatch), 1u) << fired_rules(result);
}

TEST_F(ValidateSetTest, ReportLiesBesideTheSetFolder) {
    // Where the report lies, whatever the spelling: Windows makes "/data" absolute on the current drive.
    EXPECT_EQ(fs::absolute(validation_report_path("/data/out/CSVs")), fs::absolute("/data/out/_Validierung.log"));
    // A path with a trailing slash has an empty file name, and its parent is the folder itself.
    // Taken as it stands, it would put the report inside the set.
    EXPECT_EQ(fs::absolute(validation_report_path("/data/out/CSVs/")), fs::absolute("/data/out/_Validierung.log"));
    // Here the folder's name becomes part of the report's name, so several filtered sets under one
    // parent do not overwrite each other's report.
    EXPECT_EQ(fs::absolute(validation_report_path("/data/filter/CSVs_Z5-Z10")),
              fs::absolute("/data/filter/_Validierung_CSVs_Z5-Z10.log"));
    const fs::path set = copy_of_converted();
    // Both the parent and the set folder itself are accepted and lead to the same set.
    EXPECT_EQ(find_set_folder(dir.path()), set);
    EXPECT_EQ(find_set_folder(set), set);
}

// The tables no other table links to are checked side by side; what they
// find, and the closings and receipts they name that the key tables lack,
// must come out as from a check table after table.
TEST_F(ValidateSetTest, ReportIsTheSameForEveryNumberOfThreads) {
    const fs::path set = copy_of_converted();
    // A closing the key tables lack, with a receipt of it in transactions.csv
    // and rows of that receipt elsewhere; a second one only the other tables name.
    set_field(set / "transactions.csv", 2, "Z_NR", "77");
    set_field(set / "transactions.csv", 2, "BON_ID", "B77");
    // These rows name a closing that is unknown and a receipt that does exist in transactions.csv,
    // so the two look-ups must give different answers for the same row.
    set_field(set / "datapayment.csv", 2, "Z_NR", "77");
    set_field(set / "datapayment.csv", 2, "BON_ID", "B77");
    // Two tables name closing 78, and neither is a key table. Whichever thread meets it first, the
    // findings must come out the same.
    set_field(set / "datapayment.csv", 3, "Z_NR", "78");
    set_field(set / "itemamounts.csv", 3, "Z_NR", "78");
    set_field(set / "itemamounts.csv", 3, "BON_ID", "B78");
    // The last receipt keeps its place in transactions.csv; its line does not exist.
    set_field(set / "lines_vat.csv", records_of(test::read_file(set / "lines_vat.csv")).size(), "POS_ZEILE", "999");
    // An empty part of the key is a further kind of finding in a table of its own.
    set_field(set / "subitems.csv", 2, "Z_KASSE_ID", "");
    // Enough findings in one table to fill the report's buffer more than once.
    std::vector<std::string> records = records_of(test::read_file(set / "lines_vat.csv"));
    std::string broken = records[0] + "\r\n";
    for (int copy = 0; copy < 30; ++copy) {
        for (std::size_t i = 1; i < records.size(); ++i) {
            std::vector<std::string> fields = split(records[i]);
            // The seventh field has to be a number; the percent sign makes each copied record
            // yield a finding.
            fields[6] = "1%";
            broken += joined(fields) + "\r\n";
        }
    }
    test::write_file(set / "lines_vat.csv", broken);

    const ValidationResult one = validate_set(set, 1);
    // Has to be read before the runs below: they validate the same folder and write their report
    // to the same path.
    const std::string report = test::read_file(one.report_file);
    // These three make sure that the edits produced what the comparison is about. Without such
    // findings all runs would agree trivially.
    EXPECT_GT(count_of(one, Rule::closing_unknown), 2u) << fired_rules(one);
    EXPECT_GT(count_of(one, Rule::receipt_unknown), 0u) << fired_rules(one);
    EXPECT_GT(count_of(one, Rule::line_unknown), 0u) << fired_rules(one);
    // 1 << 17 is 131072 bytes, the length the report has to exceed.
    EXPECT_GT(report.size(), std::size_t{1} << 17);
    for (const int jobs : {2, 3, 8}) {
        SCOPED_TRACE(jobs);
        const ValidationResult many = validate_set(set, jobs);
        EXPECT_EQ(validation_summary(many), validation_summary(one));
        EXPECT_EQ(fired_rules(many), fired_rules(one));
        // Compared as a plain condition, because EXPECT_EQ would print both reports in full on a
        // difference.
        EXPECT_TRUE(test::read_file(many.report_file) == report);
    }
}

}  // namespace
}  // namespace kfk::validation
