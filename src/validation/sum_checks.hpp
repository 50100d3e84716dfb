// A receipt's UMS_BRUTTO against the sum of its rows in transactions_vat.csv
// (DSFinV-K's definition; index.xml declares no sums). The rows of a receipt
// stand together, so each receipt is compared when its last row is passed;
// a table whose receipts are not grouped leaves the rule unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table_plan.hpp"
#include "validation/rules.hpp"
#include "validation/table_check.hpp"

namespace kfk::validation {

class ReceiptSumChecker {
public:
    ReceiptSumChecker(const TablePlan& plan, const LinkIndex& links, FindingSink& sink);

    [[nodiscard]] bool active() const noexcept { return active_; }

    /// One row of a known receipt; `clean`: its values passed their columns.
    void add(std::uint32_t receipt, std::span<const std::string_view> fields, std::size_t line, bool clean);
    /// Compares the last receipt.
    void finish();

    /// For a part of a table read in parts, after the first: its first
    /// receipt may go on from the part before, so it is kept, not compared.
    /// A part's checker is never finished; its open receipt is kept too.
    void start_part() noexcept { part_ = true; }
    /// Takes in what the checker of the next part found (the table's checker
    /// takes them part by part), as if its rows had come here. False, and
    /// nothing changed, when that is not sure (a receipt of the part came
    /// before it): the part is then read once more with this checker.
    bool take_part(const ReceiptSumChecker& part);

private:
    void compare();
    void end_group();
    void mark_done();
    bool seen(std::uint32_t receipt) const { return receipt < done_.size() && done_[receipt]; }
    bool may_take(const ReceiptSumChecker& part) const;

    const TablePlan& plan_;
    const LinkIndex& links_;
    FindingSink& sink_;
    int gross_ = -1;
    bool active_ = false;
    bool open_ = false;  // a receipt is being summed
    std::uint32_t receipt_ = 0;
    long long sum_ = 0;
    bool doubtful_ = false;  // a row of it was not read as a number
    std::size_t line_ = 0;
    std::string z_nr_;
    std::string bon_id_;
    std::vector<bool> done_;
    std::size_t lowest_done_ = SIZE_MAX;  // the lowest receipt in done_: a part's walk starts there
    // Told at the end of the table: rows of a receipt that come apart later
    // make the rule unchecked, and its differences so far are no findings.
    std::vector<Finding> pending_;
    // A part's own: its first receipt, once its rows are passed; the groups
    // of rows passed; whether the rule became unchecked in it.
    struct Group {
        std::uint32_t receipt = 0;
        long long sum = 0;
        bool doubtful = false;
        std::size_t line = 0;
        std::string z_nr;
        std::string bon_id;
    };
    bool part_ = false;
    std::size_t groups_ended_ = 0;
    Group first_;
    bool went_unchecked_ = false;
};

/// Adds a row of datapayment.csv to the payments of its closing, when its
/// receipt is of type "Beleg". A receipt transactions.csv lacks, or one of an
/// unknown type, makes the closing's sums doubtful.
void add_payment(const TablePlan& plan, const LinkIndex& links, TableCoverage& coverage, std::uint32_t closing,
                 std::optional<std::uint32_t> receipt, std::span<const std::string_view> fields, bool clean);

/// Adds a row of businesscases.csv (every row) or transactions_vat.csv (rows
/// of receipts of type "Beleg") to the gross of its VAT key.
void add_vat_gross(const TablePlan& plan, const LinkIndex& links, TableCoverage& coverage, std::uint32_t closing,
                   std::optional<std::uint32_t> receipt, std::optional<std::uint32_t> vat_key,
                   std::span<const std::string_view> fields, bool clean);

/// Each closing's business cases per VAT key against its receipts' VAT rows.
void check_business_cases_per_vat(const LinkIndex& links, const TableCoverage& business_cases,
                                  const TableCoverage& receipts_vat, FindingSink& sink);

/// Each closing's payments of its receipts against Z_SE_ZAHLUNGEN, the Bar
/// ones against Z_SE_BARZAHLUNGEN.
void check_closing_payments(const LinkIndex& links, const TableCoverage& payments, FindingSink& sink);

/// What the sums of a set need: the tables and columns each compares. A sum
/// that lacks one is one warning for the set, naming what it lacks; a table
/// with rows not read for their structure is told by that finding alone.
struct SumInputs {
    const TableCoverage& receipts_vat;    // transactions_vat.csv
    const TableCoverage& payments;        // datapayment.csv
    const TableCoverage& business_cases;  // businesscases.csv
};
void report_unchecked_sums(const LinkIndex& links, const SumInputs& inputs, FindingSink& sink);

}  // namespace kfk::validation
