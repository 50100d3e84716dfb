/*
 * Checks one table of a set record by record and gathers its findings. A plan is made from the
 * table's description, the link index and coverage are prepared, the records are scanned, and the
 * scan's counts are then turned into findings and tallies. check_table runs these steps in order
 * for a table read whole. For a table read in parts, each part gives its own PartScan,
 * add_part_scan joins them in file order, and finish_table gets the joined scan with the receipt
 * checker. The checks share the LinkIndex, the FindingSink and, where given, the TableCoverage, so
 * start_table must have run before rows are scanned.
 */
#include "validation/table_check.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "content_checks.hpp"
#include "tse_key_checks.hpp"
#include "link_checks.hpp"
#include "presence_checks.hpp"
#include "sum_checks.hpp"
#include "core/csv_table.hpp"
#include "row_checks.hpp"
#include "table_parts.hpp"
#include "table_plan.hpp"
#include "validation/record_scanner.hpp"
#include "validation/value_checks.hpp"

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The names stand in the findings' text. end_of_input leaves the switch for the return below it;
// there is no default, so a compiler can warn of a new enumerator.
std::string_view line_end_name(CsvLineEnd end) {
    switch (end) {
        case CsvLineEnd::crlf: return "CR LF";
        case CsvLineEnd::lf: return "LF";
        case CsvLineEnd::cr: return "CR";
        case CsvLineEnd::end_of_input: break;
    }
    return "Dateiende";
}

// Visits every record of the table, keeping at most `kept_fields` fields of
// each. Notations whose separator or encapsulator is no plain ASCII
// character, or a line end, are left to the shared reader, which is slower
// but takes any single byte; only the validation's own reader reads a part
// of a file (see splittable()), and where the part ended goes into `scan`.
template <typename Visit>
void read_records(SetFile file, const CsvDialect& dialect, std::size_t kept_fields, const ScanRange& range,
                  PartScan& scan, Visit visit) {
    if (RecordScanner::follows(dialect)) {
        RecordScanner scanner(std::move(file), dialect, TABLE_READ_BLOCK, TABLE_RECORD_LIMIT, kept_fields, range);
        while (const TableRecord* record = scanner.next()) visit(*record);
        // Only this branch records where reading stopped; the shared reader takes no range and
        // leaves both fields as they were.
        scan.end = scanner.position();
        scan.end_line = scanner.line();
        return;
    }
    // The shared reader opens the file by its name again; it was found a
    // regular file just before.
    const fs::path path = file.path();
    // The path is copied before this, since the SetFile it came from is replaced here.
    file = SetFile();
    const auto take = [&](const CsvRawRecord& raw) {
        // field_count keeps the full number while the fields are capped: with 5 declared columns 6
        // are kept, so a record of 9 arrives with 6 fields and field_count 9.
        const std::size_t kept = std::min(raw.fields.size(), kept_fields);
        // A std::vector<bool> packs its bits and could not stand behind a span<const bool>. The
        // flags live only for this one visit, so a visitor must not keep the record's spans.
        const auto flags = std::make_unique<bool[]>(kept);
        for (std::size_t i = 0; i < kept; ++i) flags[i] = is_ascii(raw.fields[i]);
        visit(TableRecord{.fields = raw.fields.first(kept),
                          .ascii = std::span<const bool>(flags.get(), kept),
                          .field_count = raw.field_count,
                          .too_long = raw.too_long,
                          .line_number = raw.line_number,
                          .line_end = raw.line_end,
                          .open_quote = raw.open_quote,
                          .empty_line = raw.empty_line});
    };
    scan_csv_records(path, dialect, take, CSV_READ_BLOCK, TABLE_RECORD_LIMIT, kept_fields);
}

bool starts_with_byte_order_mark(SetFile& file) { return file.read_head(3) == BYTE_ORDER_MARK; }

// The first record with the byte order mark taken off its first field; the
// mark is reported once for the file.
struct FirstRecord {
    // Views of the raw record's text, not copies: good only while that record is being visited.
    std::vector<std::string_view> fields;
    std::unique_ptr<bool[]> ascii;
};

void without_byte_order_mark(const TableRecord& raw, FirstRecord& first) {
    first.fields.assign(raw.fields.begin(), raw.fields.end());
    if (first.fields.empty()) return;
    // The min keeps a field shorter than the mark in bounds; remove_prefix beyond the end is
    // undefined.
    first.fields[0].remove_prefix(std::min(first.fields[0].size(), BYTE_ORDER_MARK.size()));
    first.ascii = std::make_unique<bool[]>(raw.ascii.size());
    std::copy(raw.ascii.begin(), raw.ascii.end(), first.ascii.get());
    // The mark's own bytes are not ASCII, so the flag taken with the mark says nothing of the name
    // behind it and is worked out anew.
    first.ascii[0] = is_ascii(first.fields[0]);
}

bool is_header(std::span<const std::string_view> fields, std::size_t field_count, const TablePlan& plan) {
    // Equal sizes keep the index into plan.columns in range, and a record whose fields were capped
    // is no header.
    if (field_count != plan.columns.size() || fields.size() != field_count) return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] != plan.columns[i].column->name) return false;
    return true;
}

void check_header(FindingSink& sink, std::span<const std::string_view> fields, const TablePlan& plan,
                  std::size_t line) {
    // Runs over the longer of the two lists, with an empty name for what the shorter one lacks.
    // With 3 declared columns and a header of 2, the third step compares an empty name with the
    // declared one and reports "Spalte 3 erklärt als" that name.
    for (std::size_t i = 0; i < std::max(fields.size(), plan.columns.size()); ++i) {
        const std::string_view found = i < fields.size() ? fields[i] : std::string_view();
        const std::string_view declared =
            i < plan.columns.size() ? std::string_view(plan.columns[i].column->name) : std::string_view();
        if (found == declared) continue;
        report(sink, plan, Rule::header_mismatch, line, -1, found,
                       declared.empty() ? fmt::format("Spalte {} ist nicht erklärt", i + 1)
                                        : fmt::format("Spalte {} erklärt als {}", i + 1, declared));
        // One finding is enough: a column left out shifts all later ones, and each would differ
        // too.
        return;
    }
}

}  // namespace

// Drops the directories and the case, so "data/Lines.CSV" gives "lines.csv".
std::string lower_file_name(std::string_view url) {
    std::string name = fs::path(url).filename().string();
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold for bytes above 127.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// Names not listed here, datapayment.csv among them, get TableRole::other; their sums are chosen
// by their columns in sums_of.
TableRole role_of(std::string_view url) {
    const std::string name = lower_file_name(url);
    if (name == "cashpointclosing.csv") return TableRole::cashpointclosing;
    if (name == "vat.csv") return TableRole::vat;
    if (name == "tse.csv") return TableRole::tse;
    if (name == "pa.csv") return TableRole::pa;
    if (name == "slaves.csv") return TableRole::slaves;
    if (name == "transactions.csv") return TableRole::transactions;
    if (name == "lines.csv") return TableRole::lines;
    return TableRole::other;
}

namespace {

// The sums a table adds to its coverage.
struct TableSums {
    bool linked = false;
    bool payments = false;  // datapayment.csv's payments, summed per closing for its figures
    bool vat = false;       // businesscases.csv and transactions_vat.csv, summed per VAT key
};

// start_table announces these sums in the coverage and scan_table_part adds them, each calling
// this function. What it reads of links must therefore not change in between, or the coverage
// would promise sums that were not taken.
TableSums sums_of(const TablePlan& plan, const LinkIndex& links, bool covered) {
    TableSums sums{.linked = has_closing_key(plan)};
    // A column index below 0 means the column is not declared.
    sums.payments = covered && plan.payment_type >= 0 && plan.payment_amount >= 0 && plan.bon_id >= 0 &&
                    sums.linked && links.receipts_read;
    // A table with receipts needs transactions.csv read as well, since the receipt's type decides
    // whether a row counts; one without needs only its closing and VAT keys. Must follow the
    // payments: a table that fits both is summed as payments only.
    sums.vat = covered && plan.vat_gross >= 0 && !plan.vat_keys.empty() && sums.linked && links.vat_read &&
               (plan.bon_id < 0 || links.receipts_read) && !sums.payments;
    return sums;
}

// lines.csv and datapayment.csv note which receipts of transactions.csv have rows.
bool tracks_receipt_rows(const TablePlan& plan, const LinkIndex& links, bool covered) {
    // datapayment.csv has no role of its own, so it is told by its name.
    return covered && plan.bon_id >= 0 && has_closing_key(plan) && links.receipts_read &&
           (plan.role == TableRole::lines || lower_file_name(plan.file) == "datapayment.csv");
}

}  // namespace

// Returns what is unsupported in the notation, or nothing when the plan is complete. File and role
// are set first, so the plan can name the table in a finding even when the notation fails.
std::optional<std::string> plan_table(const TableDescription& table, TablePlan& plan) {
    plan = TablePlan{.file = table.url, .role = role_of(table.url)};
    if (auto unsupported = read_notation(table, plan)) return unsupported;
    plan_columns(table, plan);
    return std::nullopt;
}

void start_table(const TablePlan& plan, LinkIndex& links, FindingSink& sink, bool index_shared,
                 TableCoverage* coverage) {
    // With a shared index the target's mark is left alone, both here and in finish_table.
    if (!index_shared) mark_target(plan, links);
    report_unchecked_links(plan, links, sink);
    if (!coverage) return;
    const TableSums sums = sums_of(plan, links, true);
    coverage->read = sums.linked && links.closings_read;
    coverage->summed = sums.payments;
    coverage->vat_summed = sums.vat;
    // Unlike summed and vat_summed, these two look at the columns alone, so they hold even when a
    // table the sum depends on was not read.
    coverage->amounts_declared = (plan.vat_gross >= 0 && !plan.vat_keys.empty()) ||
                                 (plan.payment_type >= 0 && plan.payment_amount >= 0 && plan.bon_id >= 0);
    coverage->receipt_amounts_declared = plan.vat_gross >= 0 && plan.bon_id >= 0;
    coverage->receipts_tracked = tracks_receipt_rows(plan, links, true);
}

bool splittable(const TableDescription& table, const TablePlan& plan) {
    if (plan.role != TableRole::other && plan.role != TableRole::transactions && plan.role != TableRole::lines)
        return false;
    // A later part cannot know its records' numbers in the file. Its count starts at 1, so its
    // first row is record 2, which passes a Range From of up to 2; a higher start or a Range To
    // would need the true number.
    if (!RecordScanner::follows(plan.dialect) || table.range_to || table.range_from > 2) return false;
    // The two checkers are built only to be asked whether they work on this plan; anything they
    // report goes into a result that is thrown away.
    ValidationResult unused;
    FindingSink nowhere{.result = unused, .report = [](std::string_view) {}};
    // Each part gets its own ContentChecker and TseKeyChecker, so a key that stands once in each
    // of two parts would not be noticed as a duplicate.
    return !ContentChecker(plan, nowhere, false).keeps_keys() && !TseKeyChecker(plan, nowhere, false).active();
}

// Puts each record through the structure checks first, then the row, link, content and key checks,
// and last the sums. What concerns the whole file is only counted into the PartScan, so that parts
// can be joined before finish_table reports it.
PartScan scan_table_part(SetFile file, const TableDescription& table, const TablePlan& plan, LinkIndex& links,
                         FindingSink& sink, bool index_shared, TableCoverage* coverage, const TablePart& part) {
    RowChecker rows_checker(plan, sink);
    LinkChecker link_checker(plan, links, sink, index_shared, coverage, part.keys);
    ContentChecker content_checker(plan, sink, part.first);
    TseKeyChecker tse_keys(plan, sink, part.first);
    ReceiptSumChecker own_receipt_sums(plan, links, sink);
    // A checker handed in by the caller outlives this scan and can still be joined with those of
    // other parts.
    ReceiptSumChecker& receipt_sums = part.receipt_sums ? *part.receipt_sums : own_receipt_sums;
    const TableSums sums = sums_of(plan, links, coverage != nullptr);
    const bool linked = sums.linked;
    const bool sums_payments = sums.payments;
    const bool sums_vat = sums.vat;
    // lines.csv and datapayment.csv: which receipts have rows.
    const bool tracks_receipts = tracks_receipt_rows(plan, links, coverage != nullptr);
    const int z_nr = plan.closing[2];

    // Must come before the file is moved into read_records.
    const bool byte_order_mark = part.first && starts_with_byte_order_mark(file);
    if (byte_order_mark) report(sink, plan, Rule::byte_order_mark, 1, -1, {});
    // Range From 2 makes record 1 the header, Range From 3 record 2. With 0 or 1 there is none:
    // records count from 1 and so never equal 0.
    const std::size_t header_record = table.range_from >= 2 ? table.range_from - 1 : 0;
    PartScan scan;
    // A part after the first holds data rows only (see TablePart).
    std::size_t record = part.first ? 0 : 1;
    std::size_t& rows = scan.rows;
    std::size_t& beyond_range = scan.beyond_range;
    std::size_t& left_out = scan.left_out;
    // A wrong record end concerns the whole file: one finding, with its count.
    std::size_t& wrong_ends = scan.wrong_ends.count;
    Finding& first_wrong_end = scan.wrong_ends.first;
    FirstRecord first;
    // One field more than declared tells a row with too many fields.
    read_records(std::move(file), plan.dialect, plan.columns.size() + 1, part.range, scan, [&](const TableRecord& raw) {
        ++record;
        std::span<const std::string_view> fields = raw.fields;
        std::span<const bool> ascii = raw.ascii;
        if (record == 1 && byte_order_mark && !fields.empty()) {
            without_byte_order_mark(raw, first);
            fields = first.fields;
            ascii = std::span<const bool>(first.ascii.get(), fields.size());
        }
        // The count rises only for a wrong end, and the first one is kept. A last record closed by
        // the end of the file is exempt: with CR LF declared, ten records ending in LF except the
        // last give a count of 9.
        if (raw.line_end != CsvLineEnd::end_of_input && raw.line_end != plan.record_end && wrong_ends++ == 0)
            first_wrong_end = Finding{.rule = Rule::record_delimiter,
                                      .file = plan.file,
                                      .line = raw.line_number,
                                      .value = std::string(line_end_name(raw.line_end))};
        if (raw.open_quote) report(sink, plan, Rule::open_encapsulator, raw.line_number, -1, {});
        // Left before the fields are looked at, even for a header; within the Range it counts as a
        // row that was left out.
        if (raw.too_long) {
            report(sink, plan, Rule::record_too_long, raw.line_number, -1, {});
            if (record >= table.range_from && (!table.range_to || record <= *table.range_to)) {
                ++rows;
                ++left_out;
            }
            return;
        }
        if (record == header_record) {
            check_header(sink, fields, plan, raw.line_number);
            return;
        }
        if (record < table.range_from) return;
        if (table.range_to && record > *table.range_to) {
            ++beyond_range;
            return;
        }
        // Reached for record 1 only when the Range starts there, as a header before the data has
        // returned above. It returns before the row count, so the header is not taken for data.
        if (record == 1 && is_header(fields, raw.field_count, plan)) {
            report(sink, plan, Rule::range_mismatch, raw.line_number, -1, {},
                   "die Kopfzeile liegt im Datenbereich (Range From 1)");
            return;
        }
        ++rows;
        if (raw.empty_line) {
            report(sink, plan, Rule::field_count, raw.line_number, -1, {}, "Leerzeile");
            ++left_out;
            return;
        }
        if (raw.open_quote) {
            ++left_out;
            return;
        }
        // Set before the row's checks and cleared after them, because these are views into the
        // record. A short row may lack the column, hence the test against its size.
        sink.row_z_nr = z_nr >= 0 && static_cast<std::size_t>(z_nr) < fields.size() ? fields[z_nr] : std::string_view();
        sink.row_bon_id =
            plan.bon_id >= 0 && static_cast<std::size_t>(plan.bon_id) < fields.size() ? fields[plan.bon_id] : std::string_view();
        // A row is clean when this total has not moved. If it was 4 and the link check adds one
        // finding, 5 differs from 4 and the content checks are skipped.
        const std::size_t found_before = sink.result.errors + sink.result.warnings;
        if (!rows_checker.check(fields, raw.field_count, ascii, raw.line_number)) {
            ++left_out;
        } else {
            if (linked) link_checker.check(fields, raw.line_number);
            // A value its column refused is not judged once more by its content.
            const bool clean = sink.result.errors + sink.result.warnings == found_before;
            if (content_checker.active() && clean) content_checker.check(fields, raw.line_number);
            if (tse_keys.active() && clean) tse_keys.check(fields, raw.line_number);
            // A row its content rules refused (a key twice, say) is counted in no sum.
            const bool counted = clean && sink.result.errors + sink.result.warnings == found_before;
            // Holds what the link check found for this row, so it must be read after
            // link_checker.check.
            const auto receipt = link_checker.known_receipt();
            if (tracks_receipts) note_receipt_row(*coverage, links, link_checker.known_closing(), receipt);
            if (receipt_sums.active() && receipt) receipt_sums.add(*receipt, fields, raw.line_number, clean);
            // A row whose receipt is unknown is still passed on, as it makes the closing's sums
            // doubtful; without a known closing there is no sum to add it to.
            if (sums_payments)
                if (const auto closing = link_checker.known_closing())
                    add_payment(plan, links, *coverage, *closing, receipt, fields, clean);
            if (sums_vat)
                if (const auto closing = link_checker.known_closing())
                    add_vat_gross(plan, links, *coverage, *closing, receipt, link_checker.known_vat_key(), fields,
                                  counted);
        }
        sink.row_z_nr = {};
        sink.row_bon_id = {};
    });
    // Takes off the 1 a later part started with: 500 rows end at 501 and give 500.
    scan.records = part.first ? record : record - 1;
    // Only a table read whole can be closed here. In a part, the last receipt may go on in the
    // next one, and the UTF-8 counts are handed on to become one finding for the table.
    if (part.whole) {
        rows_checker.finish();
        receipt_sums.finish();
    } else {
        scan.undeclared_utf8 = {rows_checker.undeclared_utf8(), rows_checker.first_undeclared_utf8()};
    }
    return scan;
}

// Parts must be added in file order, as the end is taken from the last one added.
void add_part_scan(PartScan& so_far, const PartScan& part) {
    so_far.records += part.records;
    so_far.rows += part.rows;
    so_far.beyond_range += part.beyond_range;
    so_far.left_out += part.left_out;
    for (auto [into, from] : {std::pair{&so_far.wrong_ends, &part.wrong_ends},
                              std::pair{&so_far.undeclared_utf8, &part.undeclared_utf8}}) {
        // Must stand before the addition: with counts of 0, 3 and 2, the first finding comes from
        // the second part and the total is 5.
        if (into->count == 0) into->first = from->first;
        into->count += from->count;
    }
    so_far.end = part.end;
    so_far.end_line = part.end_line;
}

void finish_table(const TableDescription& table, const TablePlan& plan, const PartScan& scan, LinkIndex& links,
                  FindingSink& sink, bool index_shared, TableCoverage* coverage, ReceiptSumChecker* in_parts) {
    // Null for a table read whole, whose checkers scan_table_part has already finished.
    if (in_parts) {
        report_undeclared_utf8(sink, plan, scan.undeclared_utf8.count, scan.undeclared_utf8.first);
        in_parts->finish();
    }
    const std::size_t header_record = table.range_from >= 2 ? table.range_from - 1 : 0;
    if (const std::size_t wrong_ends = scan.wrong_ends.count) {
        // The detail waits until here because only now is the count complete, for example "erklärt
        // CR LF; 9 Sätze so beendet, zuerst in Zeile 1".
        Finding first_wrong_end = scan.wrong_ends.first;
        first_wrong_end.detail = fmt::format("erklärt {}; {} so beendet, zuerst in Zeile {}",
                                             line_end_name(plan.record_end),
                                             wrong_ends == 1 ? std::string("1 Satz") : fmt::format("{} Sätze", wrong_ends),
                                             first_wrong_end.line);
        add_finding(sink, std::move(first_wrong_end));
    }
    const std::size_t left_out = scan.left_out;
    sink.result.rows_left_out += left_out;
    // Keys of rows left out were never seen, so a link to one of them could not be told from a
    // broken link.
    if (left_out > 0 && !index_shared) unmark_incomplete_target(plan, links);
    // Rows not read for their structure or the Range leave the closings they
    // belong to unknown: the table's presence per closing is not judged, and
    // the finding that left them out is the one to act on.
    if (coverage && (left_out > 0 || scan.beyond_range > 0)) {
        coverage->read = false;
        coverage->rows_left_out = true;
    }
    tally_of(sink.result, plan.file).rows += scan.rows;
    sink.result.rows += scan.rows;
    // An empty file with Range From 2 has 0 records, fewer than header record 1, and so lacks its
    // header.
    if (header_record && scan.records < header_record)
        report(sink, plan, Rule::header_mismatch, header_record, -1, {}, "Kopfzeile fehlt");
    // Rows are counted beyond the Range only when range_to is set, so it can be read here. With a
    // Range To of 100, 120 records give 20.
    if (scan.beyond_range)
        report(sink, plan, Rule::range_mismatch, 0, -1, {},
               fmt::format("{} Sätze nach Satz {} (Range) werden nicht eingelesen", scan.beyond_range,
                           *table.range_to));
}

void check_table(SetFile file, const TableDescription& table, LinkIndex& links, FindingSink& sink,
                 bool index_shared, TableCoverage* coverage) {
    TablePlan plan;
    // Called for its effect alone, before the early return, so that a table with an unsupported
    // notation reaches it too.
    tally_of(sink.result, table.url);
    if (const auto unsupported = plan_table(table, plan)) {
        report(sink, plan, Rule::notation_unsupported, 0, -1, {}, *unsupported);
        return;
    }
    start_table(plan, links, sink, index_shared, coverage);
    // The empty braces give the default TablePart, the table as one whole, which is why
    // finish_table gets no checker.
    const PartScan scan = scan_table_part(std::move(file), table, plan, links, sink, index_shared, coverage, {});
    finish_table(table, plan, scan, links, sink, index_shared, coverage, nullptr);
}

}  // namespace kfk::validation
