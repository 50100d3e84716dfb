/*
 * Finds closings and receipts that have no rows in tables where rows are expected, and closings
 * that appear only outside cashpointclosing.csv. Coverages::of hands out the record for a table,
 * which is filled while its rows are checked: one bit per closing or receipt, indexed by its
 * number in the LinkIndex. The check functions compare these bits with the index and must run
 * after the last table, since a bit not yet set reads as missing rows.
 */
#include "presence_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace kfk::validation {

namespace {

// The tables DSFinV-K wants filled for every closing (location, cashregister,
// vat), and those filled for all or none of a closing's figures.
constexpr std::array<std::string_view, 3> EVERY_CLOSING = {"location.csv", "cashregister.csv", "vat.csv"};
// The order is part of the numbering: slot gives these tables 3 to 5, and
// check_closings_without_master_data picks two of them by number.
constexpr std::array<std::string_view, 3> ALL_OR_NONE = {"businesscases.csv", "payment.csv", "cash_per_currency.csv"};

// Gives the table's place in Coverages::tables, with the file name compared in lower case:
// "vat.csv" is 2, "payment.csv" is 3 + 1 = 4. Other files give -1.
int slot(std::string_view url) {
    const std::string name = lower_file_name(url);
    for (std::size_t i = 0; i < 3; ++i) {
        if (name == EVERY_CLOSING[i]) return static_cast<int>(i);
        if (name == ALL_OR_NONE[i]) return static_cast<int>(3 + i);
    }
    return -1;
}

// The inverse of slot, for numbers 0 to 5 only; -1 must be sorted out before.
std::string_view coverage_name(std::size_t table) { return table < 3 ? EVERY_CLOSING[table] : ALL_OR_NONE[table - 3]; }

}  // namespace

// Null means that no presence rule follows the table. Otherwise the pointer leads into this
// object, which has to stay in place while the rows are noted.
TableCoverage* Coverages::of(std::string_view url) {
    if (lower_file_name(url) == "datapayment.csv") return &payments;
    if (lower_file_name(url) == "transactions_vat.csv") return &receipts_vat;
    if (lower_file_name(url) == "lines.csv") return &lines;
    const int i = slot(url);
    if (i < 0) return nullptr;
    return &tables[static_cast<std::size_t>(i)];
}

// Goes through the closings of cashpointclosing.csv, so without that table there is nothing to
// compare and it returns at once.
void check_presence(const LinkIndex& links, const Coverages& coverages, FindingSink& sink) {
    if (!links.closings_read) return;
    std::array<bool, 6> checkable{};
    for (std::size_t t = 0; t < checkable.size(); ++t) {
        checkable[t] = coverages.tables[t].read;
        // A table with rows left out is not checked either, but gets no finding here: it does
        // exist, and the text about a missing table would be wrong.
        if (!checkable[t] && !coverages.tables[t].rows_left_out)
            add_finding(sink, {.rule = Rule::presence_unchecked,
                               .file = std::string(coverage_name(t)),
                               .detail = "fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten"});
    }
    // All three must be readable, or the lack of a table would be blamed on every closing that has
    // figures in the other two.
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
        // None and all three are both fine. A closing with rows in businesscases.csv and
        // cash_per_currency.csv has held 2 and is reported as "ohne Zeilen in payment.csv".
        if (held > 0 && held < 3)
            add_finding(sink, {.rule = Rule::closing_figures_partial,
                               .file = "cashpointclosing.csv",
                               .detail = "ohne Zeilen in " + missing,
                               .z_nr = links.closing_z_nr[c]});
    }
}

// Sets the receipt's bit if the receipt is known. If only the closing is known, the row named a
// receipt that transactions.csv lacks, and the closing is marked so that check_receipt_rows makes
// no claim about it for this table. With neither known nothing is noted.
void note_receipt_row(TableCoverage& coverage, const LinkIndex& links, std::optional<std::uint32_t> closing,
                      std::optional<std::uint32_t> receipt) {
    if (receipt) {
        // Grown in one step to the number of receipts, so transactions.csv must have been read
        // completely before.
        if (coverage.receipts.size() <= *receipt) coverage.receipts.resize(links.receipt_kind.size());
        if (*receipt < coverage.receipts.size()) coverage.receipts[*receipt] = true;
    } else if (closing) {
        if (coverage.naming_unknown_receipts.size() <= *closing)
            coverage.naming_unknown_receipts.resize(links.closing_z_nr.size());
        if (*closing < coverage.naming_unknown_receipts.size()) coverage.naming_unknown_receipts[*closing] = true;
    }
}

// One bit per receipt and table is all this rule keeps: the receipts' keys
// and types are in the index already, so the receipts of a closing are named
// from there when the tables are through.
void check_receipt_rows(const LinkIndex& links, const Coverages& coverages, FindingSink& sink) {
    // Without transactions.csv each table's links are told unchecked already.
    if (!links.receipts_read) return;
    const std::array<std::pair<const TableCoverage*, std::string_view>, 2> tables = {
        {{&coverages.lines, "lines.csv"}, {&coverages.payments, "datapayment.csv"}}};
    // Without the type no receipt counts as a sale, and the loop below would pass over all of them
    // in silence; one finding says so instead.
    if (!links.receipt_types_declared) {
        add_finding(sink, {.rule = Rule::presence_unchecked,
                           .file = "transactions.csv",
                           .detail = "ohne BON_TYP; Belege ohne Positionen oder Zahlungen nicht prüfbar"});
        return;
    }
    std::array<bool, 2> checkable{};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const TableCoverage& coverage = *tables[t].first;
        checkable[t] = coverage.read && coverage.receipts_tracked;
        if (!checkable[t] && !coverage.rows_left_out)
            add_finding(sink, {.rule = Rule::presence_unchecked,
                               .file = std::string(tables[t].second),
                               .detail = "fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten; Belege ohne "
                                         "Zeilen darin nicht prüfbar"});
    }
    // A receipt beyond the end has no rows: the vector stays empty until the table's first known
    // receipt is noted.
    const auto has_rows = [](const TableCoverage& coverage, std::uint32_t receipt) {
        return receipt < coverage.receipts.size() && coverage.receipts[receipt];
    };
    // A row with an unknown BON_ID in this closing may be the very row that seems to be missing,
    // so the absence is not certain.
    const auto doubtful = [](const TableCoverage& coverage, std::uint32_t closing) {
        return closing < coverage.naming_unknown_receipts.size() && coverage.naming_unknown_receipts[closing];
    };
    for (std::uint32_t r = 0; r < links.receipt_kind.size(); ++r) {
        if (links.receipt_kind[r] != LinkIndex::ReceiptKind::sale) continue;
        std::string missing;
        // Fetched only for a sale that lacks rows somewhere and then used for both tables. Any
        // text in missing implies that it was set, so the finding below can read it.
        std::optional<std::pair<std::uint32_t, std::string>> key;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            if (!checkable[t] || has_rows(*tables[t].first, r)) continue;
            if (!key) key = links.receipts.key_of(r);
            // A receipt of a closing cashpointclosing.csv lacks is told as such.
            if (key->first >= links.closing_z_nr.size() || doubtful(*tables[t].first, key->first)) continue;
            missing += (missing.empty() ? "" : ", ") + std::string(tables[t].second);
        }
        if (missing.empty()) continue;
        add_finding(sink, {.rule = Rule::receipt_without_rows,
                           .file = "transactions.csv",
                           .detail = "ohne Zeilen in " + missing,
                           .z_nr = links.closing_z_nr[key->first],
                           .bon_id = std::move(key->second)});
    }
}

// Joins the unknown closings noted per table into one finding per closing, placed at the file and
// line that named it first. Each table lists a closing once, so no table name is repeated.
void check_closings_without_master_data(const Coverages& coverages, FindingSink& sink) {
    struct Closing {
        const TableCoverage::UnknownClosing* first;
        std::string_view file;
        std::string tables;
    };
    std::vector<Closing> closings;  // in the order the tables first name them
    // The keys are views of strings held by coverages, which is not changed here. The map holds
    // positions and not pointers, because closings may move its elements as it grows.
    std::unordered_map<std::string_view, std::size_t> by_key;
    // These are vat.csv, businesscases.csv and cash_per_currency.csv, the same tables that
    // LinkChecker::written_without_master_data names; the two lists must agree, as other tables
    // note no unknown closings.
    for (const std::size_t t : {std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
        for (const TableCoverage::UnknownClosing& unknown : coverages.tables[t].unknown_closings) {
            // The size is taken before the push, so it is the new entry's position. For a key
            // already there the map keeps the old position, and the table's name is appended:
            // "vat.csv, businesscases.csv".
            const auto [at, added] = by_key.emplace(unknown.key, closings.size());
            if (added)
                closings.push_back({&unknown, coverage_name(t), std::string(coverage_name(t))});
            else
                closings[at->second].tables += ", " + std::string(coverage_name(t));
        }
    }
    for (const Closing& closing : closings)
        add_finding(sink, {.rule = Rule::closing_without_master_data,
                           .file = std::string(closing.file),
                           .line = closing.first->line,
                           .column = "Z_KASSE_ID",
                           .value = closing.first->key,
                           .detail = "Zeilen in " + closing.tables +
                                     ", keine in cashpointclosing.csv: Prüfsoftware ordnet sie keinem Abschluss zu",
                           .z_nr = closing.first->z_nr});
}

}  // namespace kfk::validation
