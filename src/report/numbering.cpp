/*
 * Finds gaps, repeats and restarts in the numbers of closings and receipts, separately for each
 * register and with the closings in the order of their creation. per_register() makes one list of
 * closings per register and passes it to one of two checks. The closing check compares a number
 * with the one before it, while the receipt check collects a series up to its restart and sorts
 * it, so that mere disorder inside a closing is not taken for a gap. Numbers are handed over by
 * pointer and have to outlive the checks.
 */
#include "report/numbering.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kfk::report {

namespace {

// One number of a series: where it stands in the rows and in which closing.
struct Entry {
    std::int64_t number = 0;
    // Counted through all closings of the register, not afresh in each, so it still identifies the
    // entry after sorting.
    std::size_t row = 0;
    // Index into the list of closings given to the check.
    std::size_t closing = 0;
};

// A number inside a closing that is lower than the one before it: `row` is where the lower number
// stands, `from` the number it fell from.
struct Fall {
    std::size_t row = 0;
    std::int64_t from = 0;
};

// While `count` is 0, `lowest` and `highest` hold no real number, so the first one sets both. The
// count may therefore go up only after the two comparisons.
void note_range(SequenceCheck& check, std::int64_t n) {
    if (check.count == 0 || n < check.lowest) check.lowest = n;
    if (check.count == 0 || n > check.highest) check.highest = n;
    ++check.count;
}

// Gaps and repeats of one series whose entries are given in row order.
void close_series(SequenceCheck& check, std::vector<Entry>& entries, const std::vector<Fall>& falls,
                  const std::vector<NumberedClosing>& closings) {
    if (entries.empty()) return;
    // The binary search relies on `falls` being in row order, which holds because they are
    // appended as the rows go by.
    const auto fall_at = [&](std::size_t row) -> std::optional<std::int64_t> {
        const auto it = std::lower_bound(falls.begin(), falls.end(), row,
                                         [](const Fall& f, std::size_t r) { return f.row < r; });
        if (it != falls.end() && it->row == row) return it->from;
        return std::nullopt;
    };
    // Equal numbers stay in row order, so a repeat lists its closings in the order in which they
    // used the number.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.number != b.number ? a.number < b.number : a.row < b.row; });
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].number == entries[i].number) ++j;
        // A fall is reported even for a number that occurs once. With 7, 8, 3 in one closing, 3
        // gets an entry with one occurrence and a fall from 8, and 4 to 6 become a gap as well.
        std::optional<std::int64_t> fall;
        for (std::size_t k = i; k < j && !fall; ++k) fall = fall_at(entries[k].row);
        if (j - i > 1 || fall) {
            RepeatedNumber repeat{entries[i].number, j - i, {}, fall};
            for (std::size_t k = i; k < j; ++k) repeat.z_nrs.push_back(closings[entries[k].closing].z_nr);
            check.repeats.push_back(std::move(repeat));
        }
        // One is taken from the larger number instead of added to the smaller, which cannot
        // overflow. For 5 and 9 the gap runs from 6 to 8 and is named after the closing that holds
        // 9.
        if (j < entries.size() && entries[j].number - 1 > entries[i].number) {
            const NumberedClosing& after = closings[entries[j].closing];
            check.gaps.push_back({entries[i].number + 1, entries[j].number - 1, after.z_nr, after.date, {}});
            check.missing += check.gaps.back().size();
        }
        i = j;
    }
    entries.clear();
}

// Accepts the text only if all of it is a number in the 64-bit range; an empty text or "12a" gives
// nullopt.
std::optional<std::int64_t> whole(const std::string& text) {
    std::int64_t n = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return n;
}

// `numbers_of` returns the receipt numbers of a closing, or null to have its Z_NR used as its one
// number. `registers`, `closings` and `not_whole` share one index, and registers keep the order in
// which they first appear in `ordered`.
template <class Numbers>
std::vector<SequenceCheck> per_register(const std::vector<const ClosingFacts*>& ordered, std::string_view title,
                                        Numbers numbers_of, bool closing_numbers) {
    std::vector<std::string> registers;
    std::vector<std::vector<NumberedClosing>> closings;
    std::vector<std::size_t> not_whole;
    std::vector<std::vector<std::int64_t>> own;  // the closing numbers, kept alive for the pointers
    // The closings hold pointers to elements of `own`. At most one element is added per closing,
    // so this reserve rules out a reallocation that would leave those pointers dangling.
    own.reserve(ordered.size());
    for (const ClosingFacts* c : ordered) {
        auto it = std::find(registers.begin(), registers.end(), c->register_id);
        // For a new register this is the size before push_back(), which is the index it is about
        // to get. The iterator is no longer valid after that.
        const std::size_t i = static_cast<std::size_t>(it - registers.begin());
        if (it == registers.end()) {
            registers.push_back(c->register_id);
            closings.emplace_back();
            not_whole.push_back(0);
        }
        const ReceiptNumbers* numbers = numbers_of(*c);
        if (numbers) {
            closings[i].push_back({c->z_nr, c->business_date, &numbers->whole});
            not_whole[i] += numbers->not_whole;
            continue;
        }
        own.emplace_back();
        // A Z_NR that is not a whole number leaves the list empty; it is counted here, and the
        // closing check passes over it.
        if (const std::optional<std::int64_t> z = whole(c->z_nr)) own.back().push_back(*z);
        else ++not_whole[i];
        closings[i].push_back({c->z_nr, c->business_date, &own.back()});
    }
    std::vector<SequenceCheck> checks;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        std::string name = std::string(title) + " der Kasse " + registers[i];
        SequenceCheck check = closing_numbers ? check_closing_series(std::move(name), registers[i], closings[i])
                                              : check_receipt_series(std::move(name), registers[i], closings[i]);
        check.not_whole = not_whole[i];
        checks.push_back(std::move(check));
    }
    return checks;
}

}  // namespace

std::vector<const ClosingFacts*> in_creation_order(const std::vector<ClosingFacts>& closings) {
    std::vector<const ClosingFacts*> ordered;
    ordered.reserve(closings.size());
    for (const ClosingFacts& c : closings) ordered.push_back(&c);
    // Closings without a creation time go behind all that have one. The stable sort leaves these,
    // and closings of the same time, in the order they were given.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ClosingFacts* a, const ClosingFacts* b) {
        if (!a->creation_utc_ns || !b->creation_utc_ns) return a->creation_utc_ns && !b->creation_utc_ns;
        return *a->creation_utc_ns < *b->creation_utc_ns;
    });
    return ordered;
}

// A lower number at the start of a closing begins a new series, while one further in is noted as a
// fall within the same series. After closings with 1, 2, 3 and then 1, 2, the second 1 is a
// restart from 3, and neither 1 nor 2 counts as repeated. Count, lowest and highest span all
// series.
SequenceCheck check_receipt_series(std::string name, std::string register_id,
                                   const std::vector<NumberedClosing>& closings) {
    SequenceCheck check;
    check.name = std::move(name);
    check.register_id = std::move(register_id);
    std::vector<Entry> entries;
    std::vector<Fall> falls;
    std::optional<std::int64_t> previous;
    std::size_t row = 0;
    for (std::size_t ci = 0; ci < closings.size(); ++ci) {
        bool first_of_closing = true;
        for (const std::int64_t n : *closings[ci].numbers) {
            if (previous && n < *previous) {
                if (first_of_closing) {
                    // The old series has to be evaluated before the new number is added, or that
                    // number would be compared with the series it does not belong to.
                    close_series(check, entries, falls, closings);
                    falls.clear();
                    check.restarts.push_back({n, *previous, closings[ci].z_nr, closings[ci].date});
                } else {
                    falls.push_back({row, *previous});
                }
            }
            entries.push_back({n, row++, ci});
            note_range(check, n);
            previous = n;
            first_of_closing = false;
        }
    }
    // No restart follows the last series, so it is closed here; without numbers this does nothing.
    close_series(check, entries, falls, closings);
    return check;
}

SequenceCheck check_closing_series(std::string name, std::string register_id,
                                   const std::vector<NumberedClosing>& closings) {
    SequenceCheck check;
    check.name = std::move(name);
    check.register_id = std::move(register_id);
    const NumberedClosing* previous = nullptr;
    std::int64_t last = 0;
    bool repeating = false;  // the previous closing repeated the number before it
    for (const NumberedClosing& c : closings) {
        // `previous` and `last` stay with the closing before, so 4, an unreadable number and 6
        // still show 5 as a gap.
        if (c.numbers->empty()) continue;
        const std::int64_t n = c.numbers->front();
        note_range(check, n);
        const bool repeat = previous && n == last;
        if (repeat && repeating) {
            // 5, 5, 5: one number given three times.
            ++check.repeats.back().times;
            check.repeats.back().z_nrs.push_back(c.z_nr);
        } else if (repeat) {
            // Starts at two and names both closings, since the first occurrence was not recorded
            // when it went by.
            check.repeats.push_back({n, 2, {previous->z_nr, c.z_nr}, {}});
        } else if (previous && n < last) {
            check.restarts.push_back({n, last, c.z_nr, c.date});
        } else if (previous && n > last && n - 1 > last) {
            check.gaps.push_back({last + 1, n - 1, c.z_nr, c.date, previous->date});
            check.missing += check.gaps.back().size();
        }
        repeating = repeat;
        previous = &c;
        last = n;
    }
    return check;
}

Numbering check_numbering(const std::vector<ClosingFacts>& closings) {
    const std::vector<const ClosingFacts*> ordered = in_creation_order(closings);
    Numbering numbering;
    // Null for each closing makes per_register() take the Z_NR instead of a list of receipt
    // numbers.
    const auto none = [](const ClosingFacts&) -> const ReceiptNumbers* { return nullptr; };
    numbering.closing_numbers = per_register(ordered, "Abschlussnummern (Z_NR)", none, true);
    numbering.receipt_numbers = per_register(
        ordered, "Belegnummern (BON_NR)", [](const ClosingFacts& c) { return &c.bon_numbers; }, false);
    numbering.receipt_ids = per_register(
        ordered, "Beleg-IDs (BON_ID)", [](const ClosingFacts& c) { return &c.bon_ids; }, false);
    return numbering;
}

}  // namespace kfk::report
