// The checks of one data row against its Table element: the number of
// fields, the declared encoding, and each value against its column.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table_plan.hpp"

namespace kfk::validation {

/// Reports the rows of a file with UTF-8 text where index.xml declares
/// another encoding, once with their count; nothing when `count` is 0.
void report_undeclared_utf8(FindingSink& sink, const TablePlan& plan, std::size_t count, Finding first);

class RowChecker {
public:
    RowChecker(const TablePlan& plan, FindingSink& sink);

    /// Checks the row; false when it does not have the declared number of
    /// fields (reported), and its values were not looked at. `fields` holds
    /// the first of the `field_count` fields the row has.
    bool check(std::span<const std::string_view> fields, std::size_t field_count, std::span<const bool> ascii,
               std::size_t line);

    /// Reports what concerns the whole file, once with its count.
    void finish();

    /// What finish() would report, for a table read in parts: the rows with
    /// undeclared UTF-8 text and the first of them.
    [[nodiscard]] std::size_t undeclared_utf8() const noexcept { return undeclared_utf8_; }
    [[nodiscard]] const Finding& first_undeclared_utf8() const noexcept { return first_undeclared_utf8_; }

private:
    void check_encoding(std::span<const std::string_view> fields, std::span<const bool> ascii, std::size_t line);
    void check_values(std::span<const std::string_view> fields, std::span<const bool> ascii, std::size_t line);
    void check_length(int i, std::string_view value, bool ascii, std::size_t line);
    void check_numeric(int i, std::string_view value, std::size_t line);
    void check_date(int i, std::string_view value, std::size_t line);
    void check_timestamp(int i, std::string_view value, std::size_t line);

    const TablePlan& plan_;
    FindingSink& sink_;
    // Per column, the last value found a valid timestamp: the closing's
    // Z_ERSTELLUNG stands in every row of every table.
    std::vector<std::string> last_timestamp_;
    // UTF-8 text where index.xml declares another encoding: a fault of the
    // file, told once at its first value.
    std::size_t undeclared_utf8_ = 0;
    Finding first_undeclared_utf8_{.rule = Rule::encoding_undeclared};
};

}  // namespace kfk::validation
