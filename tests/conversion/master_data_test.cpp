/*
 * Runs small cash point closings through the real conversion and compares the resulting table
 * rows, log warnings or exceptions with expected text. Tests of the conversion start from one
 * complete JSON document, spoil or null out single values in it, and hand it to
 * test::convert_documents, whose result gives the rows per table and the log. Together they draw
 * the line between input that gives empty fields, input that gives a warning and fewer rows, and
 * input that ends the run. The last test calls the splitting of long text directly, without a
 * document.
 */
#include <gtest/gtest.h>

#include <string>

#include "closing_run.hpp"
#include "conversion/master_data.hpp"
#include "core/json_reader.hpp"

namespace kfk {
namespace {

using test::member;

// The kind is the lower-case part of the fixture's file name, here "ec" or "rsa". The text goes
// into the input document and is also expected back in the tse rows.
std::string certificate(const std::string& kind) {
    return test::read_file(test::source_dir() / "tests" / "data" / "conversion" / "master" /
                           ("tse_certificate_" + kind + ".b64"));
}
// Only an expected value: it is not put into the document, so the conversion has to obtain the key
// from the certificate of the same kind.
std::string public_key(const std::string& kind) {
    return test::read_file(test::source_dir() / "tests" / "data" / "conversion" / "master" /
                           ("tse_certificate_" + kind + ".public_key"));
}

// A closing with every master-data table in use, and with the cases that go
// wrong easily: a name with ";", location values that are absent (company
// fallback) or null (empty), a rate as whole number and as text, a comma in a
// VAT description, a certificate longer than 1000 characters. No
// transactions, so the totals stay as reported.
json::Value rich_document(int number = 7) {
    json::Value document = parse_json(R"({"cash_point_closing":{
        "number": 7,
        "taxonomy_version": "2.00",
        "head": {
            "creation_date": "2024-03-11T22:47:31+01:00",
            "business_date": "2024-03-11",
            "first_id": "1201",
            "last_id": 1207,
            "company": {
                "name": "Müller; Söhne GmbH",
                "address": {"street": "Seestraße 14", "postal_code": "78464", "city": "Konstanz", "country_code": "DEU"},
                "tax_number": "09130/12345",
                "vat_id_number": "DE123456789",
                "location": {
                    "address": {"street": "Hafenstraße 3", "postal_code": null, "country_code": "CHE"},
                    "vat_id_number": null,
                    "cash_register": {
                        "id": "K1",
                        "brand": "Korvant",
                        "model": "QM 500",
                        "serial_number": "QM5-1",
                        "UmsatzsteuerNichtErmittelbar": true,
                        "software": {"brand": "Korvant", "version": "5.3.2"},
                        "slaves": [
                            {"slave_id": "T01", "brand": "Korvant", "model": "QM Mobile 2", "serial_number": "S1",
                             "software": {"brand": "Korvant", "version": "2.8.1"}},
                            {"slave_id": "T02", "software": {}}
                        ],
                        "purchaser_agencies": [
                            {"id": 1, "name": "Fähre \"Seelinie\"",
                             "address": {"street": "Fährhafen 1", "postal_code": "78464", "city": "Konstanz",
                                         "country_code": "DEU"},
                             "tax_number": "09130/54321", "vat_id_number": "DE987650001"}
                        ],
                        "vat_definitions": [
                            {"id": 1, "percentage": 19.0, "description": "Regelsteuersatz 19 %"},
                            {"id": 2, "percentage": 7, "description": "7,0 % ermäßigt"},
                            {"id": "5", "percentage": "0", "description": "Nicht steuerbar; 0,0 %"}
                        ]
                    }
                }
            }
        },
        "security": {"tse": {"process_data_encoding": "UTF-8", "modules": [
            {"id": 1, "serial_number": "ab12", "signature_algorithm": "ecdsa-plain-SHA256",
             "log_time_format": "unixTime", "certificate": "EC"},
            {"id": 2, "serial_number": "cd34", "signature_algorithm": "sha256WithRSAEncryption",
             "log_time_format": "utcTime", "certificate": "RSA"}
        ]}},
        "cash_statement": {
            "business_cases": [],
            "payment": {"full_amount": 1234.5, "cash_amount": 45.91, "payment_types": []}
        }
    }})");
    // The number is the third part of the key that starts each row, so closings with different
    // numbers can share one run and still be told apart.
    member(document, {"cash_point_closing", "number"}) = number;
    // The JSON text holds only the placeholders "EC" and "RSA". Module 0 gets the short
    // certificate and module 1 the long one; the tse expectations rely on this order.
    json::Value& modules = member(document, {"cash_point_closing", "security", "tse", "modules"});
    modules.as_array()[0].at("certificate") = certificate("ec");
    modules.as_array()[1].at("certificate") = certificate("rsa");
    return document;
}

// Returns a reference into the caller's document, so a change through it alters the document that
// is converted later. The same holds for register_of.
json::Value& closing_of(json::Value& document) { return member(document, {"cash_point_closing"}); }
json::Value& register_of(json::Value& document) {
    return member(document, {"cash_point_closing", "head", "company", "location", "cash_register"});
}

// The base class supplies dir, the directory the conversions of this fixture work in. Tests that
// convert in a loop over spoiled documents use a TempDir of their own per case instead.
class MasterDataTest : public test::ConversionTest {};

TEST_F(MasterDataTest, RichClosingFillsEveryMasterDataTable) {
    const test::ConvertedSet set = test::convert_documents(dir, {rich_document()});
    // Cash register id, creation date and closing number, in this order, open the rows of all
    // tables checked here.
    const std::string key = "K1;2024-03-11T22:47:31+01:00;7;";
    // The taxonomy version "2.00" is written as 2.0.0, and the totals get a decimal comma, two
    // places and a dot for thousands: 1234.5 becomes 1.234,50. The company name is quoted because
    // it contains the field separator.
    EXPECT_EQ(set.rows(Table::cashpointclosing),
              key + "2024-03-11;2.0.0;1201;1207;\"Müller; Söhne GmbH\";Seestraße 14;78464;Konstanz;DEU;09130/12345;"
                    "DE123456789;1.234,50;45,91\r\n");
    // Name and city are absent from the location and come from the company. The postal code and
    // VAT id are present but null, so they stay empty although the company has both.
    EXPECT_EQ(set.rows(Table::location), key + "\"Müller; Söhne GmbH\";Hafenstraße 3;;Konstanz;CHE;\r\n");
    // The document has no base_currency_code, which gives EUR, and the flag true is written as 1.
    EXPECT_EQ(set.rows(Table::cashregister), key + "Korvant;QM 500;QM5-1;Korvant;5.3.2;EUR;1\r\n");
    // T02 has only its id and an empty software object. The five missing values become empty
    // fields and the row is still written.
    EXPECT_EQ(set.rows(Table::slaves),
              key + "T01;Korvant;QM Mobile 2;S1;Korvant;2.8.1\r\n" + key + "T02;;;;;\r\n");
    // Quotation marks inside a name neither cause quoting nor get doubled; compare the company
    // name, which is quoted for its semicolon.
    EXPECT_EQ(set.rows(Table::pa),
              key + "1;Fähre \"Seelinie\";Fährhafen 1;78464;Konstanz;DEU;09130/54321;DE987650001\r\n");
    // Commas in the description turn into dots, so "7,0 %" is written as "7.0 %", while the
    // percentage itself keeps a decimal comma. The rate 7 and the text "0" both get two decimals,
    // and the id may be text.
    EXPECT_EQ(set.rows(Table::vat), key + "1;19,00;Regelsteuersatz 19 %\r\n" + key + "2;7,00;7.0 % ermäßigt\r\n" +
                                        key + "5;0,00;\"Nicht steuerbar; 0.0 %\"\r\n");

    const std::string ec = certificate("ec");
    const std::string rsa = certificate("rsa");
    // Checks the fixtures before they are used: one certificate must fit into the first field and
    // the other must spill into the second. ASSERT leaves the test on failure, as substr(1000)
    // below throws on a shorter text.
    ASSERT_LT(ec.size(), 1000u);
    ASSERT_GT(rsa.size(), 1000u);
    // The certificate takes two fields, the first 1000 characters and the remainder. For the
    // shorter one the second field is empty, hence the semicolon at the end of its row.
    EXPECT_EQ(set.rows(Table::tse),
              key + "1;ab12;ecdsa-plain-SHA256;unixTime;UTF-8;" + public_key("ec") + ";" + ec + ";\r\n" + key +
                  "2;cd34;sha256WithRSAEncryption;utcTime;UTF-8;" + public_key("rsa") + ";" + rsa.substr(0, 1000) +
                  ";" + rsa.substr(1000) + "\r\n");

    const std::string log = set.log();
    EXPECT_EQ(log.find("Stammdatenmodul"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECURITY/TSE"), std::string::npos) << log;
}

TEST_F(MasterDataTest, LocationKeysPresentButNullGiveEmptyFields) {
    json::Value document = rich_document();
    json::Value& location = member(document, {"cash_point_closing", "head", "company", "location"});
    // The key is added with a null value. Presence alone switches off the fallback to the company,
    // so name and city are empty here, where the rich closing shows the company's values.
    location.as_object().set("name", json::Value());
    location.at("address").as_object().set("city", json::Value());
    json::Value& cash_register = register_of(document);
    // A null currency gives an empty field instead of the EUR used for an absent key. For the flag
    // erased below, absence itself gives the empty field.
    cash_register.as_object().set("base_currency_code", json::Value());
    cash_register.as_object().erase("UmsatzsteuerNichtErmittelbar");
    const std::string key = "K1;2024-03-11T22:47:31+01:00;7;";
    const test::ConvertedSet set = test::convert_documents(dir, {document});
    EXPECT_EQ(set.rows(Table::location), key + ";Hafenstraße 3;;;CHE;\r\n");
    EXPECT_EQ(set.rows(Table::cashregister), key + "Korvant;QM 500;QM5-1;Korvant;5.3.2;;\r\n");
}

TEST_F(MasterDataTest, NoVatAssignmentIsAOneCharacterFlag) {
    // index.xml declares KEINE_UST_ZUORDNUNG with MaxLength 1: the flag
    // rendering, never the text "True"/"False".
    const struct {
        const char* json;
        const char* field;
    } cases[] = {{"true", "1"}, {"false", "0"}, {"null", ""}, {"\"wahr\"", "1"}, {"\"FALSE\"", "0"}};
    const std::string key = "K1;2024-03-11T22:47:31+01:00;7;";
    for (const auto& c : cases) {
        json::Value document = rich_document();
        register_of(document).as_object().set("UmsatzsteuerNichtErmittelbar", parse_json(c.json));
        const test::ConvertedSet set = test::convert_documents(dir, {document});
        EXPECT_EQ(set.rows(Table::cashregister), key + "Korvant;QM 500;QM5-1;Korvant;5.3.2;EUR;" + c.field + "\r\n")
            << c.json;
    }
}

TEST_F(MasterDataTest, UnreadableTerminalAndAgencyListsWarnPerClosingAndWriteNoRows) {
    // Closing 1 has no terminal list and an agency without address; closing 2
    // has terminal and agency lists that are no lists of objects.
    json::Value first = rich_document(1);
    register_of(first).as_object().erase("slaves");
    register_of(first).at("purchaser_agencies").as_array()[0].as_object().erase("address");
    json::Value second = rich_document(2);
    // Only the first terminal is damaged, yet the closing gives no row for the intact T02 either.
    register_of(second).at("slaves").as_array()[0].as_object().erase("software");
    register_of(second).at("purchaser_agencies") = "keine";
    json::Value third = rich_document(3);
    // The third closing has an empty terminal list, and an agency list whose entry is text instead
    // of an object.
    register_of(third).at("slaves") = json::Array{};
    register_of(third).at("purchaser_agencies") = json::Array{"Agentur"};

    const test::ConvertedSet set = test::convert_documents(dir, {first, second, third});
    EXPECT_EQ(set.rows(Table::slaves), "");
    EXPECT_EQ(set.rows(Table::pa), "");
    // The damage stays within the two lists: all three closings still get their cash register row.
    EXPECT_EQ(test::occurrences(set.rows(Table::cashregister), "\r\n"), 3u);
    const std::string log = set.log();
    // Two warnings for three closings: the test fixes the total, not which closings cause them.
    // The agency lists are unusable in all three, which gives three.
    EXPECT_EQ(test::occurrences(log, " - WARNING: Slave information is missing in Stammdatenmodul\n"), 2u) << log;
    EXPECT_EQ(test::occurrences(log, " - WARNING: Purchase Agencies information is missing in Stammdatenmodul\n"), 3u)
        << log;
}

// Modules are read in order, and those before the first unreadable one keep their rows. A fault in
// the second module leaves one row; a fault in the first leaves none, although the second is
// complete.
TEST_F(MasterDataTest, TseReadingStopsAtTheFirstUnreadableModule) {
    struct Case {
        const char* what;
        // Receives the tse value by reference, so a case can erase members or, as the last one
        // does, replace the whole value.
        void (*spoil)(json::Value& tse);
        std::size_t rows;
    };
    const Case cases[] = {
        {"second module without certificate",
         [](json::Value& tse) { tse.at("modules").as_array()[1].as_object().erase("certificate"); }, 1},
        {"first module without log_time_format",
         [](json::Value& tse) { tse.at("modules").as_array()[0].as_object().erase("log_time_format"); }, 0},
        {"certificate that is no text", [](json::Value& tse) { tse.at("modules").as_array()[1].at("certificate") = 5; },
         1},
        {"no process_data_encoding", [](json::Value& tse) { tse.as_object().erase("process_data_encoding"); }, 0},
        {"no modules", [](json::Value& tse) { tse.as_object().erase("modules"); }, 0},
        {"tse is no object", [](json::Value& tse) { tse = "TSE"; }, 0},
    };
    for (const Case& c : cases) {
        test::TempDir case_dir;
        json::Value document = rich_document();
        c.spoil(member(document, {"cash_point_closing", "security", "tse"}));
        const test::ConvertedSet set = test::convert_documents(case_dir, {document});
        EXPECT_EQ(test::occurrences(set.rows(Table::tse), "\r\n"), c.rows) << c.what;
        EXPECT_EQ(test::occurrences(set.log(), " - WARNING: Cannot read SECURITY/TSE from JSON file\n"), 1u) << c.what;
        // Both terminals are still written, so a TSE failure costs only TSE rows and one warning.
        EXPECT_EQ(test::occurrences(set.rows(Table::slaves), "\r\n"), 2u) << c.what;
        // Done while case_dir still exists, since the directory object is destroyed at the end of
        // this iteration.
        log::root().remove_file_outputs();
    }
}

TEST_F(MasterDataTest, CertificateThatIsNoValidKeyStillGivesItsRow) {
    json::Value document = rich_document();
    json::Value& modules = member(document, {"cash_point_closing", "security", "tse", "modules"});
    // 999 characters, then a two-byte character as the 1000th and a third as the 1001st.
    modules.as_array()[0].at("certificate") = std::string(999, 'A') + "äörest";
    modules.as_array()[1].at("certificate") = "kein Zertifikat";
    const test::ConvertedSet set = test::convert_documents(dir, {document});
    const std::string key = "K1;2024-03-11T22:47:31+01:00;7;";
    // The public key field is empty in both rows, but the certificate text is kept. The first part
    // ends after "ä", which is 1000 characters but 1001 bytes; cutting by bytes would split that
    // letter in two.
    EXPECT_EQ(set.rows(Table::tse),
              key + "1;ab12;ecdsa-plain-SHA256;unixTime;UTF-8;;" + std::string(999, 'A') + "ä;örest\r\n" +
                  key + "2;cd34;sha256WithRSAEncryption;utcTime;UTF-8;;kein Zertifikat;\r\n");
    EXPECT_EQ(set.log().find("SECURITY/TSE"), std::string::npos) << set.log();
}

// The closing without payment types loses its rows in the other six tables but keeps its VAT rows.
// The run goes on, and the second closing is written in full.
TEST_F(MasterDataTest, ClosingWithoutPaymentTypesWritesOnlyItsVatRows) {
    json::Value first = rich_document(1);
    member(first, {"cash_point_closing", "cash_statement", "payment"}).as_object().erase("payment_types");
    const json::Value second = rich_document(2);
    const test::ConvertedSet set = test::convert_documents(dir, {first, second});
    // The key occurs once per row, so three hits match the three VAT definitions of one closing.
    EXPECT_EQ(test::occurrences(set.rows(Table::vat), "K1;2024-03-11T22:47:31+01:00;1;"), 3u);
    EXPECT_EQ(test::occurrences(set.rows(Table::vat), "K1;2024-03-11T22:47:31+01:00;2;"), 3u);
    for (const Table t : {Table::cashpointclosing, Table::location, Table::cashregister, Table::tse, Table::slaves,
                          Table::pa}) {
        const std::string rows = set.rows(t);
        EXPECT_EQ(rows.find("K1;2024-03-11T22:47:31+01:00;1;"), std::string::npos) << file_name(t);
        EXPECT_NE(rows.find("K1;2024-03-11T22:47:31+01:00;2;"), std::string::npos) << file_name(t);
    }
}

// Unlike the terminal, agency and TSE data, which only cause warnings, these values are required:
// the exception leaves convert_documents. A null percentage counts as missing too.
TEST_F(MasterDataTest, MissingMandatoryValuesEndTheRun) {
    struct Case {
        const char* what;
        // Gets the closing itself, so paths in the cases start at head or cash_statement, not at
        // cash_point_closing.
        void (*spoil)(json::Value& closing);
    };
    const Case cases[] = {
        {"head without company", [](json::Value& c) { c.at("head").as_object().erase("company"); }},
        {"company without address", [](json::Value& c) { member(c, {"head", "company"}).as_object().erase("address"); }},
        {"company without location",
         [](json::Value& c) { member(c, {"head", "company"}).as_object().erase("location"); }},
        {"location without address",
         [](json::Value& c) { member(c, {"head", "company", "location"}).as_object().erase("address"); }},
        {"location without cash register",
         [](json::Value& c) { member(c, {"head", "company", "location"}).as_object().erase("cash_register"); }},
        {"register without software",
         [](json::Value& c) {
             member(c, {"head", "company", "location", "cash_register"}).as_object().erase("software");
         }},
        {"register without vat definitions",
         [](json::Value& c) {
             member(c, {"head", "company", "location", "cash_register"}).as_object().erase("vat_definitions");
         }},
        {"vat definition without description",
         [](json::Value& c) {
             member(c, {"head", "company", "location", "cash_register", "vat_definitions"})
                 .as_array()[1]
                 .as_object()
                 .erase("description");
         }},
        {"vat description that is no text",
         [](json::Value& c) {
             member(c, {"head", "company", "location", "cash_register", "vat_definitions"})
                 .as_array()[1]
                 .at("description") = 7;
         }},
        {"vat definition with null percentage",
         [](json::Value& c) {
             member(c, {"head", "company", "location", "cash_register", "vat_definitions"})
                 .as_array()[1]
                 .at("percentage") = json::Value();
         }},
        {"vat definition without percentage",
         [](json::Value& c) {
             member(c, {"head", "company", "location", "cash_register", "vat_definitions"})
                 .as_array()[1]
                 .as_object()
                 .erase("percentage");
         }},
        {"payment without full_amount",
         [](json::Value& c) { member(c, {"cash_statement", "payment"}).as_object().erase("full_amount"); }},
        {"payment without cash_amount",
         [](json::Value& c) { member(c, {"cash_statement", "payment"}).as_object().erase("cash_amount"); }},
    };
    for (const Case& c : cases) {
        test::TempDir case_dir;
        json::Value document = rich_document();
        c.spoil(closing_of(document));
        EXPECT_THROW(test::convert_documents(case_dir, {document}), std::exception) << c.what;
        log::root().remove_file_outputs();
    }
}

TEST_F(MasterDataTest, NullTotalEndsTheRunOnlyWhenTheClosingRowIsWritten) {
    json::Value document = rich_document();
    // The key stays and only its value is null, in contrast to the erased cash_amount above.
    member(document, {"cash_point_closing", "cash_statement", "payment"}).at("cash_amount") = json::Value();
    EXPECT_THROW(test::convert_documents(dir, {document}), std::exception);
    // The conversion threw and returned no set, so the files left in the output directory are read
    // instead. The three VAT rows are already there, while the closing row with the null total is
    // not.
    const test::ConvertedSet set{test::unfinished_set(dir / "out")};
    EXPECT_EQ(test::occurrences(set.rows(Table::vat), "\r\n"), 3u);
    EXPECT_EQ(set.rows(Table::cashpointclosing), "");
}

TEST(SplitAfterCodePoints, CountsCharactersNotBytes) {
    EXPECT_EQ(split_after_code_points("abc", 2), std::make_pair(std::string_view("ab"), std::string_view("c")));
    EXPECT_EQ(split_after_code_points("abc", 3), std::make_pair(std::string_view("abc"), std::string_view()));
    // "ä" takes two bytes and "€" three, so a split after two characters falls after byte five.
    EXPECT_EQ(split_after_code_points("ä€b", 2),
              std::make_pair(std::string_view("ä€"), std::string_view("b")));
    // A limit beyond the end of the text is allowed and leaves the second part empty, as does a
    // limit equal to the length.
    EXPECT_EQ(split_after_code_points("", 1000), std::make_pair(std::string_view(), std::string_view()));
}

}  // namespace
}  // namespace kfk
