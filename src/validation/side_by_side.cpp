#include "side_by_side.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "link_checks.hpp"
#include "sum_checks.hpp"
#include "table_parts.hpp"
#include "validation/set_file.hpp"
#include "work_in_any_order.hpp"

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

// A part's start is looked for this far after its share of the file; a
// longer line leaves the file in fewer parts.
constexpr std::uint64_t CUT_SEARCH = std::uint64_t{1} << 20;
constexpr std::size_t PIECE = std::size_t{1} << 16;

// A set is handed on as its folder: a URL must name a file inside it.
bool inside_the_set(std::string_view url) {
    const fs::path path = fs::path(url).lexically_normal();
    return !url.empty() && path.is_relative() && !path.empty() && *path.begin() != "..";
}

// A file of report lines that goes when it is no longer needed.
class ScratchFile {
public:
    ScratchFile() {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                fmt::format("kfk-pruefung-{:08x}{:08x}.txt", std::uint32_t{random()}, std::uint32_t{random()});
    }
    ~ScratchFile() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove(path_, ignored);
    }
    ScratchFile(ScratchFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ScratchFile& operator=(ScratchFile&&) = delete;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    [[nodiscard]] const fs::path& path() const noexcept { return path_; }

private:
    fs::path path_;
};

// What a table or a part checked beside others found: counted apart, its
// report lines in a scratch file until the ones before it are out.
struct TableApart {
    ValidationResult result;
    TableCoverage coverage;
    ScratchFile lines;
    PartScan scan;
    PartKeys keys;
    // A part's receipt sums; only taken in by the table's checker, its
    // findings sink gone with the part's check.
    std::optional<ReceiptSumChecker> receipt_sums;
};

template <class Check>
TableApart check_apart(Check check) {
    TableApart apart;
    apart.result.report_file = apart.lines.path();  // what a failed write names
    std::ofstream text(apart.lines.path(), std::ios::binary | std::ios::trunc);
    if (!text) throw std::runtime_error("Zwischendatei der Prüfung kann nicht angelegt werden: " + apart.lines.path().string());
    const auto write = [&](std::string_view block) {
        text.write(block.data(), static_cast<std::streamsize>(block.size()));
        if (!text)
            throw std::runtime_error("Zwischendatei der Prüfung kann nicht geschrieben werden: " + apart.lines.path().string());
    };
    FindingSink sink{.result = apart.result, .report = write};
    check(sink, apart);
    flush_report(sink);
    text.close();
    if (!text) throw std::runtime_error("Zwischendatei der Prüfung kann nicht geschrieben werden: " + apart.lines.path().string());
    return apart;
}

void take_apart(FindingSink& sink, const TableApart& apart) {
    take_findings(sink, apart.result);
    std::ifstream text(apart.lines.path(), std::ios::binary);
    std::string block(std::size_t{1} << 16, '\0');
    while (text) {
        text.read(block.data(), static_cast<std::streamsize>(block.size()));
        add_report_text(sink, std::string_view(block.data(), static_cast<std::size_t>(text.gcount())));
    }
    if (text.bad()) throw std::runtime_error("Zwischendatei der Prüfung ist nicht lesbar: " + apart.lines.path().string());
}

template <typename T, typename Add>
void add_each(std::vector<T>& into, const std::vector<T>& part, Add add) {
    if (into.size() < part.size()) into.resize(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) into[i] = add(into[i], part[i]);
}

// What a part tells of its table's closings, its sums per closing and VAT
// key, and the receipts it has rows for: sums and flags that add up in any
// order, and the closings cashpointclosing.csv lacks in the order of the file.
void add_coverage(TableCoverage& into, const TableCoverage& part) {
    const auto either = [](bool a, bool b) { return a || b; };
    const auto plus = [](long long a, long long b) { return a + b; };
    add_each(into.closings, part.closings, either);
    add_each(into.paid, part.paid, plus);
    add_each(into.paid_cash, part.paid_cash, plus);
    add_each(into.doubtful, part.doubtful, either);
    add_each(into.gross_per_vat, part.gross_per_vat, plus);
    add_each(into.closing_doubtful, part.closing_doubtful, either);
    add_each(into.receipts, part.receipts, either);
    add_each(into.naming_unknown_receipts, part.naming_unknown_receipts, either);
    // The parts come in file order: a closing's first row is the first part's.
    for (const TableCoverage::UnknownClosing& unknown : part.unknown_closings)
        if (into.unknown_closings_seen.insert(unknown.key).second) into.unknown_closings.push_back(unknown);
}

// The offset after the first line feed in [from, until); none when there is none.
std::optional<std::uint64_t> after_line_feed(SetFile& file, std::uint64_t from, std::uint64_t until) {
    std::string piece(PIECE, '\0');
    file.seek(from);
    for (std::uint64_t at = from; at < until;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, until - at));
        const std::size_t got = file.read(piece.data(), want);
        if (got == 0) break;
        const std::size_t lf = std::string_view(piece.data(), got).find('\n');
        if (lf != std::string_view::npos) return at + lf + 1;
        at += got;
    }
    return std::nullopt;
}

// The line ends in `bytes` as the record scanner counts lines, inside
// quotes or not: each LF, and each CR not followed by one. `after_cr`
// carries a CR at the end of one piece into the next.
std::size_t line_ends(std::string_view bytes, bool& after_cr) {
    std::size_t lines = 0;
    std::size_t i = 0;
    // The CR at the end of the piece before was counted as a line of its own.
    const bool taken_back = after_cr && !bytes.empty() && bytes[0] == '\n';
#if defined(__SSE2__) && defined(__x86_64__)
    // 16 bytes at a time, a CR counted unless the byte after it is an LF:
    // one counter per byte position, summed before it can overflow (no
    // population count, which the baseline instruction set lacks).
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    while (i + 17 <= bytes.size()) {
        __m128i counters = zero;
        for (int round = 0; round < 255 && i + 17 <= bytes.size(); ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + 1));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lf),
                                              _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr)));
            counters = _mm_sub_epi8(counters, ends);
        }
        sums = _mm_add_epi64(sums, _mm_sad_epu8(counters, zero));
    }
    lines += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') ++lines;
        else if (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) ++lines;
    }
    after_cr = !bytes.empty() && bytes.back() == '\r';
    return lines - taken_back;
}

// The lines of [begin, end). A part starts after an LF, so no CR LF is cut apart.
std::size_t lines_between(SetFile& file, std::uint64_t begin, std::uint64_t end) {
    std::string piece(PIECE, '\0');
    file.seek(begin);
    std::size_t lines = 0;
    bool after_cr = false;
    for (std::uint64_t at = begin; at < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, end - at));
        const std::size_t got = file.read(piece.data(), want);
        if (got == 0) break;
        lines += line_ends(std::string_view(piece.data(), got), after_cr);
        at += got;
    }
    return lines;
}

}  // namespace

SpreadTable spread_table(const fs::path& folder, const TableDescription& table, const Spread& spread) {
    SpreadTable entry{.table = &table, .split = std::nullopt};
    if (spread.threads < 2 || !inside_the_set(table.url)) return entry;
    SetFile file = open_set_file(folder, fs::path(table.url));
    if (!file.readable()) return entry;
    entry.bytes = file.size();
    SpreadTable::Split split;
    if (plan_table(table, split.plan) || !splittable(table, split.plan)) return entry;
    const std::uint64_t size = entry.bytes;
    const std::uint64_t parts =
        std::min<std::uint64_t>(spread.threads, size / std::max<std::uint64_t>(spread.part_bytes, 1));
    if (parts < 2) return entry;
    std::vector<std::uint64_t> begins(parts, 0);
    std::uint64_t next = size;
    for (std::uint64_t k = parts - 1; k > 0; --k) {
        const std::uint64_t share = size / parts * k;
        // Without a line feed near its share the part is left to the one before.
        next = after_line_feed(file, share - 1, std::min(next, share + CUT_SEARCH)).value_or(next);
        begins[k] = next;
    }
    for (const std::uint64_t begin : begins)
        if (split.begins.empty() || (begin > split.begins.back() && begin < size)) split.begins.push_back(begin);
    if (split.begins.size() >= 2) entry.split = std::move(split);
    return entry;
}

void number_parts(const fs::path& folder, const std::vector<SpreadTable*>& tables, unsigned threads) noexcept {
    std::vector<std::pair<SpreadTable*, std::size_t>> parts;
    // A part whose lines could not be counted leaves its table whole, to
    // tell what failed where a check table after table would.
    constexpr std::size_t NOT_COUNTED = SIZE_MAX;
    try {
        for (SpreadTable* table : tables)
            for (std::size_t k = 0; table->split && k < table->split->begins.size(); ++k) parts.emplace_back(table, k);
        const std::function<std::size_t(std::size_t)> count = [&](std::size_t i) -> std::size_t {
            const auto [table, k] = parts[i];
            if (k == 0) return 0;
            try {
                SetFile file = open_set_file(folder, fs::path(table->table->url));
                if (!file.readable()) return NOT_COUNTED;
                return lines_between(file, table->split->begins[k - 1], table->split->begins[k]);
            } catch (const std::exception&) {
                return NOT_COUNTED;
            }
        };
        const std::function<void(std::size_t, std::size_t&)> add = [&](std::size_t i, std::size_t& lines) {
            const auto [table, k] = parts[i];
            std::vector<std::size_t>& first_lines = table->split->first_lines;
            if (k == 0) first_lines.push_back(1);
            else if (lines == NOT_COUNTED || first_lines.back() == NOT_COUNTED) first_lines.push_back(NOT_COUNTED);
            else first_lines.push_back(first_lines.back() + lines);
        };
        std::vector<std::size_t> order(parts.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        produce_in_any_order_consume_in_order(order, threads, count, add);
    } catch (const std::exception&) {
        for (SpreadTable* table : tables)
            if (table->split) table->split->first_lines.clear();
    }
    for (SpreadTable* table : tables)
        if (table->split && (table->split->first_lines.size() != table->split->begins.size() ||
                             table->split->first_lines.back() == NOT_COUNTED))
            table->split.reset();
}

namespace {

struct Item {
    std::size_t entry = 0;
    std::size_t part = 0;
    std::uint64_t bytes = 0;
};

// Takes in the parts of a table in order. A part is taken as it was checked
// when it starts where the one before ended (its cut was no line end inside
// quotes) and its keys add to the index as they would have in a check
// table after table; otherwise it is checked again here, after the ones
// before, which costs time only.
class PartTaker {
public:
    PartTaker(const fs::path& folder, LinkIndex& links, FindingSink& sink, bool targets)
        : folder_(folder), links_(links), sink_(sink), targets_(targets) {}

    void take(const TableDescription& table, const SpreadTable::Split& split, std::size_t k, TableApart& apart,
              TableCoverage* coverage) {
        const bool last = k + 1 == split.begins.size();
        if (k == 0) {
            so_far_ = PartScan{};
            start_table(split.plan, links_, sink_, true, coverage);
            receipt_sums_.emplace(split.plan, links_, sink_);
        }
        const bool in_place = k == 0 || so_far_.end == split.begins[k];
        if (in_place && (targets_ ? add_part_keys(split.plan, apart.keys, links_)
                                  : receipt_sums_->take_part(*apart.receipt_sums))) {
            take_apart(sink_, apart);
            if (coverage) add_coverage(*coverage, apart.coverage);
            add_part_scan(so_far_, apart.scan);
        } else if (k == 0 || so_far_.end < split.stop(k)) {
            again(table, split, k, coverage);
        }
        if (last) finish_table(table, split.plan, so_far_, links_, sink_, !targets_, coverage, &*receipt_sums_);
    }

private:
    void again(const TableDescription& table, const SpreadTable::Split& split, std::size_t k, TableCoverage* coverage) {
        SetFile file = open_set_file(folder_, fs::path(table.url));
        if (!file.readable()) throw std::runtime_error("Datei nicht lesbar: " + (folder_ / table.url).string());
        const TablePart part{.range = {.begin = k == 0 ? 0 : so_far_.end,
                                       .stop = split.stop(k),
                                       .first_line = k == 0 ? 1 : so_far_.end_line},
                             .first = k == 0,
                             .whole = false,
                             .receipt_sums = &*receipt_sums_};
        add_part_scan(so_far_, scan_table_part(std::move(file), table, split.plan, links_, sink_, !targets_,
                                               coverage, part));
    }

    const fs::path& folder_;
    LinkIndex& links_;
    FindingSink& sink_;
    const bool targets_;
    PartScan so_far_;
    std::optional<ReceiptSumChecker> receipt_sums_;
};

void check_entries(const fs::path& folder, std::vector<SpreadTable*>& entries, LinkIndex& links, FindingSink& sink,
                   const Spread& spread, const CoverageOf& coverage_of, bool targets) {
    std::vector<Item> items;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const SpreadTable& entry = *entries[e];
        if (!entry.split) items.push_back({.entry = e, .part = 0, .bytes = entry.bytes});
        for (std::size_t k = 0; entry.split && k < entry.split->begins.size(); ++k) {
            const std::uint64_t end = k + 1 < entry.split->begins.size() ? entry.split->begins[k + 1] : entry.bytes;
            items.push_back({.entry = e, .part = k, .bytes = end - entry.split->begins[k]});
        }
    }
    // The largest first, so that no large table is left for the end while
    // the other threads have nothing more to do.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].bytes > items[b].bytes; });
    const std::function<TableApart(std::size_t)> check = [&](std::size_t i) {
        const SpreadTable& entry = *entries[items[i].entry];
        const bool covered = coverage_of(*entry.table) != nullptr;
        return check_apart([&](FindingSink& part_sink, TableApart& apart) {
            TableCoverage* coverage = covered ? &apart.coverage : nullptr;
            if (!entry.split) return check_one_table(folder, *entry.table, links, part_sink, true, coverage);
            const SpreadTable::Split& split = *entry.split;
            const std::size_t k = items[i].part;
            SetFile file = open_set_file(folder, fs::path(entry.table->url));
            if (!file.readable())
                throw std::runtime_error("Datei nicht lesbar: " + (folder / entry.table->url).string());
            const TablePart part{
                .range = {.begin = split.begins[k], .stop = split.stop(k), .first_line = split.first_lines[k]},
                .first = k == 0,
                .whole = false,
                .keys = targets ? &apart.keys : nullptr,
                .receipt_sums = &apart.receipt_sums.emplace(split.plan, links, part_sink)};
            if (k > 0) apart.receipt_sums->start_part();
            try {
                apart.scan = scan_table_part(std::move(file), *entry.table, split.plan, links, part_sink, true,
                                             coverage, part);
            } catch (const std::bad_alloc&) {
                throw std::runtime_error(out_of_memory_text(folder / fs::path(entry.table->url)));
            }
        });
    };
    PartTaker taker(folder, links, sink, targets);
    const std::function<void(std::size_t, TableApart&)> take = [&](std::size_t i, TableApart& apart) {
        const SpreadTable& entry = *entries[items[i].entry];
        TableCoverage* coverage = coverage_of(*entry.table);
        if (entry.split) return taker.take(*entry.table, *entry.split, items[i].part, apart, coverage);
        take_apart(sink, apart);
        if (coverage) *coverage = std::move(apart.coverage);
    };
    // Made in the order above, taken in the order of the report: what comes
    // early waits (its findings are in its scratch file) for the ones before it.
    produce_in_any_order_consume_in_order<TableApart>(order, spread.threads, check, take);
}

}  // namespace

std::string out_of_memory_text(const fs::path& file) {
    return "Zu wenig Arbeitsspeicher beim Lesen von " + file.string();
}

void report_not_regular(FindingSink& sink, std::string file, SetFileKind kind) {
    add_finding(sink,
                {.rule = Rule::not_a_regular_file, .file = std::move(file), .detail = std::string(kind_text(kind))});
}

void check_one_table(const fs::path& folder, const TableDescription& table, LinkIndex& links, FindingSink& sink,
                     bool index_shared, TableCoverage* coverage) {
    if (!inside_the_set(table.url)) {
        add_finding(sink, {.rule = Rule::table_file_missing,
                           .file = table.url,
                           .detail = "die URL zeigt aus dem Export hinaus"});
        return;
    }
    // Only regular files: a link, a device or a pipe named by a URL is no
    // table, and nothing of it is read.
    SetFile file = open_set_file(folder, fs::path(table.url));
    if (file.kind() == SetFileKind::missing) {
        add_finding(sink, {.rule = Rule::table_file_missing, .file = table.url});
        return;
    }
    if (!file.readable()) {
        report_not_regular(sink, table.url, file.kind());
        return;
    }
    try {
        check_table(std::move(file), table, links, sink, index_shared, coverage);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(out_of_memory_text(folder / fs::path(table.url)));
    }
}

void check_target(const fs::path& folder, SpreadTable& table, LinkIndex& links, FindingSink& sink,
                  const Spread& spread, TableCoverage* coverage) {
    if (!table.split) return check_one_table(folder, *table.table, links, sink, false, coverage);
    // Its own rows do not look at the mark; the tables after it do.
    mark_target(table.split->plan, links);
    std::vector<SpreadTable*> entries{&table};
    check_entries(folder, entries, links, sink, spread, [&](const TableDescription&) { return coverage; }, true);
}

void check_side_by_side(const fs::path& folder, std::vector<SpreadTable>& tables, LinkIndex& links,
                        FindingSink& sink, const Spread& spread, const CoverageOf& coverage_of) {
    std::vector<SpreadTable*> entries;
    for (SpreadTable& table : tables) entries.push_back(&table);
    check_entries(folder, entries, links, sink, spread, coverage_of, false);
}

}  // namespace kfk::validation
