/*
 * Resolves each row's closing, receipt, line, VAT key, TSE, agency and terminal to numbers in the
 * shared LinkIndex, and reports those the index lacks as well as repeated closing, receipt and
 * line keys. A target table is marked read before its rows come and unmarked if some of them were
 * left out; a link whose target is not marked yields a note instead of findings per row. For each
 * row LinkChecker::check settles the closing first, because the keys of receipts, VAT rates,
 * agencies and terminals are scoped by its number. Key numbers follow the order of first insertion
 * and index parallel vectors, so a key and its figures must be added together. The last closing,
 * receipt, VAT key and TSE looked up are kept, which spares most repeated lookups when rows come
 * grouped.
 */
#include "link_checks.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "content_checks.hpp"
#include "validation/value_checks.hpp"

namespace kfk::validation {

namespace {

// Adds the number as its raw bytes, always the same count, so that number and following text
// cannot run together: closing 1 with "23" and closing 12 with "3" give different keys. The byte
// order is the machine's own, which is enough for keys that are compared in memory.
void append_number(std::string& key, std::uint32_t number) {
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    key.append(bytes, sizeof number);
}

// Builds the text shown in findings, such as "1;2024;7". The separator depends on text already
// being there, so a leading empty field leaves no trace; the text tells closings apart only when
// all parts are filled, which closing_of ensures before note_unknown_closing uses it as a key.
std::string joined(std::span<const std::string_view> fields, std::span<const int> positions) {
    std::string text;
    for (const int p : positions) {
        if (!text.empty()) text += ';';
        text.append(fields[p]);
    }
    return text;
}

}  // namespace

// A flag is set only if the columns that make up the table's keys are present; a negative position
// stands for a column the table does not have. Without the flag, rows of other tables are not
// reported against a set of keys that could not be filled.
void mark_target(const TablePlan& plan, LinkIndex& links) {
    const bool closing = has_closing_key(plan);
    switch (plan.role) {
        case TableRole::cashpointclosing:
            links.closings_read = closing;
            links.closing_figures_declared = plan.payments >= 0 && plan.cash >= 0;
            break;
        case TableRole::vat: links.vat_read = closing && plan.own_vat_key >= 0; break;
        case TableRole::tse: links.tse_read = closing && plan.tse_id >= 0; break;
        case TableRole::transactions:
            links.receipts_read = closing && plan.bon_id >= 0;
            links.receipt_gross_declared = plan.receipt_gross >= 0;
            links.receipt_types_declared = plan.receipt_type >= 0;
            break;
        case TableRole::lines: links.lines_read = closing && plan.bon_id >= 0 && plan.pos_zeile >= 0; break;
        case TableRole::pa: links.agencies_read = closing && plan.agency >= 0; break;
        case TableRole::slaves: links.terminals_read = closing && plan.terminal >= 0; break;
        case TableRole::other: break;
    }
}

// Every role but other sets the pointer, and other returns early, so it is never null when it is
// read below.
void unmark_incomplete_target(const TablePlan& plan, LinkIndex& links) {
    bool* read = nullptr;
    switch (plan.role) {
        case TableRole::cashpointclosing: read = &links.closings_read; break;
        case TableRole::vat: read = &links.vat_read; break;
        case TableRole::tse: read = &links.tse_read; break;
        case TableRole::transactions: read = &links.receipts_read; break;
        case TableRole::lines: read = &links.lines_read; break;
        case TableRole::pa: read = &links.agencies_read; break;
        case TableRole::slaves: read = &links.terminals_read; break;
        case TableRole::other: return;
    }
    // A table that was not marked stays out of the incomplete list, so its reason remains the one
    // for a missing table or key column. This also keeps a second call from listing the name
    // twice.
    if (!*read) return;
    *read = false;
    links.incomplete.push_back(std::filesystem::path(plan.file).filename().string());
}

// Adds one entry per link that the table has the columns for and whose target is not marked read.
// A target table is not asked to link to itself, hence the role tests. The entries are raw
// material for report_unchecked_links_once, which merges them.
void report_unchecked_links(const TablePlan& plan, const LinkIndex& links, FindingSink& sink) {
    const auto unchecked = [&](bool applies, bool read, std::string_view target) {
        if (!applies || read) return;
        const bool incomplete =
            std::find(links.incomplete.begin(), links.incomplete.end(), target) != links.incomplete.end();
        sink.result.unchecked_links.push_back(
            {std::string(target),
             incomplete ? "hat Zeilen, die wegen ihres Aufbaus nicht gelesen wurden"
                        : "fehlt, ist nicht lesbar oder ohne ihre Schlüsselspalten",
             plan.file});
    };
    const bool closing = has_closing_key(plan);
    unchecked(closing && plan.role != TableRole::cashpointclosing, links.closings_read, "cashpointclosing.csv");
    unchecked(closing && plan.bon_id >= 0 && plan.role != TableRole::transactions, links.receipts_read,
              "transactions.csv");
    // A line is looked up by its receipt's number, so this link needs BON_ID as well as POS_ZEILE.
    unchecked(closing && plan.bon_id >= 0 && plan.pos_zeile >= 0 && plan.role != TableRole::lines, links.lines_read,
              "lines.csv");
    unchecked(closing && !plan.vat_keys.empty(), links.vat_read, "vat.csv");
    // The only link tested without the closing key: TSE ids are stored by themselves, not per
    // closing.
    unchecked(plan.tse_id >= 0 && plan.role != TableRole::tse, links.tse_read, "tse.csv");
    unchecked(closing && plan.agency >= 0 && plan.role != TableRole::pa, links.agencies_read, "pa.csv");
    unchecked(closing && plan.terminal >= 0 && plan.role != TableRole::slaves, links.terminals_read, "slaves.csv");
}

// Merges the notes by target and reason. If lines.csv and datapayment.csv both miss the same
// target for the same reason, one finding names "lines.csv, datapayment.csv"; two reasons for one
// target stay two findings.
void report_unchecked_links_once(FindingSink& sink) {
    struct Target {
        const UncheckedLink* first;
        std::string tables;
    };
    std::vector<Target> targets;  // a few: one per target table
    for (const UncheckedLink& link : sink.result.unchecked_links) {
        const auto known = std::find_if(targets.begin(), targets.end(), [&](const Target& t) {
            return t.first->target == link.target && t.first->reason == link.reason;
        });
        if (known == targets.end()) targets.push_back({&link, link.table});
        else known->tables += ", " + link.table;
    }
    // The findings are completed before the list is cleared, since each target points to an entry
    // of that list and would dangle afterwards.
    std::vector<Finding> findings;
    for (const Target& target : targets)
        findings.push_back({.rule = Rule::link_unchecked,
                            .file = target.first->target,
                            .detail = fmt::format("{}; nicht geprüft: die Verknüpfungen aus {}", target.first->reason,
                                                  target.tables)});
    sink.result.unchecked_links.clear();
    for (Finding& finding : findings) add_finding(sink, std::move(finding));
}

// Parts must be added in the order of their rows, because a receipt's number is its place in that
// order. A part that met an unknown closing or receipt is refused at once, and the caller has to
// check its rows again against the grown index.
bool add_part_keys(const TablePlan& plan, const PartKeys& keys, LinkIndex& links) {
    if (!keys.apart) return false;
    switch (plan.role) {
        case TableRole::transactions:
            // The receipts go first: if they are refused, gross amounts and kinds are still
            // untouched and the three stay in step, entry n of each describing receipt n.
            if (!links.receipts.append(keys.receipts)) return false;
            links.receipt_gross.insert(links.receipt_gross.end(), keys.receipt_gross.begin(), keys.receipt_gross.end());
            links.receipt_kind.insert(links.receipt_kind.end(), keys.receipt_kind.begin(), keys.receipt_kind.end());
            return true;
        case TableRole::lines: return links.lines.take(keys.lines);
        default: return true;
    }
}

// The qualified name is needed to reach the namespace's function; a plain report would find this
// member and hide the other.
void LinkChecker::report(Rule rule, std::size_t line, int column, std::string_view value, std::string detail) {
    validation::report(sink_, plan_, rule, line, column, value, std::move(detail));
}

// The order matters: closing_of gives the number that all scoped keys below use, and a row of a
// target table adds its own key before its links are checked. Rows of cashpointclosing.csv only
// define closings, so they leave after add_closing and known_closing() stays empty for them.
void LinkChecker::check(std::span<const std::string_view> fields, std::size_t line) {
    if (plan_.role == TableRole::cashpointclosing) {
        add_closing(fields, line);
        return;
    }
    const std::uint32_t closing = closing_of(fields, line);
    if (coverage_ && closing_known_) {
        // The first row sizes the bits for all closings at once. With 3 known closings, a first
        // row of closing 1 grows the vector from 0 to 3 and sets the middle bit.
        if (coverage_->closings.size() <= closing) coverage_->closings.resize(links_.closings.size());
        if (closing < coverage_->closings.size()) coverage_->closings[closing] = true;
    }
    known_closing_ = closing_known_ ? std::optional<std::uint32_t>(closing) : std::nullopt;
    add_target_key(closing, fields, line);
    // A row of transactions.csv defines its receipt, so looking the receipt up as a link would
    // make no sense there.
    if (plan_.role != TableRole::transactions && plan_.bon_id >= 0) check_receipt_links(closing, fields, line);
    // Cleared for each row, so that known_vat_key() cannot give the number of an earlier row when
    // this one names no known key. Only the first key column sets it; further columns are checked
    // but not kept.
    known_vat_key_.reset();
    for (const int p : plan_.vat_keys) {
        if (fields[p].empty()) continue;
        if (!links_.vat_read) continue;
        if (!is_known_vat_key(closing, fields[p])) report(Rule::vat_key_unknown, line, p, fields[p]);
        else if (p == plan_.vat_keys.front()) known_vat_key_ = cached_vat_number_;
    }
    check_master_data_links(closing, fields, line);
    if (plan_.role != TableRole::tse && plan_.tse_id >= 0 && !fields[plan_.tse_id].empty() && links_.tse_read &&
        !is_known_tse(fields[plan_.tse_id]))
        report(Rule::tse_unknown, line, plan_.tse_id, fields[plan_.tse_id]);
}

// Closing n owns entry n of closing_z_nr, closing_payments and closing_cash, so all three grow
// only when the key is new. A repeated key is reported and the first row's figures stay.
void LinkChecker::add_closing(std::span<const std::string_view> fields, std::size_t line) {
    key_.clear();
    // Each part is closed by a separator, so "1","23" and "12","3" remain different keys.
    // closing_of must build its key in exactly this form or it finds nothing.
    for (const int p : plan_.closing) key_.append(fields[p]).push_back('\x1F');
    if (links_.closings.insert(key_).second) {
        links_.closing_z_nr.emplace_back(fields[plan_.closing[2]]);
        // A column the table lacks and a value that gives no amount both become NO_AMOUNT, which
        // keeps the vectors in step.
        const auto amount = [&](int p) {
            return p >= 0 ? cents_of(fields[p], plan_.notation).value_or(NO_AMOUNT) : NO_AMOUNT;
        };
        links_.closing_payments.push_back(amount(plan_.payments));
        links_.closing_cash.push_back(amount(plan_.cash));
    } else
        report(Rule::key_duplicate, line, plan_.closing[0], joined(fields, plan_.closing),
               "Z_KASSE_ID, Z_ERSTELLUNG, Z_NR");
}

// The keys of vat.csv, tse.csv and transactions.csv, which other tables name.
void LinkChecker::add_target_key(std::uint32_t closing, std::span<const std::string_view> fields,
                                 std::size_t line) {
    switch (plan_.role) {
        case TableRole::vat:
            if (const int p = plan_.own_vat_key; p >= 0) {
                key_.clear();
                append_number(key_, closing);
                // The name and the closing are pushed only for a new key, so the key's number
                // indexes both vectors. A repeated VAT key of one closing changes nothing and
                // keeps the first name.
                if (links_.vat_keys.insert(key_.append(fields[p])).second) {
                    // The key as the report shows it, with the register's own name.
                    std::string shown(fields[p]);
                    // Key "1" with the name "Regelsatz" is shown as "1 (Regelsatz)"; without a
                    // name the key stands alone.
                    if (plan_.vat_name >= 0 && !fields[plan_.vat_name].empty())
                        shown.append(" (").append(fields[plan_.vat_name]).append(")");
                    links_.vat_names.push_back(std::move(shown));
                    links_.vat_closings.push_back(closing);
                }
            }
            break;
        // A table without its key column adds no keys (and others' links to
        // it are reported unchecked).
        case TableRole::tse:
            // Stored without the closing, as is_known_tse looks it up: an id listed under one
            // closing counts as known for rows of any other.
            if (plan_.tse_id >= 0) links_.tse_ids.insert(fields[plan_.tse_id]);
            break;
        case TableRole::transactions:
            // When the table is read in parts, key, amount and kind all go to the part and leave
            // the shared index alone; add_part_keys moves them over later. In both places one
            // amount and one kind follow each new receipt. A repeated receipt is reported and adds
            // neither.
            if (plan_.bon_id >= 0 &&
                (part_ ? part_->receipts : links_.receipts).insert(closing, fields[plan_.bon_id]).second) {
                const auto gross = plan_.receipt_gross >= 0 ? cents_of(fields[plan_.receipt_gross], plan_.notation)
                                                            : std::nullopt;
                (part_ ? part_->receipt_gross : links_.receipt_gross).push_back(gross.value_or(NO_AMOUNT));
                // Only "Beleg" becomes a sale, the one kind for which check_receipt_rows later
                // demands rows. A missing column is treated like an empty type.
                const std::string_view type = plan_.receipt_type >= 0 ? fields[plan_.receipt_type] : std::string_view();
                (part_ ? part_->receipt_kind : links_.receipt_kind)
                    .push_back(type == "Beleg"              ? LinkIndex::ReceiptKind::sale
                               : is_receipt_type(type) ? LinkIndex::ReceiptKind::other
                                                       : LinkIndex::ReceiptKind::unknown);
            } else if (plan_.bon_id >= 0)
                report(Rule::key_duplicate, line, plan_.bon_id, fields[plan_.bon_id],
                       "Z_KASSE_ID, Z_ERSTELLUNG, Z_NR, BON_ID");
            break;
        case TableRole::pa:
            if (plan_.agency >= 0) links_.agencies.insert(closing_scoped(closing, fields[plan_.agency]));
            break;
        case TableRole::slaves:
            if (plan_.terminal >= 0) links_.terminals.insert(closing_scoped(closing, fields[plan_.terminal]));
            break;
        default: break;
    }
}

// The view returned points into key_, which the next key built overwrites. Use it at once, as the
// callers do, and do not hold two of them.
std::string_view LinkChecker::closing_scoped(std::uint32_t closing, std::string_view value) {
    key_.clear();
    append_number(key_, closing);
    return key_.append(value);
}

// An agency in pa.csv and a terminal in slaves.csv of the same closing. An
// empty terminal, or the closing's own Z_KASSE_ID, is the register itself.
void LinkChecker::check_master_data_links(std::uint32_t closing, std::span<const std::string_view> fields,
                                          std::size_t line) {
    // A closing cashpointclosing.csv lacks has no master data to look in:
    // the missing closing is the finding.
    if (!closing_known_ && links_.closings_read) return;
    // If cashpointclosing.csv was not read, the lookup still works: number_of_unknown_closing
    // gives a closing the same number here as when pa.csv or slaves.csv was read, so the scoped
    // keys match.
    if (plan_.role != TableRole::pa && plan_.agency >= 0 && links_.agencies_read) {
        const std::string_view agency = fields[plan_.agency];
        if (!agency.empty() && !links_.agencies.find(closing_scoped(closing, agency)))
            report(Rule::agency_unknown, line, plan_.agency, agency);
    }
    if (plan_.role != TableRole::slaves && plan_.terminal >= 0 && links_.terminals_read) {
        const std::string_view terminal = fields[plan_.terminal];
        if (!terminal.empty() && terminal != fields[plan_.closing[0]] &&
            !links_.terminals.find(closing_scoped(closing, terminal)))
            report(Rule::terminal_unknown, line, plan_.terminal, terminal);
    }
}

// The flag is tested first because the kept parts start out empty: a first row with three empty
// parts would otherwise match and take closing number 0 without a lookup. The kept array has room
// for three parts, one per closing column.
bool LinkChecker::is_cached_closing(std::span<const std::string_view> fields) const {
    if (!closing_cached_) return false;
    for (std::size_t k = 0; k < plan_.closing.size(); ++k)
        if (!same_text(fields[plan_.closing[k]], cached_closing_[k])) return false;
    return true;
}

// The number of the row's closing: a known one, or one numbered after them,
// reported when cashpointclosing.csv was read and lacks it.
std::uint32_t LinkChecker::closing_of(std::span<const std::string_view> fields, std::size_t line) {
    // True on the first row of a run with the same closing. Folded tables are noted only then,
    // while other tables report the unknown closing on each of its rows, also when the answer
    // comes from the cache.
    bool fresh = false;
    if (!is_cached_closing(fields)) {
        fresh = true;
        key_.clear();
        for (std::size_t k = 0; k < plan_.closing.size(); ++k) {
            const std::string_view part = fields[plan_.closing[k]];
            key_.append(part).push_back('\x1F');
            cached_closing_[k].assign(part);
        }
        closing_cached_ = true;
        if (const auto known = links_.closings.find(key_)) {
            closing_id_ = *known;
            closing_known_ = true;
        } else {
            // Numbers of unknown closings start behind the known ones: with 5 known closings the
            // first unknown gets 5, the next 6. They therefore never fall on a known closing's
            // entry, and a number at or above the count marks the closing as unknown.
            closing_id_ = links_.closings.size() + number_of_unknown_closing(key_);
            closing_known_ = false;
        }
    }
    // An empty key part is reported as such, not once more as a link.
    const bool complete =
        std::none_of(plan_.closing.begin(), plan_.closing.end(), [&](int p) { return fields[p].empty(); });
    if (!closing_known_ && complete && links_.closings_read && plan_.role != TableRole::cashpointclosing) {
        if (!folds_unknown_closings_) report(Rule::closing_unknown, line, plan_.closing[0], joined(fields, plan_.closing));
        else if (fresh) note_unknown_closing(fields, line);
    }
    return closing_id_;
}

// The tables the conversion still writes for a closing without payment
// types, when it writes neither the closing's own row nor its receipts.
bool LinkChecker::written_without_master_data(std::string_view file) {
    const std::string name = lower_file_name(file);
    return name == "vat.csv" || name == "businesscases.csv" || name == "cash_per_currency.csv";
}

// Reached only when folds_unknown_closings_ is set, which requires a coverage, so the pointer
// needs no test here.
void LinkChecker::note_unknown_closing(std::span<const std::string_view> fields, std::size_t line) {
    std::string key = joined(fields, plan_.closing);
    // The closing may come back after rows of others; the set keeps it to one entry, with the line
    // where it was first named.
    if (!coverage_->unknown_closings_seen.insert(key).second) return;
    coverage_->unknown_closings.push_back({std::move(key), std::string(fields[plan_.closing[2]]), line});
}

// Looks the receipt up only when closing or BON_ID differ from the last call, but reports an
// unknown receipt on each row that names it. An empty BON_ID is not reported here as a link.
std::uint32_t LinkChecker::receipt_of(std::uint32_t closing, std::string_view bon_id, std::size_t line,
                                      bool& known) {
    if (!receipt_cached_ || closing != cached_receipt_closing_ || !same_text(bon_id, cached_bon_id_)) {
        receipt_cached_ = true;
        cached_receipt_closing_ = closing;
        cached_bon_id_.assign(bon_id);
        // Tables list the receipts in the order of transactions.csv.
        const std::optional<std::uint32_t> next =
            receipt_known_ ? std::optional<std::uint32_t>(receipt_id_ + 1) : std::nullopt;
        // After receipt 41 was found, 42 is passed as the likely next number; after an unknown
        // receipt there is nothing to go by and no number is passed.
        if (const auto found = links_.receipts.find(closing, bon_id, next)) {
            receipt_id_ = *found;
            receipt_known_ = true;
        } else {
            receipt_id_ = number_of_unknown_receipt(closing, bon_id);
            receipt_known_ = false;
        }
    }
    known = receipt_known_;
    if (!known && !bon_id.empty() && links_.receipts_read) report(Rule::receipt_unknown, line, plan_.bon_id, bon_id);
    return receipt_id_;
}

// A closing that the tables read before do not hold keeps one number for
// every table. A table checked beside others numbers the ones new to the
// index after all of the index's: none of them has receipts there, as none
// has when the tables come one after the other.
std::uint32_t LinkChecker::number_of_unknown_closing(std::string_view key) {
    // A new closing's number depends on the parts before this one, so the part gives up being
    // added as it is. Its numbers then only have to tell closings apart within the part.
    if (part_) {
        part_->apart = false;
        return own_unknown_closings_.insert(key).first;
    }
    if (!index_shared_) return links_.unknown_closings.insert(key).first;
    if (const auto known = links_.unknown_closings.find(key)) return *known;
    // The index may not be changed while others read it. With 5 known and 2 unknown closings in
    // the index, the first new one gets 2 here and 7 in closing_of.
    return links_.unknown_closings.size() + own_unknown_closings_.insert(key).first;
}

// The number of a receipt that transactions.csv lacks only tells rows of one
// receipt apart; no line is looked up for it.
std::uint32_t LinkChecker::number_of_unknown_receipt(std::uint32_t closing, std::string_view bon_id) {
    // The same as for closings: the receipt may stand in an earlier part, so this one has to be
    // checked again.
    if (part_) {
        part_->apart = false;
        return own_unknown_receipts_.insert(closing, bon_id).first;
    }
    if (!index_shared_) return links_.unknown_receipts.insert(closing, bon_id).first;
    if (const auto known = links_.unknown_receipts.find(closing, bon_id, std::nullopt)) return *known;
    return own_unknown_receipts_.insert(closing, bon_id).first;
}

// Settles the receipt even when the table has no POS_ZEILE, since known_receipt() gives it to the
// caller afterwards. In lines.csv the position is a key to add, in other tables a link to look up.
void LinkChecker::check_receipt_links(std::uint32_t closing, std::span<const std::string_view> fields,
                                      std::size_t line) {
    bool known = false;
    const std::uint32_t receipt = receipt_of(closing, fields[plan_.bon_id], line, known);
    if (plan_.pos_zeile < 0) return;
    const std::string_view position = fields[plan_.pos_zeile];
    if (plan_.role == TableRole::lines) {
        // Repeated positions are found under unknown receipts too, because those have numbers of
        // their own.
        if (!position.empty() && !(part_ ? part_->lines : links_.lines).insert(receipt, position))
            report(Rule::key_duplicate, line, plan_.pos_zeile, position,
                   "Z_KASSE_ID, Z_ERSTELLUNG, Z_NR, BON_ID, POS_ZEILE");
        return;
    }
    // An empty POS_ZEILE belongs to the whole receipt; a row of an unknown
    // receipt was reported as such.
    if (position.empty() || !known || !links_.lines_read) return;
    if (!links_.lines.contains(receipt, position)) report(Rule::line_unknown, line, plan_.pos_zeile, position);
}

// vat.csv and tse.csv, which fill these sets, do not look them up: a kept
// answer stays true.
bool LinkChecker::is_known_vat_key(std::uint32_t closing, std::string_view vat_key) {
    // A kept "no" is as good as a kept "yes", so a run of rows with the same unknown key costs one
    // lookup.
    if (vat_cached_ && closing == cached_vat_closing_ && same_text(vat_key, cached_vat_key_)) return cached_vat_known_;
    key_.clear();
    append_number(key_, closing);
    const auto number = links_.vat_keys.find(key_.append(vat_key));
    cached_vat_known_ = number.has_value();
    // The 0 is a filler that equals a real number; it means something only when cached_vat_known_
    // is true, and check reads it only then.
    cached_vat_number_ = number.value_or(0);
    cached_vat_closing_ = closing;
    cached_vat_key_.assign(vat_key);
    vat_cached_ = true;
    return cached_vat_known_;
}

// Compares the id alone, without the closing, in line with how add_target_key stores it. Both
// answers are kept, found or not.
bool LinkChecker::is_known_tse(std::string_view tse_id) {
    if (tse_cached_ && same_text(tse_id, cached_tse_id_)) return cached_tse_known_;
    cached_tse_known_ = links_.tse_ids.find(tse_id).has_value();
    cached_tse_id_.assign(tse_id);
    tse_cached_ = true;
    return cached_tse_known_;
}

}  // namespace kfk::validation
