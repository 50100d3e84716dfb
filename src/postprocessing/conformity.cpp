/*
 * Finds gaps and repeats in the running numbers of closings, transactions and receipt lines. The
 * entry functions at the end bring their rows into one common shape and hand them to a shared gap
 * test, which splits them into segments wherever the closing number falls, sorts them into groups
 * and lists what each group lacks. Two of the entry functions also collect numbers that occur more
 * than once in a segment. Results are keyed by a readable group text and keep the order in which
 * the keys were first added. Segments come from comparing neighbouring rows, so callers must pass
 * rows in their recorded order.
 */
#include "postprocessing/conformity.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include "postprocessing/fiscal_audit.hpp"

namespace kfk {

namespace {

// Must stay at least twice ARRAY_EDGE_ITEMS, or the head and tail that array_words() cuts out
// would overlap.
constexpr std::size_t ARRAY_SUMMARY_THRESHOLD = 1000;
constexpr std::size_t ARRAY_EDGE_ITEMS = 3;
// Lines of a number array stay within 75 characters; the closing bracket
// takes the last one.
constexpr std::size_t ARRAY_ELEMENT_WIDTH = 74;

std::string decimal(std::int64_t n) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room. to_chars writes no terminator, which is why the string is built from the pointer
    // pair.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, result.ptr);
}

std::string segment_key(std::int64_t segment) { return std::string(SEGNRCONSTANT) + decimal(segment); }

std::string segment_and_closing_key(std::int64_t segment, std::int32_t z_nr) {
    return segment_key(segment) + std::string(ZNRCONSTANT) + decimal(z_nr);
}

// The order of the groups of a gap test, as a tuple per row.
auto group_key(const NumberedRow& row, std::int64_t segment, TestedColumn column) {
    const auto time = row.z_erstellung.time_since_epoch().count();
    // Unused places hold zero because every branch has to return the same tuple type. The first
    // two columns sort by segment first, the other two by creation time, and pos_zeile leaves the
    // segment out altogether.
    switch (column) {
        case TestedColumn::z_nr: return std::make_tuple(segment, std::int64_t{0}, std::int64_t{0});
        case TestedColumn::bon_id: return std::make_tuple(segment, std::int64_t{row.z_nr}, std::int64_t{0});
        case TestedColumn::bon_nr: return std::make_tuple(std::int64_t{time}, std::int64_t{row.z_nr}, segment);
        case TestedColumn::pos_zeile: return std::make_tuple(std::int64_t{time}, std::int64_t{row.z_nr}, row.bon_id);
    }
    return std::make_tuple(segment, std::int64_t{0}, std::int64_t{0});
}

// Row indices sorted by the group key; rows of one group stay in row order.
std::vector<std::size_t> rows_in_group_order(const std::vector<NumberedRow>& rows,
                                             const std::vector<std::int64_t>& segments, TestedColumn column) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The index breaks ties, so the unstable sort still gives one definite result with row order
    // kept inside a group.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto ka = group_key(rows[a], segments[a], column);
        const auto kb = group_key(rows[b], segments[b], column);
        return ka != kb ? ka < kb : a < b;
    });
    return order;
}

std::string group_text(const NumberedRow& row, std::int64_t segment, TestedColumn column,
                       const std::vector<std::int64_t>& numbers) {
    switch (column) {
        // Here the key itself contains the closing numbers, so it changes with the data and is
        // shortened for long arrays.
        case TestedColumn::z_nr: return segment_key(segment) + std::string(ZNRCONSTANT) + format_number_array(numbers);
        case TestedColumn::pos_zeile:
            return render_utc_instant(row.z_erstellung) + std::string(ZNRCONSTANT) + decimal(row.z_nr) +
                   "; BON_ID: " + decimal(row.bon_id);
        case TestedColumn::bon_id:
        case TestedColumn::bon_nr: break;
    }
    return segment_and_closing_key(segment, row.z_nr);
}

std::string_view column_name(TestedColumn column) {
    switch (column) {
        case TestedColumn::z_nr: return "Z_NR";
        case TestedColumn::bon_id: return "BON_ID";
        case TestedColumn::bon_nr: return "BON_NR";
        case TestedColumn::pos_zeile: return "POS_ZEILE";
    }
    return "?";
}

std::vector<NumberedRow> numbered(const std::vector<ClosingRow>& closings) {
    std::vector<NumberedRow> rows;
    rows.reserve(closings.size());
    // The closing number fills two roles, as the closing the row belongs to and as the number
    // under test; there is no receipt id, so that field is zero.
    for (const ClosingRow& c : closings) rows.push_back({c.z_erstellung, c.z_nr, 0, c.z_nr});
    return rows;
}

// The word sequence of a number array: right-aligned numbers, with "..."
// standing for the middle of a long array.
std::vector<std::string> array_words(const std::vector<std::int64_t>& numbers) {
    std::vector<std::int64_t> shown = numbers;
    const bool summary = numbers.size() > ARRAY_SUMMARY_THRESHOLD;
    if (summary) {
        shown.assign(numbers.begin(), numbers.begin() + ARRAY_EDGE_ITEMS);
        shown.insert(shown.end(), numbers.end() - ARRAY_EDGE_ITEMS, numbers.end());
    }
    std::size_t width = 0;
    // The width is taken from the shown numbers only, minus signs included: 5 and 12 become " 5"
    // and "12". Hidden middle numbers have no influence on it.
    for (std::int64_t n : shown) width = std::max(width, decimal(n).size());
    std::vector<std::string> words;
    for (std::int64_t n : shown) {
        const std::string digits = decimal(n);
        words.push_back(std::string(width - digits.size(), ' ') + digits);
    }
    if (summary) words.insert(words.begin() + ARRAY_EDGE_ITEMS, "...");
    return words;
}

}  // namespace

// A new key goes to the end. A key already present keeps its place, and its numbers are replaced,
// not merged.
void assign_entry(KeyedNumbers& map, std::string key, std::vector<std::int64_t> numbers) {
    const auto found = map.positions.find(key);
    if (found != map.positions.end()) {
        map.entries[found->second].second = std::move(numbers);
        return;
    }
    // The position is the size before the append, so this must run before emplace_back, which also
    // moves the key away.
    map.positions.emplace(key, map.entries.size());
    map.entries.emplace_back(std::move(key), std::move(numbers));
}

// Returns the absent numbers in ascending order, working on its own copy; repeats in the input do
// not matter. The range ends at the highest number present, so nothing missing after that can be
// noticed. For 3, 5, 7 the result is 4, 6, and with one_based it is 1, 2, 4, 6.
std::vector<std::int64_t> list_missing_numbers(std::vector<std::int64_t> numbers, bool one_based) {
    std::vector<std::int64_t> missing;
    if (numbers.empty()) return missing;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const std::int64_t last = numbers.back();
    const std::int64_t first = one_based ? 1 : numbers.front();
    // Possible only with one_based, when no number reaches 1.
    if (last < first) return missing;
    // Skips numbers below the range, such as 0 with one_based, so that they neither count as
    // present nor stall the comparison in the loop.
    auto present = std::lower_bound(numbers.begin(), numbers.end(), first);
    // `last` is among the numbers, so at least one lies in the range; the
    // unsigned span cannot overflow.
    const auto span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    // For 3, 5, 7 the span is 4 and three numbers are present, giving 4 - (3 - 1) = 2. Knowing the
    // count beforehand lets a huge gap be refused before the list takes up memory.
    const auto missing_count = span - (static_cast<std::uint64_t>(numbers.end() - present) - 1);
    if (missing_count > MAX_LISTED_MISSING_NUMBERS)
        throw FiscalAuditError(fmt::format("fiscal audit stopped: {} numbers missing from {} to {}, too many to list",
                                           missing_count, first, last));
    for (std::int64_t candidate = first;; ++candidate) {
        if (present != numbers.end() && *present == candidate)
            ++present;
        else
            missing.push_back(candidate);
        // Leaving here instead of testing in the loop head keeps the candidate from being
        // incremented past the largest 64-bit value.
        if (candidate == last) break;
    }
    return missing;
}

// Gives each row its segment, counted from 0. Closing numbers 1, 2, 3, 1, 2 yield 0, 0, 0, 1, 1;
// an equal number continues the segment, only a smaller one opens the next.
std::vector<std::int64_t> test_for_reset(const std::vector<NumberedRow>& rows) {
    std::vector<std::int64_t> segments(rows.size());
    std::int64_t segment = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].z_nr < rows[i - 1].z_nr) ++segment;
        segments[i] = segment;
    }
    return segments;
}

// Returns the indices of all rows whose number occurs more than once in their segment, the first
// occurrence included. Numbers 7, 8, 7 in one segment give the indices 0 and 2.
std::vector<std::size_t> find_duplicated_numbers(const std::vector<NumberedRow>& rows,
                                                 const std::vector<std::int64_t>& segments) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto pair_of = [&](std::size_t i) { return std::make_pair(segments[i], rows[i].number); };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return pair_of(a) != pair_of(b) ? pair_of(a) < pair_of(b) : a < b;
    });
    std::vector<std::size_t> repeated;
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        while (end < order.size() && pair_of(order[end]) == pair_of(order[begin])) ++end;
        if (end - begin > 1) repeated.insert(repeated.end(), order.begin() + begin, order.begin() + end);
        begin = end;
    }
    // Back to row order, which conformity_of_z_nr() needs to see its segments one after the other.
    std::sort(repeated.begin(), repeated.end());
    return repeated;
}

KeyedNumbers index_conformity_test(const std::vector<NumberedRow>& rows, TestedColumn column, bool one_based) {
    KeyedNumbers result;
    const std::vector<std::int64_t> segments = test_for_reset(rows);
    const std::vector<std::size_t> order = rows_in_group_order(rows, segments, column);
    for (std::size_t begin = 0; begin < order.size();) {
        const std::size_t first = order[begin];
        const auto key = group_key(rows[first], segments[first], column);
        std::vector<std::int64_t> numbers;
        // The distinct closing numbers in order of first occurrence; a set
        // keeps that linear for a table of any length.
        std::unordered_set<std::int64_t> seen;
        std::size_t end = begin;
        for (; end < order.size() && group_key(rows[order[end]], segments[order[end]], column) == key; ++end) {
            const std::size_t i = order[end];
            // For other columns the first condition already decides, so the set stays empty and
            // repeats are passed on.
            if (column != TestedColumn::z_nr || seen.insert(rows[i].number).second) numbers.push_back(rows[i].number);
        }
        begin = end;
        std::vector<std::int64_t> missing;
        try {
            missing = list_missing_numbers(numbers, one_based);
        } catch (const FiscalAuditError& e) {
            // The inner message knows only the range, so the column and group are added here. One
            // group with too many gaps ends the whole test.
            throw FiscalAuditError(fmt::format("{} ({} in {})", e.what(), column_name(column),
                                               group_text(rows[first], segments[first], column, numbers)));
        }
        // Complete groups leave no entry, so an empty result means that no gap was found.
        if (missing.empty()) continue;
        assign_entry(result, group_text(rows[first], segments[first], column, numbers), std::move(missing));
    }
    return result;
}

std::string format_number_array(const std::vector<std::int64_t>& numbers) {
    if (numbers.empty()) return "[]";
    const std::vector<std::string> words = array_words(numbers);
    std::string text;
    std::string line = " ";  // stands for the opening bracket
    // The check counts the word but not the blank after it, which is trimmed if the line breaks
    // there. With one-digit numbers 37 words fit: 1 + 36 * 2 + 1 = 74. Later lines start with a
    // blank to align below the bracket.
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A line that holds nothing yet takes the word however long it is.
        if (line.size() + words[i].size() > ARRAY_ELEMENT_WIDTH && line.size() > 1) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line;
            text += '\n';
            line.assign(1, ' ');
        }
        line += words[i];
        if (i + 1 < words.size()) line += ' ';
    }
    text += line;
    std::string array(1, '[');
    // Starts at position 1 to drop the placeholder blank that the bracket replaces.
    array.append(text, 1);
    array += ']';
    return array;
}

// Closing numbers 1, 2, 2, 4 report 3 as missing and 2, once, as duplicated. Gaps count from the
// lowest number of the segment, not from 1.
ConformityResult conformity_of_z_nr(const std::vector<ClosingRow>& closings) {
    const std::vector<NumberedRow> rows = numbered(closings);
    ConformityResult result;
    result.missing = index_conformity_test(rows, TestedColumn::z_nr, false);
    const std::vector<std::int64_t> segments = test_for_reset(rows);
    // Segments ascend in row order, so one pass groups the repeated numbers.
    std::vector<std::int64_t> repeated;
    std::unordered_set<std::int64_t> seen;
    const std::vector<std::size_t> duplicates = find_duplicated_numbers(rows, segments);
    for (std::size_t k = 0; k < duplicates.size(); ++k) {
        const std::size_t i = duplicates[k];
        if (seen.insert(rows[i].number).second) repeated.push_back(rows[i].number);
        // The segment is complete at the last duplicate or when the next one lies in another
        // segment.
        if (k + 1 == duplicates.size() || segments[duplicates[k + 1]] != segments[i]) {
            assign_entry(result.duplicated, segment_key(segments[i]), std::move(repeated));
            repeated.clear();
            seen.clear();
        }
    }
    return result;
}

// Repeats are sought across the whole segment but reported per closing: an id used in closings 1
// and 2 appears under both keys, and one used twice in a closing is listed twice there.
ConformityResult conformity_of_bon_id(const std::vector<TransactionRow>& transactions) {
    std::vector<NumberedRow> rows;
    rows.reserve(transactions.size());
    for (const TransactionRow& t : transactions) rows.push_back({t.z_erstellung, t.z_nr, t.bon_id, t.bon_id});
    ConformityResult result;
    result.missing = index_conformity_test(rows, TestedColumn::bon_id, false);
    const std::vector<std::int64_t> segments = test_for_reset(rows);
    std::vector<std::size_t> duplicates = find_duplicated_numbers(rows, segments);
    std::stable_sort(duplicates.begin(), duplicates.end(), [&](std::size_t a, std::size_t b) {
        return std::make_pair(segments[a], rows[a].z_nr) < std::make_pair(segments[b], rows[b].z_nr);
    });
    // Relies on rows of the same segment and closing being adjacent.
    for (std::size_t begin = 0; begin < duplicates.size();) {
        const std::size_t first = duplicates[begin];
        std::vector<std::int64_t> ids;
        std::size_t end = begin;
        for (; end < duplicates.size() && segments[duplicates[end]] == segments[first] &&
               rows[duplicates[end]].z_nr == rows[first].z_nr;
             ++end)
            ids.push_back(rows[duplicates[end]].number);
        assign_entry(result.duplicated, segment_and_closing_key(segments[first], rows[first].z_nr), std::move(ids));
        begin = end;
    }
    return result;
}

KeyedNumbers conformity_of_bon_nr(const std::vector<TransactionRow>& transactions) {
    std::vector<NumberedRow> rows;
    for (const TransactionRow& t : transactions)
        if (t.bon_typ == "Beleg" || t.bon_typ == "AVBelegabbruch")
            rows.push_back({t.z_erstellung, t.z_nr, t.bon_id, t.bon_nr});
    if (rows.empty()) return {};

    // Numbering that restarts in each closing shows in the two lowest
    // closings starting at the same number.
    std::int32_t lowest = rows.front().z_nr;
    for (const NumberedRow& r : rows) lowest = std::min(lowest, r.z_nr);
    // Stays equal to the lowest if there is just one closing, which is then compared with itself
    // and makes one_based true.
    std::int32_t second = lowest;
    for (const NumberedRow& r : rows)
        if (r.z_nr > lowest && (second == lowest || r.z_nr < second)) second = r.z_nr;
    const auto smallest_number_of = [&](std::int32_t z_nr) {
        std::int64_t smallest = 0;
        bool found = false;
        for (const NumberedRow& r : rows)
            if (r.z_nr == z_nr && (!found || r.number < smallest)) {
                smallest = r.number;
                found = true;
            }
        return smallest;
    };
    // If closings 1 and 2 both start at 1, every group is expected to start at 1. If closing 2
    // goes on at 51, each group is checked only from its own smallest number.
    const bool one_based = smallest_number_of(lowest) == smallest_number_of(second);
    return index_conformity_test(rows, TestedColumn::bon_nr, one_based);
}

namespace {

struct ReceiptKey {
    UtcInstant z_erstellung;
    std::int32_t z_nr;
    std::int64_t bon_id;
    bool operator==(const ReceiptKey&) const = default;
};

struct ReceiptKeyHash {
    std::size_t operator()(const ReceiptKey& k) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(k.z_erstellung.time_since_epoch().count());
        // Multiplying between the fields makes their order count and keeps equal values from
        // cancelling out in the exclusive or.
        h = h * 1000003u ^ std::hash<std::int32_t>{}(k.z_nr);
        return h * 1000003u ^ std::hash<std::int64_t>{}(k.bon_id);
    }
};

}  // namespace

KeyedNumbers conformity_of_pos_zeile(std::vector<LineRow> lines, const std::vector<TransactionRow>& transactions) {
    std::unordered_set<ReceiptKey, ReceiptKeyHash> receipts;
    for (const TransactionRow& t : transactions)
        if (t.bon_typ == "Beleg") receipts.insert({t.z_erstellung, t.z_nr, t.bon_id});
    // Drops lines without a matching "Beleg" transaction; erase_if keeps the order of the rest, on
    // which the segments depend.
    std::erase_if(lines, [&](const LineRow& l) { return !receipts.contains({l.z_erstellung, l.z_nr, l.bon_id}); });
    return index_conformity_test(lines, TestedColumn::pos_zeile, true);
}

}  // namespace kfk
