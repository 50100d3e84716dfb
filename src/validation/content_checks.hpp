// What DSFinV-K defines for the content of a row, beyond what index.xml
// declares: its value lists, the form of flags, currency and country codes,
// the rates of the fixed VAT keys, net + VAT = gross, and the unique keys of
// the master data tables. Each row is judged on its own, so a table checked
// beside others needs nothing of theirs.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table_plan.hpp"
#include "validation/key_set.hpp"

namespace kfk::validation {

/// One of DSFinV-K's receipt types (BON_TYP).
bool is_receipt_type(std::string_view type);

/// Tells once for the table that `rule` is not checked, naming the columns
/// among `names` whose position is -1; nothing without a sink (a part of the
/// table after its first, whose first part tells it).
void report_unchecked(const TablePlan& plan, FindingSink* sink, Rule rule, std::span<const int> positions,
                      std::span<const std::string_view> names);

class ContentChecker {
public:
    /// `tells_unchecked`: whether this checker tells the rules the table
    /// lacks columns for (once per table: the checker of its first part).
    ContentChecker(const TablePlan& plan, FindingSink& sink, bool tells_unchecked = true);

    /// Whether any rule here applies to the table.
    [[nodiscard]] bool active() const noexcept { return active_; }
    /// Whether it keeps the table's keys from row to row (to find one twice).
    [[nodiscard]] bool keeps_keys() const noexcept { return !unique_.empty(); }

    /// Checks a row that has the declared fields and whose values passed
    /// their columns' checks.
    void check(std::span<const std::string_view> fields, std::size_t line);

private:
    enum class Form { receipt_type, business_case_type, payment_type, flag, optional_flag, currency, country,
                      booking_day };
    struct FormColumn {
        int position;
        Form form;
    };
    struct Amounts {
        int gross, net, vat;
    };

    void check_form(const FormColumn& column, std::string_view value, std::size_t line);
    void check_amounts(const Amounts& amounts, std::span<const std::string_view> fields, std::size_t line);
    void check_vat_rate(std::span<const std::string_view> fields, std::size_t line);
    void check_unique(std::span<const std::string_view> fields, std::size_t line);

    const TablePlan& plan_;
    FindingSink& sink_;
    std::vector<FormColumn> forms_;
    std::vector<Amounts> amounts_;
    int receipt_type_ = -1;  // BON_TYP and BON_NAME, for AVSonstige
    int receipt_name_ = -1;
    int vat_key_ = -1;  // vat.csv: UST_SCHLUESSEL and UST_SATZ
    int vat_rate_ = -1;
    int vat_name_ = -1;  // UST_BESCHR: keys are shown with the register's own name
    std::vector<int> unique_;  // the table's own key beside the closing key
    std::string unique_names_;
    KeySet keys_;
    std::string key_;
    bool active_ = false;
};

}  // namespace kfk::validation
