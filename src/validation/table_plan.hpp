// What the check of a table knows before its first row: the notation its
// Table element declares, what each column is checked for, and where the
// DSFinV-K key columns stand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/csv_table.hpp"
#include "validation/finding_sink.hpp"
#include "validation/set_description.hpp"
#include "validation/table_check.hpp"
#include "validation/value_checks.hpp"

namespace kfk::validation {

struct ColumnPlan {
    const ColumnDescription* column = nullptr;
    ColumnType type = ColumnType::alphanumeric;  // the column's, kept at hand for every row
    std::size_t max_length = SIZE_MAX;          // AlphaNumeric: MaxLength; SIZE_MAX: none
    int accuracy = 0;                            // Numeric: decimal places allowed
    bool implied_accuracy = false;               // Numeric: written without decimal symbol
    bool key = false;           // may not be empty
    bool timestamp = false;     // should hold an ISO 8601 date-time
    bool date_allowed = false;  // ... or a date alone
};

struct TablePlan {
    std::string file;  // the table's name in the report
    TableRole role = TableRole::other;
    CsvDialect dialect{};
    CsvLineEnd record_end = CsvLineEnd::crlf;
    NumberNotation notation{};
    bool utf8 = false;
    std::string encoding{};
    std::vector<ColumnPlan> columns{};
    // Positions of the DSFinV-K key columns among the declared ones; -1: absent.
    std::array<int, 3> closing{-1, -1, -1};
    int bon_id = -1;
    int pos_zeile = -1;
    int tse_id = -1;
    int own_vat_key = -1;  // UST_SCHLUESSEL of vat.csv itself
    int receipt_gross = -1;  // UMS_BRUTTO of transactions.csv
    int receipt_type = -1;   // BON_TYP of transactions.csv
    int payments = -1;       // Z_SE_ZAHLUNGEN and Z_SE_BARZAHLUNGEN of cashpointclosing.csv
    int cash = -1;
    int payment_type = -1;    // ZAHLART_TYP and BASISWAEH_BETRAG of datapayment.csv
    int payment_amount = -1;
    int vat_name = -1;     // UST_BESCHR of vat.csv
    int vat_gross = -1;    // Z_UMS_BRUTTO of businesscases.csv, BON_BRUTTO of transactions_vat.csv
    int agency = -1;       // AGENTUR_ID: pa.csv's own, or a link to it
    int terminal = -1;     // TERMINAL_ID of slaves.csv, or a link to it (also POS_TERMINAL_ID)
    std::vector<int> vat_keys{};
};

/// Takes the table's notation into the plan, or tells why it cannot be followed.
std::optional<std::string> read_notation(const TableDescription& table, TablePlan& plan);

/// Plans the checks of each column and finds the key columns.
void plan_columns(const TableDescription& table, TablePlan& plan);

/// Where the declared column of that name stands among the plan's columns; -1: absent.
int column_position(const TablePlan& plan, std::string_view name);
/// Whether the table has all three columns of the closing key.
bool has_closing_key(const TablePlan& plan);

/// Reports a finding in the table; `column` -1: none.
void report(FindingSink& sink, const TablePlan& plan, Rule rule, std::size_t line, int column,
            std::string_view value, std::string detail = {});

/// Compares two short texts in place, eight bytes at a time: keys of
/// neighbouring rows are compared for every row, and a call of memcmp costs
/// more than their bytes.
inline bool same_text(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    std::size_t n = a.size();
    for (; n >= 8; p += 8, q += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++p, ++q, --n)
        if (*p != *q) return false;
    return true;
}

}  // namespace kfk::validation
