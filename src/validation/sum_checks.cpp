/*
 * Adds up amounts in whole cents and compares the sums with figures another table gives for the
 * same receipt, closing or VAT key. ReceiptSumChecker goes over the rows receipt by receipt, with
 * one receipt open at a time, and holds its mismatches back until finish; the checker of a table
 * part is folded into the table's own by take_part, in file order. add_payment and add_vat_gross
 * fill a TableCoverage row by row, and the two check functions compare those sums once the tables
 * are read. A sum with an unusable amount or an unknown receipt is marked doubtful and skipped,
 * not reported as wrong. report_unchecked_sums names the inputs a sum had to do without.
 */
#include "sum_checks.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "validation/value_checks.hpp"

namespace kfk::validation {

namespace {

// The sign is written apart because the division drops it for small amounts: -5 / 100 is 0, yet
// the text must be "-0,05". 123456 gives "1234,56".
std::string amount_text(long long cents) {
    return fmt::format("{}{},{:02}", cents < 0 ? "-" : "", std::llabs(cents) / 100, std::llabs(cents) % 100);
}

}  // namespace

ReceiptSumChecker::ReceiptSumChecker(const TablePlan& plan, const LinkIndex& links, FindingSink& sink)
    : plan_(plan), links_(links), sink_(sink) {
    gross_ = column_position(plan, "BON_BRUTTO");
    // Without the gross column, the receipt and closing keys or any receipt gross to compare with,
    // the checker stays inactive and add returns at once.
    active_ = gross_ >= 0 && plan.bon_id >= 0 && has_closing_key(plan) && links.receipts_read &&
              !links.receipt_gross.empty();
}

// Takes the rows in file order. A change of receipt ends the open group, so the sum is right only
// while the rows of a receipt stand together.
void ReceiptSumChecker::add(std::uint32_t receipt, std::span<const std::string_view> fields, std::size_t line,
                            bool clean) {
    if (!active_) return;
    if (!open_ || receipt != receipt_) {
        if (open_) end_group();
        // A receipt that comes back after its group ended was judged on some of its rows only.
        // With rows for receipts 4, 4, 7, 4 the last row lands here: the rule is given up for the
        // whole table, and the mismatches held back so far are dropped with it.
        if (receipt < done_.size() && done_[receipt]) {
            active_ = false;
            went_unchecked_ = true;
            pending_.clear();
            report(sink_, plan_, Rule::receipt_sum_unchecked, 0, -1, {},
                   fmt::format("die Zeilen von BON_ID {} stehen nicht beieinander (ab Zeile {})", fields[plan_.bon_id],
                               line));
            return;
        }
        open_ = true;
        receipt_ = receipt;
        sum_ = 0;
        doubtful_ = false;
        // Kept as text of their own, since the finding is made after the group's last row, when
        // the fields of its first are no longer at hand.
        z_nr_.assign(fields[plan_.closing[2]]);
        bon_id_.assign(fields[plan_.bon_id]);
    }
    line_ = line;
    // One row that is not clean or has no readable amount spoils the whole receipt: the sum goes
    // on, but compare will not judge it.
    const auto cents = clean ? cents_of(fields[gross_], plan_.notation) : std::nullopt;
    if (cents) sum_ += *cents;
    else doubtful_ = true;
}

// The last receipt has no following row to end it, so it is compared here. Only now can no later
// row void the mismatches, so they go to the sink.
void ReceiptSumChecker::finish() {
    if (active_ && open_) compare();
    open_ = false;
    for (Finding& finding : pending_) add_finding(sink_, std::move(finding));
    pending_.clear();
}

// The first receipt of a part after the first is kept for the part before.
void ReceiptSumChecker::end_group() {
    // The counter moves only for a part after the first. The first receipt there may have begun in
    // the part before, so its sum may be incomplete and is set aside, not compared.
    if (part_ && groups_ended_++ == 0) {
        first_ = Group{.receipt = receipt_, .sum = sum_, .doubtful = doubtful_, .line = line_, .z_nr = z_nr_,
                       .bon_id = bon_id_};
        // Marked although not compared, so that the same receipt coming back later in this part is
        // still noticed.
        mark_done();
        return;
    }
    compare();
}

void ReceiptSumChecker::mark_done() {
    // Grows to at least twice its size, so that rising receipt numbers do not resize it each time:
    // receipt 4 with 4 entries gives 8.
    if (done_.size() <= receipt_) done_.resize(std::max<std::size_t>(receipt_ + 1, done_.size() * 2));
    done_[receipt_] = true;
    // Lets the loops over a part's receipts skip the entries below its first one, which matters
    // when a part holds only high receipt numbers.
    lowest_done_ = std::min<std::size_t>(lowest_done_, receipt_);
}

// A receipt of the part that came before it, other than the one the part's
// first rows go on with, makes the rule unchecked at a row the part did not
// know of.
bool ReceiptSumChecker::may_take(const ReceiptSumChecker& part) const {
    const bool first_goes_on = part.part_;
    // The part's receipt must be new to the table. The one exception is the receipt still open
    // here, which may go on as the part's first group.
    const auto allowed = [&](std::uint32_t receipt, bool is_first) {
        return !seen(receipt) && (!open_ || receipt != receipt_ || (first_goes_on && is_first));
    };
    // With receipt 7 open here, a part with rows 7, 7, 8, 9 passes, since 7 is its first group. A
    // part with 8, 7, 9 is refused, because 7 comes back after 8.
    for (std::size_t r = part.lowest_done_; r < part.done_.size(); ++r)
        if (part.done_[r] && !allowed(static_cast<std::uint32_t>(r), part.groups_ended_ > 0 && r == part.first_.receipt))
            return false;
    // The receipt the part left open is not among its ended ones and is asked about apart. It is
    // also the part's first when no group ended before it.
    return !part.open_ || allowed(part.receipt_, part.groups_ended_ == 0);
}

// Parts must come in file order. False leaves this checker as it was, and the caller then checks
// the part's rows again with this checker.
bool ReceiptSumChecker::take_part(const ReceiptSumChecker& part) {
    // A part that gave the rule up has reported so in its own findings. Taking it in after the
    // table is inactive would tell that a second time, so it is refused.
    if (!active_) return !part.went_unchecked_;  // nothing of it counts, and it told nothing
    if (!may_take(part)) return false;
    const bool goes_on = open_ && part.part_;
    if (part.part_ && part.groups_ended_ == 0) {
        // At most one receipt, still open.
        if (part.open_ && goes_on && part.receipt_ == receipt_) {
            // The part lies wholly inside the open receipt, which stays open for the next part.
            // Its keys remain those of its first row, while the line moves to its last.
            sum_ += part.sum_;
            doubtful_ = doubtful_ || part.doubtful_;
            line_ = part.line_;
        } else if (part.open_) {
            // The open receipt ended exactly at the cut, which only the part's first row shows, so
            // it is compared before the fields are overwritten.
            if (open_) compare();
            open_ = true;
            receipt_ = part.receipt_, sum_ = part.sum_, doubtful_ = part.doubtful_, line_ = part.line_;
            z_nr_ = part.z_nr_, bon_id_ = part.bon_id_;
        }
    } else {
        if (part.part_) {
            const Group& first = part.first_;
            if (goes_on && first.receipt == receipt_) {
                // The two halves of a receipt cut apart are joined: 1000 cents here and 250 in the
                // part's first group are compared as 1250.
                sum_ += first.sum;
                doubtful_ = doubtful_ || first.doubtful;
                line_ = first.line;
            } else {
                if (open_) compare();
                receipt_ = first.receipt, sum_ = first.sum, doubtful_ = first.doubtful, line_ = first.line;
                z_nr_ = first.z_nr, bon_id_ = first.bon_id;
            }
            // The part saw a row of another receipt after this group, so the group is complete
            // now, whether joined or not.
            compare();
        } else if (open_) {
            compare();
        }
        // Added after the compare calls above, so that mismatches stay in the order of the file.
        pending_.insert(pending_.end(), part.pending_.begin(), part.pending_.end());
        if (done_.size() < part.done_.size()) done_.resize(part.done_.size());
        for (std::size_t r = part.lowest_done_; r < part.done_.size(); ++r)
            if (part.done_[r]) done_[r] = true;
        lowest_done_ = std::min(lowest_done_, part.lowest_done_);
        // The part's last receipt stays open, as the next part may go on with it.
        open_ = part.open_;
        receipt_ = part.receipt_, sum_ = part.sum_, doubtful_ = part.doubtful_, line_ = part.line_;
        z_nr_ = part.z_nr_, bon_id_ = part.bon_id_;
    }
    // The part has already reported why, so only the state is taken over: mismatches of the
    // earlier parts are dropped too, as in one pass over the whole table.
    if (part.went_unchecked_) {
        active_ = false;
        open_ = false;
        pending_.clear();
    }
    return true;
}

// Whole cents: a difference of one cent is the rounding of a split.
void ReceiptSumChecker::compare() {
    // Marked before the early returns, so that a receipt with no verdict also counts as ended when
    // it comes back.
    mark_done();
    if (doubtful_ || receipt_ >= links_.receipt_gross.size()) return;
    const long long gross = links_.receipt_gross[receipt_];
    if (gross == NO_AMOUNT) return;
    const long long difference = gross - sum_;
    // A gross of 1190 against a sum of 1189 passes; against 1188 it is reported with "Differenz
    // 0,02".
    if (std::llabs(difference) < 2) return;
    pending_.push_back(Finding{.rule = Rule::receipt_sum_mismatch,
                               .file = plan_.file,
                               .line = line_,
                               .detail = fmt::format("UMS_BRUTTO {}, Summe BON_BRUTTO {}, Differenz {}",
                                                     amount_text(gross), amount_text(sum_), amount_text(difference)),
                               .z_nr = z_nr_,
                               .bon_id = bon_id_});
}

void add_payment(const TablePlan& plan, const LinkIndex& links, TableCoverage& coverage, std::uint32_t closing,
                 std::optional<std::uint32_t> receipt, std::span<const std::string_view> fields, bool clean) {
    const std::size_t closings = links.closing_z_nr.size();
    if (closing >= closings) return;
    // Sized at the first row that links to a known closing; a table without such rows leaves the
    // vectors empty, and their readers must check the size.
    if (coverage.paid.size() < closings) {
        coverage.paid.resize(closings);
        coverage.paid_cash.resize(closings);
        coverage.doubtful.resize(closings);
    }
    const auto kind = receipt && *receipt < links.receipt_kind.size() ? links.receipt_kind[*receipt]
                                                                      : LinkIndex::ReceiptKind::unknown;
    if (kind == LinkIndex::ReceiptKind::other) return;
    // It cannot be told whether the payment counts, so the closing is not compared at all. A
    // receipt known to be of another kind is simply left out.
    if (kind == LinkIndex::ReceiptKind::unknown) {
        coverage.doubtful[closing] = true;
        return;
    }
    const auto cents = clean ? cents_of(fields[plan.payment_amount], plan.notation) : std::nullopt;
    if (!cents) {
        coverage.doubtful[closing] = true;
        return;
    }
    coverage.paid[closing] += *cents;
    // Cash is a part of the total: a "Bar" row of 500 cents adds 500 to both sums.
    if (fields[plan.payment_type] == "Bar") coverage.paid_cash[closing] += *cents;
}

void add_vat_gross(const TablePlan& plan, const LinkIndex& links, TableCoverage& coverage, std::uint32_t closing,
                   std::optional<std::uint32_t> receipt, std::optional<std::uint32_t> vat_key,
                   std::span<const std::string_view> fields, bool clean) {
    const std::size_t closings = links.closing_z_nr.size();
    if (closing >= closings) return;
    if (coverage.closing_doubtful.size() < closings) coverage.closing_doubtful.resize(closings);
    if (coverage.gross_per_vat.size() < links.vat_names.size()) coverage.gross_per_vat.resize(links.vat_names.size());
    // A table without a receipt column has no receipt kind to ask for, so each of its rows counts.
    if (plan.bon_id >= 0) {
        const auto kind = receipt && *receipt < links.receipt_kind.size() ? links.receipt_kind[*receipt]
                                                                          : LinkIndex::ReceiptKind::unknown;
        if (kind == LinkIndex::ReceiptKind::other) return;
        if (kind == LinkIndex::ReceiptKind::unknown) {
            coverage.closing_doubtful[closing] = true;
            return;
        }
    }
    const auto cents = clean && vat_key ? cents_of(fields[plan.vat_gross], plan.notation) : std::nullopt;
    // The order matters: without a VAT key there are no cents either, so the key is read only when
    // it is there.
    if (!cents || *vat_key >= coverage.gross_per_vat.size()) {
        coverage.closing_doubtful[closing] = true;
        return;
    }
    // No closing is needed here, since each key index belongs to one closing through vat_closings.
    coverage.gross_per_vat[*vat_key] += *cents;
}

void check_business_cases_per_vat(const LinkIndex& links, const TableCoverage& business_cases,
                                  const TableCoverage& receipts_vat, FindingSink& sink) {
    // A table not read or not summed would count as 0 and make every key look wrong.
    if (!business_cases.read || !business_cases.vat_summed || !receipts_vat.read || !receipts_vat.vat_summed) return;
    const auto doubtful = [](const TableCoverage& c, std::uint32_t closing) {
        return closing < c.closing_doubtful.size() && c.closing_doubtful[closing];
    };
    // A key beyond the vector had no rows there and counts as 0, so an amount on one side only is
    // still a mismatch.
    const auto gross = [](const TableCoverage& c, std::size_t key) {
        return key < c.gross_per_vat.size() ? c.gross_per_vat[key] : 0;
    };
    for (std::size_t v = 0; v < links.vat_names.size(); ++v) {
        const std::uint32_t closing = links.vat_closings[v];
        // A closing without business cases is told by the rule of its figures.
        const bool has_cases = closing < business_cases.closings.size() && business_cases.closings[closing];
        if (closing >= links.closing_z_nr.size() || !has_cases || doubtful(business_cases, closing) ||
            doubtful(receipts_vat, closing))
            continue;
        const long long cases = gross(business_cases, v);
        const long long receipts = gross(receipts_vat, v);
        if (std::llabs(cases - receipts) < 2) continue;
        add_finding(sink, Finding{.rule = Rule::business_cases_vat_mismatch,
                                  .file = "businesscases.csv",
                                  .column = "Z_UMS_BRUTTO",
                                  .value = amount_text(cases),
                                  .detail = fmt::format("USt-Schlüssel {}: Belege (transactions_vat.csv) {}, Differenz {}",
                                                        links.vat_names[v], amount_text(receipts), amount_text(cases - receipts)),
                                  .z_nr = links.closing_z_nr[closing]});
    }
}

void check_closing_payments(const LinkIndex& links, const TableCoverage& payments, FindingSink& sink) {
    if (!payments.read || !payments.summed) return;
    const auto compare = [&](std::size_t c, long long figure, long long sum, std::string_view column) {
        // The marker for a missing figure is no amount and must be sorted out before anything is
        // subtracted from it.
        if (figure == NO_AMOUNT || std::llabs(figure - sum) < 2) return;
        add_finding(sink, Finding{.rule = Rule::closing_payments_mismatch,
                                  .file = "cashpointclosing.csv",
                                  .column = std::string(column),
                                  .value = amount_text(figure),
                                  .detail = fmt::format("Zahlungen der Belege (datapayment.csv) {}, Differenz {}",
                                                        amount_text(sum), amount_text(figure - sum)),
                                  .z_nr = links.closing_z_nr[c]});
    };
    for (std::size_t c = 0; c < links.closing_z_nr.size(); ++c) {
        if (c < payments.doubtful.size() && payments.doubtful[c]) continue;
        // A closing without payment rows has paid 0, so a figure of 5000 cents is reported with
        // "Differenz 50,00".
        const long long paid = c < payments.paid.size() ? payments.paid[c] : 0;
        const long long cash = c < payments.paid_cash.size() ? payments.paid_cash[c] : 0;
        if (c < links.closing_payments.size()) compare(c, links.closing_payments[c], paid, "Z_SE_ZAHLUNGEN");
        if (c < links.closing_cash.size()) compare(c, links.closing_cash[c], cash, "Z_SE_BARZAHLUNGEN");
    }
}

namespace {

// What one sum lacks, in the order its inputs are named; empty: nothing.
class Lacks {
public:
    void table(const TableCoverage& coverage, bool declared, std::string_view file, std::string_view columns) {
        // Rows left out silence the whole report of this sum, whatever else it lacks. Otherwise a
        // missing table is named before its columns, which could not have been seen.
        if (coverage.rows_left_out) structural_ = true;
        else if (!coverage.read) add(fmt::format("{} fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten", file));
        else if (!declared) add(fmt::format("{} ohne {}", file, columns));
    }
    void column(bool declared, std::string_view file, std::string_view columns) {
        if (!declared) add(fmt::format("{} ohne {}", file, columns));
    }
    void report(FindingSink& sink, std::string_view file, std::string_view sum) const {
        if (structural_ || text_.empty()) return;
        add_finding(sink, Finding{.rule = Rule::sum_unchecked, .file = std::string(file),
                                  .detail = fmt::format("{}: {}", sum, text_)});
    }

private:
    void add(std::string what) { text_ += (text_.empty() ? "" : "; ") + what; }
    bool structural_ = false;
    std::string text_;
};

}  // namespace

void report_unchecked_sums(const LinkIndex& links, const SumInputs& inputs, FindingSink& sink) {
    // Without cashpointclosing.csv or transactions.csv every table's links
    // are told unchecked, or the rows left out of them are.
    if (!links.closings_read || !links.receipts_read) return;
    Lacks receipt;
    receipt.column(links.receipt_gross_declared, "transactions.csv", "UMS_BRUTTO");
    receipt.table(inputs.receipts_vat, inputs.receipts_vat.receipt_amounts_declared, "transactions_vat.csv",
                  "BON_BRUTTO");
    receipt.report(sink, "transactions.csv", "UMS_BRUTTO je Beleg");
    Lacks payments;
    payments.column(links.closing_figures_declared, "cashpointclosing.csv", "Z_SE_ZAHLUNGEN oder Z_SE_BARZAHLUNGEN");
    // BON_TYP is asked for here and for the business cases, because both sums leave out receipts
    // by their kind.
    payments.column(links.receipt_types_declared, "transactions.csv", "BON_TYP");
    payments.table(inputs.payments, inputs.payments.amounts_declared, "datapayment.csv", "ZAHLART_TYP oder BASISWAEH_BETRAG");
    payments.report(sink, "cashpointclosing.csv", "Z_SE_ZAHLUNGEN und Z_SE_BARZAHLUNGEN je Abschluss");
    Lacks business_cases;
    business_cases.column(links.receipt_types_declared, "transactions.csv", "BON_TYP");
    business_cases.table(inputs.business_cases, inputs.business_cases.amounts_declared, "businesscases.csv",
                         "Z_UMS_BRUTTO oder UST_SCHLUESSEL");
    // Asks for more than the receipt sum above: that one needs BON_BRUTTO alone, this one the VAT
    // key as well. The same table can thus be named in one finding and not in the other.
    business_cases.table(inputs.receipts_vat, inputs.receipts_vat.amounts_declared, "transactions_vat.csv",
                         "BON_BRUTTO oder UST_SCHLUESSEL");
    business_cases.report(sink, "businesscases.csv", "Z_UMS_BRUTTO je USt-Schlüssel");
}

}  // namespace kfk::validation
