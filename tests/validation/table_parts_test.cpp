// On several threads a large table is read in parts, cut at line feeds. A
// cut may fall inside a quoted text, a key may stand twice in two parts, a
// row may name a closing the index lacks: the report must still be the one
// of a check table after table, byte for byte, for every number of threads
// and wherever the cuts fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/test_support.hpp"
#include "validation/validate_set.hpp"

namespace kfk::validation {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> records_of(const std::string& text) {
    std::vector<std::string> records;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        records.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return records;
}

std::vector<std::string> fields_of(const std::string& record) {
    std::vector<std::string> fields(1);
    for (const char c : record) {
        if (c == ';') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

std::string record_of(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? ";" : "") + fields[i];
    return record;
}

using Edit = std::function<void(std::size_t row, const std::vector<std::string>& header, std::vector<std::string>& fields)>;

// Edits every data row of a table that has no quoted fields; `extra` rows
// (as they stand after the edits) are copied to the end, and the last
// record ends in LF alone.
void edit_table(const fs::path& file, const Edit& edit, const std::vector<std::size_t>& extra = {}) {
    std::vector<std::string> records = records_of(test::read_file(file));
    const std::vector<std::string> header = fields_of(records[0]);
    for (std::size_t row = 1; row < records.size(); ++row) {
        if (records[row].find('"') != std::string::npos) continue;
        std::vector<std::string> fields = fields_of(records[row]);
        edit(row, header, fields);
        records[row] = record_of(fields);
    }
    for (const std::size_t row : extra)
        if (row < records.size()) records.push_back(records[row]);
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) text += records[i] + (i + 1 < records.size() ? "\r\n" : "\n");
    test::write_file(file, text);
}

// Leaves out the unquoted data rows whose column `name` holds `value`; the
// other records stay as they stand, line ends included.
void drop_rows(const fs::path& file, std::string_view name, std::string_view value) {
    const std::string text = test::read_file(file);
    const std::size_t header_end = text.find("\r\n");
    const std::vector<std::string> header = fields_of(text.substr(0, header_end));
    std::size_t at = 0;
    while (at < header.size() && header[at] != name) ++at;
    std::string kept = text.substr(0, header_end + 2);
    for (std::size_t start = header_end + 2; start < text.size();) {
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        const std::string record = text.substr(start, end - start);
        const std::vector<std::string> fields = fields_of(record);
        const std::size_t next = std::min(end + 2, text.size());
        if (record.find('"') != std::string::npos || at >= fields.size() || fields[at] != value)
            kept += text.substr(start, next - start);
        start = next;
    }
    test::write_file(file, kept);
}

int column(const std::vector<std::string>& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return static_cast<int>(i);
    return -1;
}

// The converter's set of the bundled examples with findings in every table:
// texts holding CR LF and a lone CR in quotes (where cuts fall), a closing the index lacks
// in most tables, a receipt and a line twice at the ends of transactions.csv
// and lines.csv, values that are no numbers, a wrong last line end, receipts
// without positions or payments, and a closing without master data.
fs::path faulty_set(const fs::path& dir, bool receipt_apart = false) {
    const fs::path golden = test::source_dir() / "tests" / "golden" / "examples" / "expected";
    const fs::path set = dir / "CSVs";
    fs::create_directories(set);
    for (const auto& entry : fs::directory_iterator(golden)) {
        const fs::path name = entry.path().filename();
        if (name.extension() == ".csv" || name == "index.xml") fs::copy_file(entry.path(), set / name);
    }
    fs::copy_file(test::source_dir() / "assets" / "legal" / "gdpdu-01-09-2004.dtd", set / "gdpdu-01-09-2004.dtd");
    for (const auto& entry : fs::directory_iterator(set)) {
        if (entry.path().extension() != ".csv") continue;
        const std::string name = entry.path().filename().string();
        const bool key_table = name == "transactions.csv" || name == "lines.csv";
        edit_table(
            entry.path(),
            [&](std::size_t row, const std::vector<std::string>& header, std::vector<std::string>& fields) {
                // Two receipts of closings the index lacks, in every table that names them.
                const int z_nr = column(header, "Z_NR");
                const int bon_id = column(header, "BON_ID");
                if (z_nr >= 0 && bon_id >= 0 && (fields[bon_id] == "1203" || fields[bon_id] == "1217"))
                    fields[z_nr] = fields[bon_id] == "1203" ? "99" : "98";
                else if (z_nr >= 0 && name != "cashpointclosing.csv" && row == 4)
                    fields[z_nr] = "97";
                // datapayment.csv's last column is its amount, which its closing's sums need.
                if (row % 3 == 0 && name != "datapayment.csv")
                    fields.back() = "\"zwei\r\nZeilen; mit \"\"Zitat\"\"\rund CR\r\n\"";
                if (const int price = column(header, "POS_BRUTTO"); price >= 0 && row % 5 == 1)
                    fields[static_cast<std::size_t>(price)] = "1%";
                // Receipt sums that miss, and payments that miss their closing's figure.
                if (const int gross = column(header, "BON_BRUTTO"); gross >= 0 && row % 4 == 2)
                    fields[static_cast<std::size_t>(gross)] = "1,00";
                if (const int paid = column(header, "BASISWAEH_BETRAG"); paid >= 0 && row == 2)
                    fields[static_cast<std::size_t>(paid)] = "5,00";
                // A closing that only cash_per_currency.csv names: written without master data.
                if (name == "cash_per_currency.csv" && row == 3) fields[static_cast<std::size_t>(z_nr)] = "96";
            },
            key_table || (receipt_apart && name == "transactions_vat.csv") ? std::vector<std::size_t>{2, 5}
                                                                            : std::vector<std::size_t>{});
    }
    // Receipts of type Beleg without their positions, and without their payments.
    drop_rows(set / "lines.csv", "BON_ID", "1206");
    drop_rows(set / "datapayment.csv", "BON_ID", "1209");
    return set;
}

TEST(TablePartsTest, ReportIsTheSameForEveryNumberOfThreadsAndEveryCut) {
    // The second set has rows of one receipt apart in transactions_vat.csv,
    // which leaves its sums unchecked from there on.
    for (const bool receipt_apart : {false, true}) {
        SCOPED_TRACE(receipt_apart ? "a receipt's rows apart" : "receipts together");
        const test::TempDir dir;
        const fs::path set = faulty_set(dir.path(), receipt_apart);
        const fs::path report = dir / "report.log";
        const ValidationResult one = validate_set(set, 1, report);
        const std::string expected = test::read_file(report);
        for (const TableTally& table : one.tables) EXPECT_GT(table.errors + table.warnings, 0u) << table.file;
        EXPECT_GT(one.errors, 100u);
        EXPECT_GT(one.rules[static_cast<std::size_t>(Rule::closing_payments_mismatch)].count, 0u) << validation_summary(one);
        EXPECT_EQ(one.rules[static_cast<std::size_t>(Rule::receipt_sum_mismatch)].count > 0, !receipt_apart);
        EXPECT_EQ(one.rules[static_cast<std::size_t>(Rule::receipt_sum_unchecked)].count > 0, receipt_apart);
        EXPECT_GT(one.rules[static_cast<std::size_t>(Rule::receipt_without_rows)].count, 0u) << validation_summary(one);
        EXPECT_GT(one.rules[static_cast<std::size_t>(Rule::closing_without_master_data)].count, 0u)
            << validation_summary(one);
        for (const std::uint64_t part_bytes : {std::uint64_t{1}, std::uint64_t{97}, std::uint64_t{700}}) {
            for (const int jobs : {2, 4, 8}) {
                SCOPED_TRACE(fmt::format("{} threads, parts of {} bytes", jobs, part_bytes));
                const ValidationResult many = validate_set(set, jobs, report, part_bytes);
                EXPECT_EQ(validation_summary(many), validation_summary(one));
                EXPECT_TRUE(test::read_file(report) == expected);
            }
        }
    }
}

// Without faults the parts are taken as they were checked: the report is
// clean whatever the cuts.
TEST(TablePartsTest, CleanSetStaysCleanInParts) {
    const test::TempDir dir;
    const fs::path set = faulty_set(dir.path());
    const fs::path golden = test::source_dir() / "tests" / "golden" / "examples" / "expected";
    for (const auto& entry : fs::directory_iterator(golden))
        if (entry.path().extension() == ".csv")
            fs::copy_file(entry.path(), set / entry.path().filename(), fs::copy_options::overwrite_existing);
    for (const int jobs : {1, 4}) {
        const ValidationResult result = validate_set(set, jobs, dir / "report.log", 64);
        EXPECT_EQ(result.errors + result.warnings, 0u) << validation_summary(result);
    }
}

}  // namespace
}  // namespace kfk::validation
