#include "presence_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

namespace kfk::validation {

namespace {

// The tables DSFinV-K wants filled for every closing (location, cashregister,
// vat), and those filled for all or none of a closing's figures.
constexpr std::array<std::string_view, 3> EVERY_CLOSING = {"location.csv", "cashregister.csv", "vat.csv"};
constexpr std::array<std::string_view, 3> ALL_OR_NONE = {"businesscases.csv", "payment.csv", "cash_per_currency.csv"};

int slot(std::string_view url) {
    const std::string name = lower_file_name(url);
    for (std::size_t i = 0; i < 3; ++i) {
        if (name == EVERY_CLOSING[i]) return static_cast<int>(i);
        if (name == ALL_OR_NONE[i]) return static_cast<int>(3 + i);
    }
    return -1;
}

std::string_view coverage_name(std::size_t table) { return table < 3 ? EVERY_CLOSING[table] : ALL_OR_NONE[table - 3]; }

}  // namespace

TableCoverage* Coverages::of(std::string_view url) {
    if (lower_file_name(url) == "datapayment.csv") return &payments;
    if (lower_file_name(url) == "transactions_vat.csv") return &receipts_vat;
    const int i = slot(url);
    if (i < 0) return nullptr;
    return &tables[static_cast<std::size_t>(i)];
}

void check_presence(const LinkIndex& links, const Coverages& coverages, FindingSink& sink) {
    if (!links.closings_read) return;
    std::array<bool, 6> checkable{};
    for (std::size_t t = 0; t < checkable.size(); ++t) {
        checkable[t] = coverages.tables[t].read;
        if (!checkable[t] && !coverages.tables[t].rows_left_out)
            add_finding(sink, {.rule = Rule::presence_unchecked,
                               .file = std::string(coverage_name(t)),
                               .detail = "fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten"});
    }
    const bool figures = checkable[3] && checkable[4] && checkable[5];
    for (std::size_t c = 0; c < links.closing_z_nr.size(); ++c) {
        for (std::size_t t = 0; t < 3; ++t)
            if (checkable[t] && !coverages.has(t, c))
                add_finding(sink, {.rule = Rule::closing_without_rows,
                                   .file = std::string(coverage_name(t)),
                                   .z_nr = links.closing_z_nr[c]});
        if (!figures) continue;
        std::string missing;
        std::size_t held = 0;
        for (std::size_t t = 3; t < 6; ++t) {
            if (coverages.has(t, c)) ++held;
            else missing += (missing.empty() ? "" : ", ") + std::string(coverage_name(t));
        }
        if (held > 0 && held < 3)
            add_finding(sink, {.rule = Rule::closing_figures_partial,
                               .file = "cashpointclosing.csv",
                               .detail = "ohne Zeilen in " + missing,
                               .z_nr = links.closing_z_nr[c]});
    }
}

}  // namespace kfk::validation
