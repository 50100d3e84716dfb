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

namespace kfk::validation {
namespace {

std::vector<std::uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

namespace fs = std::filesystem;

// --- editing a set ---------------------------------------------------------------

void replace_once(const fs::path& file, std::string_view from, std::string_view to, std::string_view after = {}) {
    std::string text = test::read_file(file);
    const std::size_t start = after.empty() ? 0 : text.find(after);
    ASSERT_NE(start, std::string::npos) << after;
    const std::size_t at = text.find(from, start);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    test::write_file(file, text);
}

std::vector<std::string> records_of(const std::string& text) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        records.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return records;
}

std::vector<std::string> split(const std::string& record) {
    std::vector<std::string> fields(1);
    for (const char c : record) {
        if (c == ';')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

std::string joined(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? ";" : "") + fields[i];
    return record;
}

// Sets one field of a record (line 1 is the header row) of a table without
// quoted fields in that record.
void set_field(const fs::path& file, std::size_t line, std::string_view column, std::string_view value) {
    std::vector<std::string> records = records_of(test::read_file(file));
    ASSERT_LT(line - 1, records.size());
    ASSERT_EQ(records[line - 1].find('"'), std::string::npos);
    const std::vector<std::string> header = split(records[0]);
    std::vector<std::string> fields = split(records[line - 1]);
    const auto at = std::find(header.begin(), header.end(), column);
    ASSERT_NE(at, header.end()) << column;
    fields[static_cast<std::size_t>(at - header.begin())] = value;
    records[line - 1] = joined(fields);
    std::string text;
    for (const std::string& r : records) text += r + "\r\n";
    test::write_file(file, text);
}

// Takes a table out of index.xml, as a program that does not write it would.
void remove_declaration(const fs::path& index, std::string_view url) {
    std::string text = test::read_file(index);
    const std::size_t url_at = text.find(fmt::format("<URL>{}</URL>", url));
    ASSERT_NE(url_at, std::string::npos);
    const std::size_t begin = text.rfind("<Table>", url_at);
    const std::size_t end = text.find("</Table>", url_at) + std::string_view("</Table>").size();
    text.erase(begin, end - begin);
    test::write_file(index, text);
}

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

// --- the converted examples ------------------------------------------------------

class ValidateSetTest : public ::testing::Test {
protected:
    // The converter's own set of the bundled examples, as the golden case
    // pins it byte for byte (its tables and index.xml), with the DTD the
    // conversion copies beside them: the suite judges exactly what we ship.
    static void SetUpTestSuite() {
        base_ = std::make_unique<test::TempDir>();
        const fs::path golden = test::source_dir() / "tests" / "golden" / "examples" / "expected";
        const fs::path set = base_->path() / "CSVs";
        fs::create_directories(set);
        for (const auto& entry : fs::directory_iterator(golden)) {
            const fs::path name = entry.path().filename();
            if (name.extension() == ".csv" || name == "index.xml") fs::copy_file(entry.path(), set / name);
        }
        fs::copy_file(test::source_dir() / "assets" / "legal" / "gdpdu-01-09-2004.dtd", set / "gdpdu-01-09-2004.dtd");
    }
    static void TearDownTestSuite() { base_.reset(); }

    static fs::path converted() { return base_->path() / "CSVs"; }

    // A fresh copy of the converted set, as "CSVs" below its own folder.
    fs::path copy_of_converted(const fs::path& parent = {}) {
        const fs::path set = (parent.empty() ? dir.path() : parent) / "CSVs";
        fs::create_directories(set.parent_path());
        fs::copy(converted(), set, fs::copy_options::recursive);
        return set;
    }

    static std::unique_ptr<test::TempDir> base_;
    test::TempDir dir;
};

std::unique_ptr<test::TempDir> ValidateSetTest::base_;

std::size_t count_of(const ValidationResult& result, Rule rule) {
    return result.rules[static_cast<std::size_t>(rule)].count;
}

std::string fired_rules(const ValidationResult& result) {
    std::string text;
    for (std::size_t r = 0; r < RULE_COUNT; ++r)
        for (const Finding& f : result.rules[r].first) text += describe_finding(f) + "\n";
    return text;
}

TEST_F(ValidateSetTest, TheConvertersOwnOutputOfTheExamplesIsClean) {
    // In a folder whose name is no URI: index.xml and the DTD are read all the same.
    const fs::path parent = dir / "Ausgabe Ü;1 #%";
    const fs::path set = copy_of_converted(parent);
    const ValidationResult result = validate_set(set);
    EXPECT_EQ(result.errors, 0u) << fired_rules(result);
    EXPECT_EQ(result.warnings, 0u) << fired_rules(result);
    EXPECT_GT(result.rows, 100u);
    ASSERT_EQ(result.tables.size(), 20u);
    for (const TableTally& table : result.tables) EXPECT_EQ(table.errors + table.warnings, 0u) << table.file;
    // The report lies beside the set, never inside the audit set itself.
    EXPECT_EQ(result.report_file, fs::absolute(parent / "_Validierung.log").lexically_normal());
    const std::string report = test::read_file(result.report_file);
    EXPECT_NE(report.find("Export entspricht index.xml ("), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(set / "_Validierung.log"));
}

// Each case breaks one rule in a copy of the clean set; that rule, and no
// other, must fire, at the place named.
TEST_F(ValidateSetTest, EachBreakFiresExactlyItsRule) {
    using Edit = std::function<void(const fs::path& set)>;
    struct Case {
        const char* name;
        Edit edit;
        std::optional<Rule> rule;  // none: the edit is allowed
        const char* file = "";
        std::size_t line = 0;
        const char* column = "";
    };
    const auto field = [](const char* file, std::size_t line, const char* column, std::string value) -> Edit {
        return [=](const fs::path& set) { set_field(set / file, line, column, value); };
    };
    const auto in_index = [](std::string from, std::string to, std::string after = {}) -> Edit {
        return [=](const fs::path& set) { replace_once(set / "index.xml", from, to, after); };
    };
    // The record of line 2 once more at the end of the table.
    const auto twice = [](const char* file) -> Edit {
        return [=](const fs::path& set) {
            std::string text = test::read_file(set / file);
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
                for (const std::string& record : records_of(test::read_file(set / file)))
                    if (split(record)[3] != bon_id) text += record + "\r\n";
                test::write_file(set / file, text);
            }
        };
    };
    const auto both = [](Edit a, Edit b) -> Edit {
        return [=](const fs::path& set) {
            a(set);
            b(set);
        };
    };
    const std::string umlauts_1(std::string_view("ä"));
    const Case cases[] = {
        {"index.xml missing", [](const fs::path& s) { fs::remove(s / "index.xml"); }, Rule::index_missing, "index.xml"},
        {"index.xml cut off",
         [](const fs::path& s) {
             std::string text = test::read_file(s / "index.xml");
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
             test::write_file(s / "vat.csv", "\xEF\xBB\xBF" + test::read_file(s / "vat.csv"));
         }, Rule::byte_order_mark, "vat.csv", 1},
        {"LF alone ends a record", [](const fs::path& s) { replace_once(s / "payment.csv", "\r\n", "\n", "Bargeld"); },
         Rule::record_delimiter, "payment.csv", 2},
        {"header row with another name", [](const fs::path& s) {
             replace_once(s / "pa.csv", "AGENTUR_NAME", "AGENTUR");
         }, Rule::header_mismatch, "pa.csv", 1},
        {"records beyond Range To", in_index("<From>2</From>", "<From>2</From><To>3</To>", "businesscases.csv"),
         Rule::range_mismatch, "businesscases.csv"},
        {"one field too many", [](const fs::path& s) {
             replace_once(s / "payment.csv", "\r\n", ";x\r\n", "Bargeld");
         }, Rule::field_count, "payment.csv", 2},
        {"quote left open at the end", [](const fs::path& s) {
             std::string text = test::read_file(s / "cash_per_currency.csv");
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
             set_field(s / "datapayment.csv", 2, "ZAHLART_TYP", "Bar");
             set_field(s / "datapayment.csv", 2, "ZAHLART_NAME", "Bargeld");
         }, Rule::closing_payments_mismatch, "cashpointclosing.csv", 0, "Z_SE_BARZAHLUNGEN"},
        {"business cases of a VAT key off the receipts",
         both(field("businesscases.csv", 2, "Z_UMS_BRUTTO", "63,35"), field("businesscases.csv", 2, "Z_UMS_NETTO", "53,25")),
         Rule::business_cases_vat_mismatch, "businesscases.csv", 0, "Z_UMS_BRUTTO"},
        {"payments of an order do not count", [](const fs::path& s) {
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
             for (const std::string& record : records)
                 if (record.find(";42;") == std::string::npos) text += record + "\r\n";
             test::write_file(s / "businesscases.csv", text);
         }, Rule::closing_figures_partial, "cashpointclosing.csv"},
        {"closing without any figures", [](const fs::path& s) {
             for (const char* file : {"businesscases.csv", "payment.csv", "cash_per_currency.csv"}) {
                 std::string text;
                 for (const std::string& record : records_of(test::read_file(s / file)))
                     if (record.find(";42;") == std::string::npos) text += record + "\r\n";
                 test::write_file(s / file, text);
             }
         }, std::nullopt},
        {"target table not in the set", [](const fs::path& s) {
             remove_declaration(s / "index.xml", "tse.csv");
             fs::remove(s / "tse.csv");
         }, Rule::link_unchecked, "tse.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path set = copy_of_converted();
        c.edit(set);
        const ValidationResult result = validate_set(set);
        std::size_t other = result.errors + result.warnings;
        if (c.rule) {
            const RuleTally& tally = result.rules[static_cast<std::size_t>(*c.rule)];
            ASSERT_GE(tally.count, 1u) << fired_rules(result);
            other -= tally.count;
            const Finding& first = tally.first.front();
            EXPECT_EQ(first.file, c.file);
            if (c.line) {
                EXPECT_EQ(first.line, c.line);
            }
            EXPECT_EQ(first.column, c.column);
            EXPECT_EQ(result.errors > 0, rule_info(*c.rule).severity == Severity::error);
        }
        EXPECT_EQ(other, 0u) << fired_rules(result);
        fs::remove_all(set);
    }
}

// A fault of the structure is told once: a file's record ends as one
// finding with their count, a row rejected for its fields in no other rule
// of another table (its receipt's rows are not reported as linking nowhere).
TEST_F(ValidateSetTest, StructuralFaultsCauseNoKnockOnFindings) {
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
TEST_F(ValidateSetTest, ContentFindingsNameWhatTheyCompared) {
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
TEST_F(ValidateSetTest, TheVerdictBlamesIndexXmlOnlyForItsOwnFaults) {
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
TEST_F(ValidateSetTest, ARuleThatLacksATableOrColumnIsOneWarning) {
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
        const ValidationResult result = validate_set(set);
        EXPECT_EQ(result.errors, 0u) << fired_rules(result);
        EXPECT_EQ(count_of(result, Rule::sum_unchecked), c.unchecked_sums) << fired_rules(result);
        EXPECT_EQ(count_of(result, Rule::presence_unchecked), c.unchecked_presence) << fired_rules(result);
        EXPECT_EQ(count_of(result, Rule::content_unchecked), c.unchecked_content) << fired_rules(result);
        EXPECT_EQ(result.warnings, c.unchecked_sums + c.unchecked_presence + c.unchecked_content)
            << fired_rules(result);
        EXPECT_NE(fired_rules(result).find(c.named), std::string::npos) << fired_rules(result);
        fs::remove_all(set);
    }
}

// What the conversion writes of a closing without payment types: its VAT
// keys, business cases and cash per currency, nothing else. That is one
// finding for the closing, which says why audit software cannot take it,
// not one per row, and no knock-on findings of its agencies.
TEST_F(ValidateSetTest, AClosingWrittenWithoutPaymentTypesIsOneFinding) {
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

// A set of tables that hold their header only (a period without closings)
// is valid: no rule asks for rows where there is no closing.
TEST_F(ValidateSetTest, ASetOfHeadersOnlyHasNoFindings) {
    const fs::path set = copy_of_converted();
    for (const auto& entry : fs::directory_iterator(set)) {
        if (entry.path().extension() != ".csv") continue;
        const std::string text = test::read_file(entry.path());
        test::write_file(entry.path(), text.substr(0, text.find("\r\n") + 2));
    }
    const ValidationResult result = validate_set(set);
    EXPECT_EQ(result.errors + result.warnings, 0u) << fired_rules(result);
    EXPECT_EQ(result.rows, 0u);
}

// Another program's set: columns in another order (declared so), a table it
// does not write, a table it declares but left out.
TEST_F(ValidateSetTest, JudgesAnotherProgramsSetByItsOwnIndex) {
    const fs::path set = copy_of_converted();
    // transactions_vat.csv with UST_SCHLUESSEL last, in the file and in index.xml.
    std::vector<std::string> records = records_of(test::read_file(set / "transactions_vat.csv"));
    std::string text;
    for (const std::string& record : records) {
        std::vector<std::string> fields = split(record);
        std::rotate(fields.begin() + 4, fields.begin() + 5, fields.end());
        text += joined(fields) + "\r\n";
    }
    test::write_file(set / "transactions_vat.csv", text);
    std::string index = test::read_file(set / "index.xml");
    const std::size_t table = index.find("<URL>transactions_vat.csv</URL>");
    const std::size_t begin = index.rfind("<VariableColumn>", index.find("<Name>UST_SCHLUESSEL</Name>", table));
    const std::size_t end = index.find("</VariableColumn>", begin) + std::string_view("</VariableColumn>").size();
    ASSERT_NE(begin, std::string::npos);
    const std::string column = index.substr(begin, end - begin);
    index.erase(begin, end - begin);
    index.insert(index.find("</VariableLength>", begin), column);
    test::write_file(set / "index.xml", index);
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
    EXPECT_NE(fired_rules(result).find("vat.csv (fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten; nicht "
                                       "geprüft: die Verknüpfungen aus businesscases.csv, itemamounts.csv, "),
              std::string::npos)
        << fired_rules(result);
    EXPECT_EQ(result.errors, 1u) << fired_rules(result);

    // Columns swapped in the file only: the header and the values tell.
    replace_once(set / "transactions_vat.csv", "BON_BRUTTO;BON_NETTO", "BON_NETTO;BON_BRUTTO");
    result = validate_set(set);
    EXPECT_EQ(count_of(result, Rule::header_mismatch), 1u) << fired_rules(result);
}

TEST_F(ValidateSetTest, ReportLiesBesideTheSetFolder) {
    // Where the report lies, whatever the spelling: Windows makes "/data" absolute on the current drive.
    EXPECT_EQ(fs::absolute(validation_report_path("/data/out/CSVs")), fs::absolute("/data/out/_Validierung.log"));
    EXPECT_EQ(fs::absolute(validation_report_path("/data/out/CSVs/")), fs::absolute("/data/out/_Validierung.log"));
    EXPECT_EQ(fs::absolute(validation_report_path("/data/filter/CSVs_Z5-Z10")),
              fs::absolute("/data/filter/_Validierung_CSVs_Z5-Z10.log"));
    const fs::path set = copy_of_converted();
    EXPECT_EQ(find_set_folder(dir.path()), set);
    EXPECT_EQ(find_set_folder(set), set);
}

TEST_F(ValidateSetTest, SummaryShowsTenCasesPerRuleAndTheReportAll) {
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

// The tables no other table links to are checked side by side; what they
// find, and the closings and receipts they name that the key tables lack,
// must come out as from a check table after table.
TEST_F(ValidateSetTest, ReportIsTheSameForEveryNumberOfThreads) {
    const fs::path set = copy_of_converted();
    // A closing the key tables lack, with a receipt of it in transactions.csv
    // and rows of that receipt elsewhere; a second one only the other tables name.
    set_field(set / "transactions.csv", 2, "Z_NR", "77");
    set_field(set / "transactions.csv", 2, "BON_ID", "B77");
    set_field(set / "datapayment.csv", 2, "Z_NR", "77");
    set_field(set / "datapayment.csv", 2, "BON_ID", "B77");
    set_field(set / "datapayment.csv", 3, "Z_NR", "78");
    set_field(set / "itemamounts.csv", 3, "Z_NR", "78");
    set_field(set / "itemamounts.csv", 3, "BON_ID", "B78");
    // The last receipt keeps its place in transactions.csv; its line does not exist.
    set_field(set / "lines_vat.csv", records_of(test::read_file(set / "lines_vat.csv")).size(), "POS_ZEILE", "999");
    set_field(set / "subitems.csv", 2, "Z_KASSE_ID", "");
    // Enough findings in one table to fill the report's buffer more than once.
    std::vector<std::string> records = records_of(test::read_file(set / "lines_vat.csv"));
    std::string broken = records[0] + "\r\n";
    for (int copy = 0; copy < 30; ++copy) {
        for (std::size_t i = 1; i < records.size(); ++i) {
            std::vector<std::string> fields = split(records[i]);
            fields[6] = "1%";
            broken += joined(fields) + "\r\n";
        }
    }
    test::write_file(set / "lines_vat.csv", broken);

    const ValidationResult one = validate_set(set, 1);
    const std::string report = test::read_file(one.report_file);
    EXPECT_GT(count_of(one, Rule::closing_unknown), 2u) << fired_rules(one);
    EXPECT_GT(count_of(one, Rule::receipt_unknown), 0u) << fired_rules(one);
    EXPECT_GT(count_of(one, Rule::line_unknown), 0u) << fired_rules(one);
    EXPECT_GT(report.size(), std::size_t{1} << 17);
    for (const int jobs : {2, 3, 8}) {
        SCOPED_TRACE(jobs);
        const ValidationResult many = validate_set(set, jobs);
        EXPECT_EQ(validation_summary(many), validation_summary(one));
        EXPECT_EQ(fired_rules(many), fired_rules(one));
        EXPECT_TRUE(test::read_file(many.report_file) == report);
    }
}

}  // namespace
}  // namespace kfk::validation
