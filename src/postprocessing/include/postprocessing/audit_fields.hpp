// Typed access to the fields of rows that the audit report reads back. Every
// value that cannot be read stops the report with an error naming the file,
// the line, the column and the text found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/csv_table.hpp"
#include "core/utc_instant.hpp"

namespace kfk {

/// The last creation time read and its instant: the rows of one closing
/// share the text, so most rows need no parse.
struct InstantCache {
    std::string text;
    UtcInstant instant{};
    bool filled = false;
};

/// The fields of one data row that were asked for, in the order of their names.
struct AuditRow {
    const std::filesystem::path& file;
    std::size_t line_number;
    const std::vector<std::string>& fields;
    const std::vector<std::string_view>& names;
    InstantCache& instants;

    [[nodiscard]] const std::string& text(std::size_t k) const { return fields[k]; }
    [[nodiscard]] UtcInstant instant(std::size_t k) const;
    [[nodiscard]] std::int32_t int32(std::size_t k) const;
    [[nodiscard]] std::int64_t int64(std::size_t k) const;
    /// An amount written with decimal comma and "." grouping (1.234,56).
    [[nodiscard]] double amount(std::size_t k) const;
};

/// Streams the data rows of `file`, giving each with the named columns in the
/// order of `names`. A missing file or column stops the report.
void read_audit_rows(const std::filesystem::path& file, std::initializer_list<std::string_view> names,
                     const std::function<void(const AuditRow&)>& on_row);

/// Reads an amount with "," as decimal separator and "." as thousands separator.
bool parse_amount(std::string_view text, double& out);

}  // namespace kfk
