// Faults in a closing's values as a user meets them: every error names the
// file and the JSON path of the value, in German; and numbers beyond the range
// of a double (literals such as 1e400 read as infinity) are data faults that
// end the run or the entry exactly where a missing value would, never "inf" or
// "nan" in a CSV file.
#include <filesystem>
#include <string>
#include <string_view>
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

using Path = std::vector<std::string>;

// The example closing with two generated receipts, 1 and 2, or with none (a
// day without receipts keeps its reported totals: nothing to recalculate).
json::Value small_closing(bool with_receipts) {
    json::Value document = example_closing();
    const std::string list = with_receipts ? "[" + small_receipt(1) + "," + small_receipt(2) + "]" : "[]";
    document.at("cash_point_closing").as_object().set("transactions", parse_json(list));
    return document;
}

// Writes the document with `literal` as the JSON text at `path` below
// cash_point_closing; "-" removes the key instead. A literal such as 1e400 has
// no value that would write back as itself, so a placeholder is replaced.
void write_with_literal(const fs::path& file, json::Value document, const Path& path, std::string_view literal) {
    json::Value& closing = document.at("cash_point_closing");
    if (literal == "-") {
        value_at(closing, Path(path.begin(), path.end() - 1)).as_object().erase(path.back());
        write_json(file, document);
        return;
    }
    constexpr std::string_view placeholder = "@literal@";
    value_at(closing, path) = placeholder;
    std::string text = compact_json(document);
    const std::string quoted = "\"" + std::string(placeholder) + "\"";
    text.replace(text.find(quoted), quoted.size(), literal);
    test::write_file(file, text);
}

// Fields of the CSV files below `dir` (the set, or a partial one wherever it
// lies) that look like a rendered non-finite number.
std::vector<std::string> non_finite_fields(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".csv") continue;
        const std::string text = test::read_file(entry.path());
        std::size_t begin = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != ';' && text[i] != '\r' && text[i] != '\n') continue;
            std::string field = text.substr(begin, i - begin);
            std::erase(field, '"');
            begin = i + 1;
            if (field == "inf" || field == "-inf" || field == "nan" || field == "-nan" ||
                field.find("Infinity") != std::string::npos || field.find("NaN") != std::string::npos)
                found.push_back(entry.path().filename().string() + ": " + field);
        }
    }
    return found;
}

// The 20 files of a finished set, to compare two runs.
std::string whole_set(const fs::path& csv_dir) {
    std::string bytes;
    for (int t = 0; t < TABLE_COUNT; ++t) {
        const auto table = static_cast<Table>(t);
        bytes += std::string(file_name(table)) + "\n" + test::read_file(csv_dir / file_name(table));
    }
    return bytes;
}

std::string describe(const Path& path, std::string_view literal) { return closing_path(path) + " = " + std::string(literal); }

// ---------------------------------------------------------------- messages

// Where an error is reported: as the error that ends the run, or on the
// console by the guard that abandons a part and goes on.
enum class ReportedBy { run_error, guard_1, guard_16, guard_17 };

struct MessageCase {
    Path path;
    const char* literal;  // JSON text put there; "-" removes the key
    ReportedBy reported_by;
    const char* expected;  // the text after "<file>: "
};

const MessageCase MESSAGES[] = {
    {{"transactions"}, "{}", ReportedBy::run_error, "cash_point_closing.transactions: Liste erwartet, Objekt gefunden"},
    {{"head", "company", "location", "cash_register", "vat_definitions", "1", "description"}, "7",
     ReportedBy::run_error,
     "cash_point_closing.head.company.location.cash_register.vat_definitions[1].description: Text erwartet, Zahl "
     "gefunden"},
    {{"transactions", "0", "data", "lines", "0", "business_case", "amounts_per_vat_id", "0", "incl_vat"}, "null",
     ReportedBy::guard_17,
     "cash_point_closing.transactions[0].data.lines[0].business_case.amounts_per_vat_id[0].incl_vat: Zahl erwartet, "
     "null gefunden"},
    {{"transactions", "1", "head", "buyer"}, R"({"name":"Meier","address":"Hauptstra\u00dfe 1"})", ReportedBy::guard_17,
     "cash_point_closing.transactions[1].head.buyer.address: 'street' kann in einem Text nicht nachgeschlagen werden"},
    {{"transactions", "1"}, "\"x\"", ReportedBy::guard_17,
     "cash_point_closing.transactions[1]: 'head' kann in einem Text nicht nachgeschlagen werden"},
    {{"transactions", "0", "security", "tse", "start_transaction"}, "\"L1\"", ReportedBy::guard_16,
     "cash_point_closing.transactions[0].security.tse.start_transaction: 'log_time' kann in einem Text nicht "
     "nachgeschlagen werden"},
    {{"head", "company", "location", "cash_register", "id"}, "-", ReportedBy::guard_1,
     "cash_point_closing.head.company.location.cash_register: Schlüssel fehlt: 'id'"},
};

std::string guard_prefix(ReportedBy by) {
    switch (by) {
        case ReportedBy::guard_1: return "DEBUG: EXCEPTION: 1: ";
        case ReportedBy::guard_16: return "DEBUG: EXCEPTION: 16: ";
        case ReportedBy::guard_17: return "DEBUG: EXCEPTION: 17: ";
        case ReportedBy::run_error: break;
    }
    return {};
}

TEST(ClosingValues, EveryErrorNamesTheFileAndTheJsonPathInGerman) {
    test::TempDir dir;
    const json::Value closing = small_closing(true);
    int n = 0;
    for (const MessageCase& c : MESSAGES) {
        SCOPED_TRACE(describe(c.path, c.literal));
        const fs::path file = dir / ("Kasse 1, Tag " + std::to_string(++n) + ".json");
        write_with_literal(file, closing, c.path, c.literal);

        const RunOutcome run = convert({file}, dir / "out");
        const std::string expected = file.string() + ": " + c.expected;
        if (c.reported_by == ReportedBy::run_error) {
            ASSERT_TRUE(run.threw);
            EXPECT_EQ(run.error, expected);
        } else {
            ASSERT_FALSE(run.threw) << run.error;
            EXPECT_TRUE(run.result.status);
            EXPECT_NE(run.out.find("\n" + guard_prefix(c.reported_by) + expected + "\n"), std::string::npos) << run.out;
        }
    }
}

// ---------------------------------------------------------------- non-finite numbers

struct NonFiniteCase {
    const char* name;
    Path path;
    bool with_receipts;
    bool run_ends;          // else the run goes on
    bool abandons_receipt;  // the guard of the receipt reports it
    bool skips_recalculation;
};

const Path REGISTER = {"head", "company", "location", "cash_register"};
const Path PAYMENT = {"cash_statement", "payment"};

Path operator+(Path a, const Path& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const NonFiniteCase NON_FINITE[] = {
    {"amount of a line",
     {"transactions", "0", "data", "lines", "0", "business_case", "amounts_per_vat_id", "0", "incl_vat"},
     true, false, true, true},
    {"quantity of an item", {"transactions", "1", "data", "lines", "0", "item", "quantity"}, true, false, true, false},
    {"net amount of a receipt", {"transactions", "0", "data", "amounts_per_vat_id", "0", "excl_vat"}, true, false,
     false, false},
    {"payment of a receipt", {"transactions", "1", "data", "payment_types", "0", "amount"}, true, false, false, true},
    {"VAT rate", REGISTER + Path{"vat_definitions", "0", "percentage"}, true, true, false, true},
    {"full amount, recalculated from the receipts", PAYMENT + Path{"full_amount"}, true, false, false, false},
    {"full amount of a day without receipts", PAYMENT + Path{"full_amount"}, false, true, false, false},
    {"cash amount of a day without receipts", PAYMENT + Path{"cash_amount"}, false, true, false, false},
    {"business case of a day without receipts",
     {"cash_statement", "business_cases", "0", "amounts_per_vat_id", "0", "incl_vat"}, false, true, false, false},
    {"payment type of a day without receipts", PAYMENT + Path{"payment_types", "0", "amount"}, false, true, false,
     false},
    {"cash per currency of a day without receipts", PAYMENT + Path{"cash_amounts_by_currency", "0", "amount"}, false,
     false, false, false},
};

constexpr std::string_view NOT_A_NUMBER_WARNING = "WARNING: Recalculation skipped, value is not a number: ";

// Each place is converted three times: with null there, and with 1e400 and
// -1e400. The non-finite runs must end where the null run ends, and write
// byte for byte the set that the null run writes where it goes on.
TEST(ClosingValues, NonFiniteNumbersAreHandledLikeMissingOnesAndNeverWritten) {
    test::TempDir dir;
    int n = 0;
    for (const NonFiniteCase& c : NON_FINITE) {
        SCOPED_TRACE(c.name);
        const json::Value closing = small_closing(c.with_receipts);
        const fs::path missing_file = dir / ("case " + std::to_string(++n) + " null.json");
        write_with_literal(missing_file, closing, c.path, "null");
        const RunOutcome missing = convert({missing_file}, dir / ("out " + std::to_string(n) + " null"), true);
        ASSERT_EQ(missing.threw, c.run_ends) << missing.error;

        for (const char* literal : {"1e400", "-1e400"}) {
            SCOPED_TRACE(literal);
            const fs::path file = dir / ("case " + std::to_string(n) + " " + literal + ".json");
            write_with_literal(file, closing, c.path, literal);
            const fs::path out = dir / ("out " + std::to_string(n) + " " + literal);
            const RunOutcome run = convert({file}, out, true);

            const std::string place = file.string() + ": " + closing_path(c.path) + ": ";
            const std::string fault = place + "endliche Zahl erwartet, " +
                                      (literal[0] == '-' ? "minus unendlich" : "unendlich") + " gefunden";
            EXPECT_EQ(run.threw, c.run_ends) << run.error;
            if (c.run_ends) {
                EXPECT_EQ(run.error, fault);
                EXPECT_TRUE(missing.error.starts_with(missing_file.string() + ": " + closing_path(c.path) + ": "))
                    << missing.error;
            } else {
                ASSERT_TRUE(run.result.status) << run.result.message;
                EXPECT_EQ(whole_set(run.result.output_dir), whole_set(missing.result.output_dir));
                EXPECT_EQ(run.out.find("\nDEBUG: EXCEPTION: 17: " + fault + "\n") != std::string::npos,
                          c.abandons_receipt)
                    << run.out;
                const std::string log = test::read_file(run.result.output_dir / "_Parsing.log");
                EXPECT_EQ(log.find(NOT_A_NUMBER_WARNING) != std::string::npos, c.skips_recalculation);
            }
            EXPECT_EQ(non_finite_fields(out), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace kfk::hardening
