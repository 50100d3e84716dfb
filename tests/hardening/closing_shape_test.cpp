// Closings that are valid JSON but not the shape the registers write: every
// object of the input format replaced by a value of another kind, every list
// emptied, and a business day of 100,000 receipts.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "core/json_reader.hpp"
#include "core/render.hpp"
#include "hostile_support.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

// After any run that returned: all 20 files, each beginning with its header
// row, none ending inside a record.
void expect_complete_set(const fs::path& csv_dir) {
    for (int t = 0; t < TABLE_COUNT; ++t) {
        const auto table = static_cast<Table>(t);
        const std::string bytes = test::read_file(csv_dir / file_name(table));
        EXPECT_TRUE(bytes.starts_with(std::string(header_row(table)) + "\r\n")) << file_name(table);
        EXPECT_TRUE(bytes.ends_with("\r\n")) << file_name(table);
    }
}

struct WrongKind {
    std::vector<std::string> path;  // below cash_point_closing; "0" is a list's first element
    const char* replacement;        // JSON text
    // Empty: the run goes through (the fault is logged, the entry skipped or
    // recalculated). Otherwise the run ends with an error that names the file
    // and the JSON path of the replaced value, then the kind found there.
    const char* error_names;
};

const std::vector<std::string> HEAD = {"head"};
const std::vector<std::string> REGISTER = {"head", "company", "location", "cash_register"};
const std::vector<std::string> PAYMENT = {"cash_statement", "payment"};
const std::vector<std::string> RECEIPT = {"transactions", "0"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Mandatory objects end the run with an error that says, in German, what was
// found where; lists of terminals, agencies and TSE modules are read as far as
// they go; totals of the cash statement are recalculated; a receipt that
// cannot be read is abandoned and the next one converted.
const WrongKind WRONG_KINDS[] = {
    {{}, "[]", "Liste"},  // cash_point_closing itself
    {HEAD, "\"text\"", "Text"},
    {HEAD + std::vector<std::string>{"company"}, "1", "Zahl"},
    {HEAD + std::vector<std::string>{"company", "address"}, "[]", "Liste"},
    {HEAD + std::vector<std::string>{"company", "location"}, "\"x\"", "Text"},
    {HEAD + std::vector<std::string>{"company", "location", "address"}, "0", "Zahl"},
    {REGISTER, "[]", "Liste"},
    {REGISTER + std::vector<std::string>{"software"}, "\"4.2\"", "Text"},
    {REGISTER + std::vector<std::string>{"vat_definitions"}, "{}", "Objekt"},
    {REGISTER + std::vector<std::string>{"vat_definitions", "0"}, "\"19%\"", "Text"},
    {REGISTER + std::vector<std::string>{"vat_definitions", "0", "description"}, "7", "Zahl"},
    {REGISTER + std::vector<std::string>{"slaves"}, "{}", ""},
    {REGISTER + std::vector<std::string>{"slaves", "0"}, "\"T1\"", ""},
    {REGISTER + std::vector<std::string>{"purchaser_agencies"}, "\"x\"", ""},
    {REGISTER + std::vector<std::string>{"id"}, "1.5", ""},
    {{"security"}, "[]", ""},
    {{"security", "tse", "modules"}, "{}", ""},
    {{"security", "tse", "modules", "0"}, "5", ""},
    {{"security", "tse", "modules", "0", "certificate"}, "12", ""},
    {{"cash_statement"}, "[]", "Liste"},
    {{"cash_statement", "business_cases"}, "{}", ""},
    {{"cash_statement", "business_cases", "0"}, "\"Umsatz\"", ""},
    {{"cash_statement", "business_cases", "0", "amounts_per_vat_id"}, "{}", ""},
    {PAYMENT, "[]", "Liste"},
    {PAYMENT + std::vector<std::string>{"payment_types"}, "{}", ""},
    {PAYMENT + std::vector<std::string>{"payment_types", "0"}, "1", ""},
    {PAYMENT + std::vector<std::string>{"cash_amounts_by_currency"}, "\"EUR\"", ""},
    {PAYMENT + std::vector<std::string>{"full_amount"}, "\"abc\"", ""},
    {PAYMENT + std::vector<std::string>{"cash_amount"}, "[]", ""},
    {{"transactions"}, "{}", "Objekt"},
    {RECEIPT, "\"x\"", ""},
    {RECEIPT + std::vector<std::string>{"head"}, "[]", ""},
    {RECEIPT + std::vector<std::string>{"data"}, "\"x\"", ""},
    {RECEIPT + std::vector<std::string>{"security"}, "[]", ""},
    {RECEIPT + std::vector<std::string>{"head", "user"}, "\"Eva\"", ""},
    {RECEIPT + std::vector<std::string>{"head", "buyer"}, "\"Meier\"", ""},
    {RECEIPT + std::vector<std::string>{"head", "references"}, "[]", ""},
    {RECEIPT + std::vector<std::string>{"head", "type"}, "3", ""},
    {RECEIPT + std::vector<std::string>{"data", "lines"}, "{}", ""},
    {RECEIPT + std::vector<std::string>{"data", "lines", "0"}, "7", ""},
    {RECEIPT + std::vector<std::string>{"data", "lines", "0", "business_case"}, "\"Umsatz\"", ""},
    {RECEIPT + std::vector<std::string>{"data", "lines", "0", "item"}, "[]", ""},
    {RECEIPT + std::vector<std::string>{"data", "payment_types"}, "\"Bar\"", ""},
    // The recalculation reads every receipt's payments and VAT amounts; an
    // entry of the wrong kind there ends the run.
    {RECEIPT + std::vector<std::string>{"data", "payment_types", "0"}, "2", "Zahl"},
    {RECEIPT + std::vector<std::string>{"data", "amounts_per_vat_id"}, "\"x\"", "Text"},
    {{"head", "creation_date"}, "5", ""},
    {{"Zahl"}, "{\"a\":1}", ""},
    {{"taxonomy_version"}, "2.0", ""},
};

std::string describe(const WrongKind& c) {
    std::string text = "cash_point_closing";
    for (const std::string& step : c.path) text += "/" + step;
    return text + " = " + c.replacement;
}

TEST(ClosingShape, EveryObjectOfTheWrongKind) {
    test::TempDir dir;
    int n = 0;
    for (const WrongKind& c : WRONG_KINDS) {
        SCOPED_TRACE(describe(c));
        json::Value document = example_closing();
        value_at(document.at("cash_point_closing"), c.path) = parse_json(c.replacement);
        const fs::path file = dir / ("case " + std::to_string(++n) + ".json");
        write_json(file, document);
        const Snapshot before = snapshot({file});

        const fs::path out = dir / ("out " + std::to_string(n));
        const RunOutcome run = convert({file}, out);
        if (*c.error_names) {
            EXPECT_TRUE(run.threw);
            EXPECT_TRUE(run.error.starts_with(file.string() + ": " + closing_path(c.path) + ": ")) << run.error;
            EXPECT_NE(run.error.find(c.error_names), std::string::npos) << run.error;
        } else {
            ASSERT_FALSE(run.threw) << run.error;
            EXPECT_TRUE(run.result.status) << run.result.message;
        }
        // A failed run's set lies under a name that says it is unfinished.
        expect_complete_set(run.threw ? test::unfinished_set(out) : out / "CSVs");
        EXPECT_TRUE(changed_files(before).empty());
    }
}

TEST(ClosingShape, DocumentThatIsNoObject) {
    test::TempDir dir;
    int n = 0;
    for (const char* text : {"[]", "\"cash_point_closing\"", "null", "12"}) {
        const fs::path file = dir / "closing.json";
        test::write_file(file, text);
        const fs::path out = dir / ("out " + std::to_string(++n));
        const RunOutcome run = convert({file}, out);
        EXPECT_TRUE(run.threw) << text;
        EXPECT_NE(run.error.find("cash_point_closing"), std::string::npos) << run.error;
        expect_complete_set(test::unfinished_set(out));
    }
}

json::Value with_every_list_emptied(const json::Value& v) {
    if (v.is_array()) return json::Array{};
    if (!v.is_object()) return v;
    json::Object out;
    for (const auto& [key, value] : v.as_object()) out.set(key, with_every_list_emptied(value));
    return out;
}

// No terminals, agencies, VAT definitions, TSE modules, totals or receipts:
// a closing that holds nothing still gives its three master-data rows.
TEST(ClosingShape, EmptyListsEverywhere) {
    test::TempDir dir;
    const fs::path file = dir / "empty lists.json";
    write_json(file, with_every_list_emptied(example_closing()));

    const RunOutcome run = convert({file}, dir / "out");
    ASSERT_FALSE(run.threw) << run.error;
    ASSERT_TRUE(run.result.status) << run.result.message;
    expect_complete_set(run.result.output_dir);
    for (int t = 0; t < TABLE_COUNT; ++t) {
        const auto table = static_cast<Table>(t);
        const bool master_row = table == Table::cashpointclosing || table == Table::location ||
                                table == Table::cashregister;
        EXPECT_EQ(data_rows(run.result.output_dir / file_name(table)), master_row ? 1u : 0u) << file_name(table);
    }
    EXPECT_NE(test::read_file(run.result.output_dir / "_Parsing.log").find("WARNING: Transactions does not exist"),
              std::string::npos);
}

// A business day of 100,000 receipts (10,000 under the sanitizers) whose
// closing reports no totals: they are recalculated from all receipts, every
// receipt and line is written, and the audit report finds nothing amiss.
TEST(ClosingShape, HundredThousandReceipts) {
    const int receipts = sanitized_build() ? 10'000 : 100'000;
    json::Value closing = example_closing();
    json::Value& statement = closing.at("cash_point_closing").at("cash_statement");
    statement.at("business_cases") = json::Array{};
    statement.at("payment").at("full_amount") = json::Value(0.0);
    statement.at("payment").at("cash_amount") = json::Value(0.0);
    closing.at("cash_point_closing").at("transactions") = json::Array{};
    std::string text = compact_json(closing);
    std::string list;
    list.reserve(static_cast<std::size_t>(receipts) * 700);
    for (int n = 1; n <= receipts; ++n) list += (n > 1 ? "," : "") + small_receipt(n);
    const std::size_t at = text.find("\"transactions\":[]");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 16, list);
    test::TempDir dir;
    // The closing and its set, whose tables hold about as much again.
    if (const auto why = test::short_of_room(dir.path(), 3 * text.size())) GTEST_SKIP() << *why;
    const fs::path file = dir / "busy day.json";
    test::write_file(file, text);

    const RunOutcome run = convert({file}, dir / "out", true);
    ASSERT_FALSE(run.threw) << run.error;
    ASSERT_TRUE(run.result.status) << run.result.message;
    const fs::path csv = run.result.output_dir;
    EXPECT_EQ(data_rows(csv / "transactions.csv"), static_cast<std::size_t>(receipts));
    EXPECT_EQ(data_rows(csv / "lines.csv"), static_cast<std::size_t>(receipts));
    EXPECT_EQ(data_rows(csv / "transactions_tse.csv"), static_cast<std::size_t>(receipts));
    const std::string total = receipts == 100'000 ? "1.190.000,00" : "119.000,00";
    EXPECT_NE(test::read_file(csv / "cashpointclosing.csv").find(";" + total + ";" + total + "\r\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("Looking good for all Z_NR."), std::string::npos);
    EXPECT_NE(run.out.find("Following BON_ID(s) are missing:\n\nFollowing BON_ID(s) are duplicated:\n\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kfk::hardening
