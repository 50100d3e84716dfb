/*
 * Reads chosen columns of a CSV file and hands each row to a callback as an `AuditRow`. Its
 * accessors convert a field only when asked, and a field that can't be read ends the audit with a
 * `FiscalAuditError` naming column, file and line. Other standard exceptions raised on the way are
 * turned into the same type.
 */
#include "postprocessing/audit_fields.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/render.hpp"
#include "postprocessing/fiscal_audit.hpp"

namespace kfk {

namespace {

[[noreturn]] void unreadable(const AuditRow& row, std::size_t k, std::string_view expected) {
    throw FiscalAuditError(fmt::format("fiscal audit stopped: {} is not {} in {}, line {}: \"{}\"", row.names[k],
                                       expected, row.file.string(), row.line_number, row.text(k)));
}

}  // namespace

UtcInstant AuditRow::instant(std::size_t k) const {
    // Equal timestamps in a row are parsed once. The cache is written only after a successful
    // parse, so a failure leaves the earlier pair intact.
    if (instants.filled && instants.text == text(k)) return instants.instant;
    const auto instant = parse_utc_instant(text(k));
    if (!instant) unreadable(*this, k, "an ISO 8601 date-time");
    instants = {text(k), *instant, true};
    return *instant;
}

std::int32_t AuditRow::int32(std::size_t k) const {
    std::int32_t n = 0;
    if (!parse_whole_number(text(k), n)) unreadable(*this, k, "a 32-bit whole number");
    return n;
}

std::int64_t AuditRow::int64(std::size_t k) const {
    std::int64_t n = 0;
    if (!parse_whole_number(text(k), n)) unreadable(*this, k, "a 64-bit whole number");
    return n;
}

double AuditRow::amount(std::size_t k) const {
    double value = 0;
    if (!parse_amount(text(k), value)) unreadable(*this, k, "an amount");
    return value;
}

// The comma is the decimal mark and dots are dropped as grouping: "1.234,56" becomes 1234.56, and
// "12.50" reads as 1250. On failure `out` keeps its old value.
bool parse_amount(std::string_view text, double& out) {
    std::string plain_number;
    plain_number.reserve(text.size());
    for (char c : text) {
        if (c == '.') continue;
        plain_number += c == ',' ? '.' : c;
    }
    double value = 0;
    if (!parse_decimal_text(plain_number, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

void read_audit_rows(const std::filesystem::path& file, std::initializer_list<std::string_view> names,
                     const std::function<void(const AuditRow&)>& on_row) {
    const std::vector<std::string_view> column_names(names);
    // The report keeps some of these texts; copying the few fields asked for
    // into strings reused from row to row costs next to nothing.
    std::vector<std::string> fields(column_names.size());
    InstantCache instants;
    try {
        read_csv_file(
            file,
            [&](const CsvHeader& header) {
                // Columns are looked up in the order of `names`, so index k means the same column
                // in `fields` whatever the file's own order.
                std::vector<std::size_t> columns;
                for (std::string_view name : column_names) columns.push_back(column_index(header, name, file));
                return columns;
            },
            [&](const CsvRow& row) {
                // Overwrites the previous row's texts, so a callback must copy what it wants to
                // keep.
                for (std::size_t k = 0; k < fields.size(); ++k) fields[k].assign(row.fields[k]);
                on_row(AuditRow{file, row.line_number, fields, column_names, instants});
            });
    } catch (const FiscalAuditError&) {
        // Passed on unchanged, as the handler below would put the "fiscal audit stopped" prefix in
        // front a second time.
        throw;
    } catch (const std::exception& e) {
        throw FiscalAuditError(fmt::format("fiscal audit stopped: {}", e.what()));
    }
}

}  // namespace kfk
