// The links between the tables of a set: each row's closing, receipt, line,
// VAT key and TSE must stand in the table that holds them, and the keys of
// those tables must be unique. The target tables are read first, and their
// keys collected in the LinkIndex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table_plan.hpp"

namespace kfk::validation {

/// Marks a target table as read before its rows come, when it has the
/// columns its links need.
void mark_target(const TablePlan& plan, LinkIndex& links);

/// Takes back that a target table was read when some of its rows were left
/// out for their structure: their keys are unknown.
void unmark_incomplete_target(const TablePlan& plan, LinkIndex& links);

/// Notes each link of the table that cannot be checked, since its target
/// was not read.
void report_unchecked_links(const TablePlan& plan, const LinkIndex& links, FindingSink& sink);
/// Tells what was noted after the last table: one warning per target table
/// that names the tables whose links it leaves unchecked.
void report_unchecked_links_once(FindingSink& sink);

/// The keys a part of transactions.csv or lines.csv adds, kept apart while
/// the parts before it are checked, and added to the index in their order.
struct PartKeys {
    PairKeys receipts;
    std::vector<long long> receipt_gross;
    std::vector<LinkIndex::ReceiptKind> receipt_kind;
    LineKeys lines{LineKeys::FromFirstReceipt{}};
    // False when a row named a closing or receipt the index lacks: its
    // number depends on the rows before, so the part is checked once more
    // after them.
    bool apart = true;
};

/// Adds a part's keys to the index; false (and nothing added) when that is
/// not sure to give what reading the part after the ones before would.
bool add_part_keys(const TablePlan& plan, const PartKeys& keys, LinkIndex& links);

/// Checks the links of the rows of one table (which has the closing key),
/// and adds the keys of a target table to the index. With `index_shared`
/// other tables read the index at the same time: the checker then leaves it
/// as it is and numbers the closings and receipts the index does not know
/// in its own overlay, after the index's.
class LinkChecker {
public:
    /// With `part` the table is a target read in parts: its keys go there
    /// (and `index_shared` must be true).
    LinkChecker(const TablePlan& plan, LinkIndex& links, FindingSink& sink, bool index_shared = false,
                TableCoverage* coverage = nullptr, PartKeys* part = nullptr)
        : plan_(plan),
          links_(links),
          sink_(sink),
          index_shared_(index_shared),
          coverage_(coverage),
          part_(part),
          folds_unknown_closings_(coverage && written_without_master_data(plan.file)) {}

    void check(std::span<const std::string_view> fields, std::size_t line);

    /// The closing of the last row checked, when cashpointclosing.csv holds it.
    [[nodiscard]] std::optional<std::uint32_t> known_closing() const { return known_closing_; }

    /// The number of the last row's VAT key (its first key column), when vat.csv holds it.
    [[nodiscard]] std::optional<std::uint32_t> known_vat_key() const { return known_vat_key_; }

    /// The receipt of the last row checked, when transactions.csv holds it.
    [[nodiscard]] std::optional<std::uint32_t> known_receipt() const {
        return receipt_cached_ && receipt_known_ ? std::optional<std::uint32_t>(receipt_id_) : std::nullopt;
    }

private:
    static bool written_without_master_data(std::string_view file);
    void note_unknown_closing(std::span<const std::string_view> fields, std::size_t line);
    void add_closing(std::span<const std::string_view> fields, std::size_t line);
    void add_target_key(std::uint32_t closing, std::span<const std::string_view> fields, std::size_t line);
    std::uint32_t closing_of(std::span<const std::string_view> fields, std::size_t line);
    bool is_cached_closing(std::span<const std::string_view> fields) const;
    std::uint32_t receipt_of(std::uint32_t closing, std::string_view bon_id, std::size_t line, bool& known);
    std::uint32_t number_of_unknown_closing(std::string_view key);
    std::uint32_t number_of_unknown_receipt(std::uint32_t closing, std::string_view bon_id);
    void check_receipt_links(std::uint32_t closing, std::span<const std::string_view> fields, std::size_t line);
    bool is_known_vat_key(std::uint32_t closing, std::string_view vat_key);
    bool is_known_tse(std::string_view tse_id);
    std::string_view closing_scoped(std::uint32_t closing, std::string_view value);
    void check_master_data_links(std::uint32_t closing, std::span<const std::string_view> fields, std::size_t line);
    void report(Rule rule, std::size_t line, int column, std::string_view value, std::string detail = {});

    const TablePlan& plan_;
    LinkIndex& links_;
    FindingSink& sink_;
    const bool index_shared_;
    TableCoverage* coverage_;
    PartKeys* part_;
    const bool folds_unknown_closings_;
    std::optional<std::uint32_t> known_closing_;
    std::optional<std::uint32_t> known_vat_key_;
    std::uint32_t cached_vat_number_ = 0;
    KeySet own_unknown_closings_;
    PairKeys own_unknown_receipts_{FIRST_UNKNOWN_RECEIPT};
    std::string key_;
    // Rows come grouped by closing and receipt: the last one found is kept.
    std::array<std::string, 3> cached_closing_{};
    bool closing_cached_ = false;
    std::uint32_t closing_id_ = 0;
    bool closing_known_ = false;
    bool receipt_cached_ = false;
    std::uint32_t cached_receipt_closing_ = 0;
    std::string cached_bon_id_;
    std::uint32_t receipt_id_ = 0;
    bool receipt_known_ = false;
    // A closing has a few VAT keys and one or two TSEs, named row after row.
    bool vat_cached_ = false;
    std::uint32_t cached_vat_closing_ = 0;
    std::string cached_vat_key_;
    bool cached_vat_known_ = false;
    bool tse_cached_ = false;
    std::string cached_tse_id_;
    bool cached_tse_known_ = false;
};

}  // namespace kfk::validation
