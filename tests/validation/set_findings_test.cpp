// What the findings of a validation say: what they compared, what a rule
// lacked, how the summary counts them and what its verdict blames.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "converted_set.hpp"
#include "support/test_support.hpp"
#include "validation/validate_set.hpp"

namespace kfk::validation {
namespace {

class SetFindingsTest : public ValidateSetTest {};

// Takes a column out of a table (whose quoted texts hold no record end) and
// out of its declaration, as a program that does not write it would.
void remove_column(const fs::path& set, std::string_view url, std::string_view column) {
    std::vector<std::string> records = records_of(test::read_file(set / url));
    const std::vector<std::string> header = split(records[0]);
    const auto at = std::find(header.begin(), header.end(), column);
    ASSERT_NE(at, header.end()) << column;
    const std::size_t drop = static_cast<std::size_t>(at - header.begin());
    std::string table;
    for (const std::string& record : records) {
        std::vector<std::string> fields(1);  // as written, quotes and all
        bool quoted = false;
        for (const char c : record) {
            if (c == '"') quoted = !quoted;
            if (c == ';' && !quoted) fields.emplace_back();
            else fields.back() += c;
        }
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(drop));
        table += joined(fields) + "\r\n";
    }
    test::write_file(set / url, table);
    std::string index = test::read_file(set / "index.xml");
    const std::size_t name_at = index.find(fmt::format("<Name>{}</Name>", column), index.find(fmt::format("<URL>{}</URL>", url)));
    ASSERT_NE(name_at, std::string::npos);
    const std::size_t begin = index.rfind("<VariableColumn>", name_at);
    const std::size_t end = index.find("</VariableColumn>", name_at) + std::string_view("</VariableColumn>").size();
    index.erase(begin, end - begin);
    test::write_file(set / "index.xml", index);
}

// A fault of the structure is told once: a file's record ends as one
// finding with their count, a row rejected for its fields in no other rule
// of another table (its receipt's rows are not reported as linking nowhere).
TEST_F(SetFindingsTest, StructuralFaultsCauseNoKnockOnFindings) {
    const fs::path set = copy_of_converted();
    std::string payments = test::read_file(set / "datapayment.csv");
    for (std::size_t at = payments.find("\r\n"); at != std::string::npos; at = payments.find("\r\n", at))
        payments.erase(at, 1);
    test::write_file(set / "datapayment.csv", payments);
    replace_once(set / "transactions.csv", "\r\n", ";x\r\n", "Tisch 4");
    const ValidationResult result = validate_set(set);
    EXPECT_EQ(count_of(result, Rule::record_delimiter), 1u) << fired_rules(result);
    const Finding& ends = result.rules[static_cast<std::size_t>(Rule::record_delimiter)].first.front();
    EXPECT_EQ(ends.file, "datapayment.csv");
    EXPECT_NE(ends.detail.find("20 Sätze so beendet, zuerst in Zeile 1"), std::string::npos) << ends.detail;
    EXPECT_EQ(count_of(result, Rule::field_count), 1u);
    EXPECT_EQ(count_of(result, Rule::receipt_unknown), 0u) << fired_rules(result);
    EXPECT_EQ(count_of(result, Rule::line_unknown), 0u) << fired_rules(result);
    EXPECT_EQ(result.errors, 2u) << fired_rules(result);
    EXPECT_EQ(result.rows_left_out, 1u);
    const std::string summary = validation_summary(result);
    EXPECT_NE(summary.find("transactions.csv (hat Zeilen, die wegen ihres Aufbaus nicht gelesen wurden"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\n1 Zeile wegen ihres Aufbaus nicht weiter geprüft\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nindex.xml: 2 Fehler, 0 Warnungen\n"), std::string::npos) << summary;
}

// A finding tells what it compared: both amounts and their difference, the
// VAT key with the register's own name for it.
TEST_F(SetFindingsTest, ContentFindingsNameWhatTheyCompared) {
    const fs::path set = copy_of_converted();
    set_field(set / "lines_vat.csv", 2, "POS_UST", "1,05");
    set_field(set / "vat.csv", 2, "UST_SATZ", "16,00");
    set_field(set / "businesscases.csv", 3, "Z_UMS_BRUTTO", "25,76");
    set_field(set / "businesscases.csv", 3, "Z_UMS_NETTO", "24,08");
    const ValidationResult result = validate_set(set);
    ASSERT_EQ(result.errors, 3u) << fired_rules(result);
    EXPECT_EQ(describe_case(result.rules[static_cast<std::size_t>(Rule::business_cases_vat_mismatch)].first.front()),
              "businesscases.csv, Z_NR 41, Spalte Z_UMS_BRUTTO, Wert \"25,76\" (USt-Schlüssel 2 (Ermäßigter "
              "Steuersatz 7 %): Belege (transactions_vat.csv) 25,66, Differenz 0,10)");
    EXPECT_EQ(describe_case(result.rules[static_cast<std::size_t>(Rule::net_vat_gross)].first.front()),
              "lines_vat.csv, Zeile 2, Z_NR 41, BON_ID 1201, Spalte POS_BRUTTO, Wert \"7,20\" "
              "(Netto 6,05 + USt 1,05 = 7,10, Brutto 7,20, Differenz -0,10)");
    EXPECT_EQ(describe_case(result.rules[static_cast<std::size_t>(Rule::vat_rate_mismatch)].first.front()),
              "vat.csv, Zeile 2, Z_NR 41, Spalte UST_SATZ, Wert \"16,00\" "
              "(Schlüssel 1 (Regelsteuersatz 19 %) hat 19,00 %)");
}

// The summary counts each kind apart, and only faults against index.xml make
// the verdict say the set breaks it: links and content are DSFinV-K's rules.
TEST_F(SetFindingsTest, TheVerdictBlamesIndexXmlOnlyForItsOwnFaults) {
    struct Case {
        const char* name;
        const char* file;
        std::size_t line;
        const char* column;
        const char* value;
        const char* counts;
        const char* verdict;
    };
    const Case cases[] = {
        {"a value against its column", "transactions_vat.csv", 3, "BON_BRUTTO", "19%",
         "index.xml: 1 Fehler, 0 Warnungen\nVerknüpfungen: 0 Fehler, 0 Warnungen\n"
         "Inhalt (Pflichtangaben, Summen, Wertelisten): 0 Fehler, 0 Warnungen\n",
         "Export verletzt index.xml: 1 Fehler, 0 Warnungen ("},
        {"a link", "transactions_tse.csv", 2, "TSE_ID", "99",
         "index.xml: 0 Fehler, 0 Warnungen\nVerknüpfungen: 1 Fehler, 0 Warnungen\n"
         "Inhalt (Pflichtangaben, Summen, Wertelisten): 0 Fehler, 0 Warnungen\n",
         "Export entspricht index.xml, verletzt aber Regeln der DSFinV-K: 1 Fehler, 0 Warnungen ("},
        {"a value list", "datapayment.csv", 2, "ZAHLART_TYP", "Karte",
         "index.xml: 0 Fehler, 0 Warnungen\nVerknüpfungen: 0 Fehler, 0 Warnungen\n"
         "Inhalt (Pflichtangaben, Summen, Wertelisten): 1 Fehler, 0 Warnungen\n",
         "Export entspricht index.xml, verletzt aber Regeln der DSFinV-K: 1 Fehler, 0 Warnungen ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path set = copy_of_converted();
        set_field(set / c.file, c.line, c.column, c.value);
        const ValidationResult result = validate_set(set);
        const std::string summary = validation_summary(result);
        EXPECT_NE(summary.find(std::string(c.counts) + c.verdict), std::string::npos) << summary;
        EXPECT_EQ(summary.find("wegen ihres Aufbaus"), std::string::npos) << summary;
        fs::remove_all(set);
    }
}

// A rule that lacks a table or a column is one warning for the set, which
// names what it lacks, however many rows or closings it would have judged.
TEST_F(SetFindingsTest, ARuleThatLacksATableOrColumnIsOneWarning) {
    struct Case {
        const char* name;
        const char* table;
        const char* column;  // empty: the whole table
        std::size_t unchecked_sums;
        std::size_t unchecked_presence;
        std::size_t unchecked_content;
        const char* named;  // in a warning's detail
    };
    const Case cases[] = {
        {"receipts' VAT rows", "transactions_vat.csv", "", 2, 0, 0, "transactions_vat.csv fehlt"},
        {"receipts' payments", "datapayment.csv", "", 1, 1, 0, "datapayment.csv fehlt"},
        {"receipts' gross", "transactions.csv", "UMS_BRUTTO", 1, 0, 0, "transactions.csv ohne UMS_BRUTTO"},
        {"receipts' types", "transactions.csv", "BON_TYP", 2, 1, 0, "transactions.csv ohne BON_TYP"},
        {"payments' amounts", "datapayment.csv", "BASISWAEH_BETRAG", 1, 0, 0, "datapayment.csv ohne ZAHLART_TYP"},
        {"closings' payments", "cashpointclosing.csv", "Z_SE_BARZAHLUNGEN", 1, 0, 0, "cashpointclosing.csv ohne Z_SE_"},
        {"business cases' gross", "businesscases.csv", "Z_UMS_BRUTTO", 1, 0, 1, "Brutto: ohne Z_UMS_BRUTTO"},
        {"a line's VAT", "lines_vat.csv", "POS_UST", 0, 0, 1, "Brutto: ohne POS_UST"},
        {"a VAT key's rate", "vat.csv", "UST_SATZ", 0, 0, 1, "Steuersatz: ohne UST_SATZ"},
        {"a receipt's name", "transactions.csv", "BON_NAME", 0, 0, 1, "AVSonstige ohne BON_NAME: ohne BON_NAME"},
        {"a part of a unique key", "businesscases.csv", "AGENTUR_ID", 0, 0, 1, "eindeutig: ohne AGENTUR_ID"},
        {"a TSE's serial", "tse.csv", "TSE_SERIAL", 0, 0, 1, "SHA-256 des öffentlichen Schlüssels: ohne TSE_SERIAL"},
        {"a TSE's certificate", "tse.csv", "TSE_ZERTIFIKAT_I", 0, 0, 1, "Zertifikats: ohne TSE_ZERTIFIKAT_I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path set = copy_of_converted();
        if (*c.column) {
            remove_column(set, c.table, c.column);
        } else {
            remove_declaration(set / "index.xml", c.table);
            fs::remove(set / c.table);
        }
        // On one thread, and on four with every table in parts of 64 bytes.
        for (const int jobs : {1, 4}) {
            SCOPED_TRACE(jobs);
            const ValidationResult result = validate_set(set, jobs, set.parent_path() / "report.log", 64);
            EXPECT_EQ(result.errors, 0u) << fired_rules(result);
            EXPECT_EQ(count_of(result, Rule::sum_unchecked), c.unchecked_sums) << fired_rules(result);
            EXPECT_EQ(count_of(result, Rule::presence_unchecked), c.unchecked_presence) << fired_rules(result);
            EXPECT_EQ(count_of(result, Rule::content_unchecked), c.unchecked_content) << fired_rules(result);
            EXPECT_EQ(result.warnings, c.unchecked_sums + c.unchecked_presence + c.unchecked_content)
                << fired_rules(result);
            EXPECT_NE(fired_rules(result).find(c.named), std::string::npos) << fired_rules(result);
        }
        fs::remove_all(set);
    }
}

// What the conversion writes of a closing without payment types: its VAT
// keys, business cases and cash per currency, nothing else. That is one
// finding for the closing, which says why audit software cannot take it,
// not one per row, and no knock-on findings of its agencies.
TEST_F(SetFindingsTest, AClosingWrittenWithoutPaymentTypesIsOneFinding) {
    const fs::path set = copy_of_converted();
    for (const auto& entry : fs::directory_iterator(set)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".csv" || name == "vat.csv" || name == "businesscases.csv" ||
            name == "cash_per_currency.csv")
            continue;
        std::string text;
        for (const std::string& record : records_of(test::read_file(entry.path())))
            if (split(record)[2] != "42") text += record + "\r\n";
        test::write_file(entry.path(), text);
    }
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        const ValidationResult result = validate_set(set, jobs);
        ASSERT_EQ(result.errors + result.warnings, 1u) << fired_rules(result);
        ASSERT_EQ(count_of(result, Rule::closing_without_master_data), 1u) << fired_rules(result);
        EXPECT_EQ(describe_case(result.rules[static_cast<std::size_t>(Rule::closing_without_master_data)].first.front()),
                  "vat.csv, Zeile 5, Z_NR 42, Spalte Z_KASSE_ID, Wert \"QM500-004711;2024-03-12T22:58:04+01:00;42\" "
                  "(Zeilen in vat.csv, businesscases.csv, cash_per_currency.csv, keine in cashpointclosing.csv: "
                  "Prüfsoftware ordnet sie keinem Abschluss zu)");
    }
}

TEST_F(SetFindingsTest, SummaryShowsTenCasesPerRuleAndTheReportAll) {
    const fs::path set = copy_of_converted();
    // A percent sign in every amount of lines_vat.csv.
    std::vector<std::string> records = records_of(test::read_file(set / "lines_vat.csv"));
    std::string broken = records[0] + "\r\n";
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::vector<std::string> fields = split(records[i]);
        fields[6] = "1%";
        broken += joined(fields) + "\r\n";
    }
    test::write_file(set / "lines_vat.csv", broken);
    const ValidationResult result = validate_set(set);
    const std::size_t rows = records.size() - 1;
    ASSERT_GT(rows, CASES_SHOWN);
    EXPECT_EQ(count_of(result, Rule::not_a_number), rows);
    const std::string summary = validation_summary(result);
    EXPECT_NE(summary.find(fmt::format("... und {} weitere", rows - CASES_SHOWN)), std::string::npos) << summary;
    EXPECT_NE(summary.find("Export verletzt index.xml: " + std::to_string(rows) + " Fehler, 0 Warnungen"),
              std::string::npos)
        << summary;
    const std::string report = test::read_file(result.report_file);
    std::size_t listed = 0;
    for (std::size_t at = report.find("FEHLER: "); at != std::string::npos; at = report.find("FEHLER: ", at + 1)) ++listed;
    EXPECT_EQ(listed, rows);
    EXPECT_NE(report.find("lines_vat.csv, Zeile 2, Z_NR 41, BON_ID 1201, Spalte POS_BRUTTO, Wert \"1%\""),
              std::string::npos)
        << report;
    // Each rule that fired says what to do, and the kinds are counted apart.
    EXPECT_NE(summary.find("  Was tun: " + std::string(rule_info(Rule::not_a_number).advice) + "\n"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find(fmt::format("index.xml: {} Fehler, 0 Warnungen\n"
                                       "Verknüpfungen: 0 Fehler, 0 Warnungen\n"
                                       "Inhalt (Pflichtangaben, Summen, Wertelisten): 0 Fehler, 0 Warnungen\n"
                                       "Export verletzt index.xml",
                                       rows)),
              std::string::npos)
        << summary;
}

}  // namespace
}  // namespace kfk::validation
