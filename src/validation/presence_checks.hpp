// What DSFinV-K wants of every closing beside its own row: location,
// cashregister and vat rows, and its business cases, payments and cash per
// currency all or none. Each table tells which closings it has rows of; the
// closings are judged after every table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "validation/finding_sink.hpp"
#include "validation/table_check.hpp"

namespace kfk::validation {

/// What the tables that matter here told, and datapayment.csv's sums.
struct Coverages {
    std::array<TableCoverage, 6> tables{};
    TableCoverage payments{};      // datapayment.csv
    TableCoverage receipts_vat{};  // transactions_vat.csv
    TableCoverage lines{};         // lines.csv

    /// Where the table of `url` tells its closings; nullptr: none of them.
    TableCoverage* of(std::string_view url);
    bool has(std::size_t table, std::size_t closing) const {
        return closing < tables[table].closings.size() && tables[table].closings[closing];
    }
};

/// Each closing of cashpointclosing.csv against the tables that must hold
/// it. A table that was not read makes the rule one warning for the set.
void check_presence(const LinkIndex& links, const Coverages& coverages, FindingSink& sink);

/// One finding per closing that vat.csv, businesscases.csv or
/// cash_per_currency.csv name and cashpointclosing.csv lacks: what the
/// conversion writes of a closing without payment types.
void check_closings_without_master_data(const Coverages& coverages, FindingSink& sink);

/// Notes that a row of the table belongs to `receipt` of `closing` (either
/// unknown when the index lacks it).
void note_receipt_row(TableCoverage& coverage, const LinkIndex& links, std::optional<std::uint32_t> closing,
                      std::optional<std::uint32_t> receipt);

/// Each receipt of type "Beleg" against lines.csv and datapayment.csv: it
/// has positions and payments. A table that was not read makes the rule one
/// warning for the set.
void check_receipt_rows(const LinkIndex& links, const Coverages& coverages, FindingSink& sink);

}  // namespace kfk::validation
