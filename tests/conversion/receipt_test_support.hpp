// Test harness of the receipt and line writers: runs write_transaction over a
// list of transactions of one closing and hands back the rows of the receipt
// and line tables, the log records and the console lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/closing_state.hpp"
#include "conversion/receipts.hpp"
#include "core/csv_set.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"

namespace kfk::receipt_test {

using test::read_file;
using test::TempDir;

using Lines = std::vector<std::string>;

inline bool contains(const Lines& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline bool contains_prefix(const Lines& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

/// Log records kept in memory, message only.
class MemoryLog final : public log::Output {
public:
    void emit(const log::Record& record) override { messages.emplace_back(record.message); }
    std::vector<std::string> messages;
};

/// Records of a CSV file after its header row, without their CR LF.
inline std::vector<std::string> data_rows(const std::filesystem::path& file) {
    const std::string text = read_file(file);
    std::vector<std::string> rows;
    std::size_t pos = text.find("\r\n");
    if (pos == std::string::npos) return rows;
    pos += 2;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            rows.push_back(text.substr(pos) + "<no record end>");
            break;
        }
        rows.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return rows;
}

inline constexpr Table RECEIPT_TABLES[] = {Table::references,       Table::transactions, Table::allocation_groups,
                                           Table::transactions_vat, Table::datapayment,  Table::lines,
                                           Table::lines_vat,        Table::itemamounts,  Table::subitems,
                                           Table::transactions_tse};

struct ReceiptSetup {
    /// Normalised taxonomy version of the closing.
    std::string taxonomy_version = "2.1.0";
    /// Whether the closing's register lists terminals (`slaves`).
    bool register_has_slaves = true;
    /// The run's default terminal id.
    std::string default_pos_id = "QM-DEFAULT";
    ClosingKey key{"K1", "2024-05-02", "17"};
    ClosingKey plain_key{"K1", "2024-05-02", "17"};
    /// Where the export report's facts go; none when null.
    ClosingFacts* facts = nullptr;
};

struct ReceiptOutput {
    std::map<Table, std::vector<std::string>> rows;
    std::vector<std::string> log;
    std::vector<std::string> console;

    [[nodiscard]] const std::vector<std::string>& operator[](Table t) const { return rows.at(t); }
    [[nodiscard]] std::size_t row_count() const {
        std::size_t n = 0;
        for (const auto& [table, table_rows] : rows) n += table_rows.size();
        return n;
    }
};

/// Rows as written with the harness's closing key "K1;2024-05-02;17;" before each.
inline std::vector<std::string> keyed(std::initializer_list<std::string_view> rest) {
    std::vector<std::string> rows;
    for (std::string_view r : rest) rows.push_back("K1;2024-05-02;17;" + std::string(r));
    return rows;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

/// A TSE object with every value of a transactions_tse row.
inline constexpr std::string_view TSE =
    R"({"tse":{"module_id":1,"transaction_number":11,"start_transaction":{"log_time":"L1"},)"
    R"("finish_transaction":{"log_time":"L2","process_type":"Kassenbeleg-V1","process_data":"PD",)"
    R"("signature_counter":22,"signature":"SIG"}}})";

// A transaction with a complete head (id "7", number 7). `head_extra` adds
// members to the head; a repeated key replaces the one before.
inline std::string transaction(std::string_view head_extra, std::string_view data, std::string_view security = TSE) {
    std::string t = R"({"head":{"id":"7","number":7,"type":"Beleg","timestamp_start":"S","timestamp_end":"E",)"
                    R"("user":{"id":"4","name":"Eva"},"closing_cash_register":{"id":"QM-9","slave_id":"T1"})";
    if (!head_extra.empty()) t.append(",").append(head_extra);
    t.append(R"(},"data":)").append(data);
    if (!security.empty()) t.append(R"(,"security":)").append(security);
    return t + "}";
}

inline std::string list_of(std::initializer_list<std::string> transactions) {
    std::string out = "[";
    for (const std::string& t : transactions) out += (out.size() > 1 ? "," : "") + t;
    return out + "]";
}

/// Writes the JSON list `transactions` as the receipts of one closing.
inline ReceiptOutput write_receipts(std::string_view transactions, const ReceiptSetup& setup = {}) {
    json::Value closing = parse_json(std::string(R"({"number":17,"head":{"company":{"location":{"cash_register":{"id":"K1")") +
                                     (setup.register_has_slaves ? R"(,"slaves":[{"id":"T1"}])" : "") + "}}}}}");
    const json::Value list = parse_json(transactions);
    TempDir dir;
    ReceiptOutput out;
    auto memory = std::make_shared<MemoryLog>();
    log::root().remove_file_outputs();
    log::root().add_output(memory);
    log::root().set_level(log::INFO);
    {
        CsvSet csv(dir.path());
        RunState run{csv};
        run.default_pos_id = setup.default_pos_id;
        ClosingState state{closing, setup.key, setup.plain_key, setup.taxonomy_version};
        state.facts = setup.facts;
        testing::internal::CaptureStdout();
        try {
            for (const json::Value& transaction : list.as_array()) write_transaction(run, state, transaction);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            log::root().remove_output(memory);
            throw;
        }
        out.console = split_lines(testing::internal::GetCapturedStdout());
        csv.close();
    }
    log::root().remove_output(memory);
    log::root().set_level(log::WARNING);
    for (Table t : RECEIPT_TABLES) out.rows[t] = data_rows(dir / file_name(t));
    out.log = std::move(memory->messages);
    return out;
}

}  // namespace kfk::receipt_test
