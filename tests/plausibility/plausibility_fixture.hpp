// Shared fixture of the plausibility tests: captures the records of the
// process-wide log and builds small closings from JSON text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json_reader.hpp"
#include "core/json_value.hpp"
#include "core/log.hpp"

namespace kfk::test {

class CapturedLog final : public log::Output {
public:
    void emit(const log::Record& record) override { records.emplace_back(record.level, std::string(record.message)); }
    std::vector<std::pair<int, std::string>> records;
};

class PlausibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::root().add_output(captured);
        log::root().set_level(log::DEBUG);
    }
    void TearDown() override {
        log::root().remove_output(captured);
        log::root().set_level(log::WARNING);
    }

    /// The messages logged at exactly this level, in order.
    std::vector<std::string> at_level(int level) const {
        std::vector<std::string> out;
        for (const auto& [l, m] : captured->records)
            if (l == level) out.push_back(m);
        return out;
    }
    /// How often a message was logged at this level.
    long count(int level, const std::string& message) const {
        long n = 0;
        for (const auto& [l, m] : captured->records) n += (l == level && m == message);
        return n;
    }
    bool logged_with_prefix(const std::string& prefix) const {
        for (const auto& record : captured->records)
            if (record.second.rfind(prefix, 0) == 0) return true;
        return false;
    }

    std::shared_ptr<CapturedLog> captured = std::make_shared<CapturedLog>();
};

/// A transaction around the given `data` object text.
inline std::string transaction(int number, const std::string& data, bool with_tse = true,
                               const std::string& type = "Beleg") {
    return R"({"head":{"id":"T)" + std::to_string(number) + R"(","number":)" + std::to_string(number) +
           R"(,"type":")" + type + R"("},"data":)" + data + R"(,"security":)" +
           (with_tse ? R"({"tse":{"tx_id":1}})" : "{}") + "}";
}

/// A line with the given VAT entries (text of a JSON list).
inline std::string line(int id, const std::string& amounts, bool storno = false) {
    return R"({"id":)" + std::to_string(id) + (storno ? R"(,"storno":true)" : "") +
           R"(,"business_case":{"type":"Umsatz","amounts_per_vat_id":)" + amounts + "}}";
}

/// A cash_point_closing object. `transactions` is the text of a JSON list, or
/// empty for a closing without the key.
inline json::Value closing(const std::string& transactions, const std::string& cash_statement,
                           const std::string& vat_definitions =
                               R"([{"id":1,"percentage":19.0,"description":"Normal"},)"
                               R"({"id":2,"percentage":7.0,"description":"Ermäßigt"}])") {
    std::string text = R"({"number":7,"head":{"company":{"location":{"cash_register":{"id":"K1","vat_definitions":)" +
                       vat_definitions + R"(}}}},"cash_statement":)" + cash_statement;
    if (!transactions.empty()) text += R"(,"transactions":)" + transactions;
    return parse_json(text + "}");
}

/// A cash statement without totals, as some registers write it.
inline const std::string EMPTY_CASH_STATEMENT =
    R"({"business_cases":[],"payment":{"full_amount":0,"cash_amount":0.0,"cash_amounts_by_currency":[],"payment_types":[]}})";

}  // namespace kfk::test
