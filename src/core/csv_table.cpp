/*
 * Reads CSV input one record at a time from the block scanner and passes rows to callbacks, copies
 * filtered rows to a BlockFile and parses whole numbers. Reading with a header goes through
 * visit_rows(): the first record that is not empty is the header, the caller picks columns from
 * it, and the data rows follow with just those columns. scan_csv_records() bypasses this and
 * reports raw records, empty lines included. The views given to callbacks point into the source's
 * block or the record's text, which further reading overwrites, so a callback must copy what it
 * wants to keep.
 */
#include "core/csv_table.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "core/console.hpp"
#include "csv_long_record.hpp"
#include "csv_scan.hpp"

namespace kfk {

namespace fs = std::filesystem;

using csv_detail::CsvSource;
using csv_detail::Scan;
using csv_detail::ScannedRecord;
using csv_detail::init_source;
using csv_detail::next_record;
using csv_detail::scan_record;
using csv_detail::split_leading_fields;
using csv_detail::take_plain_line;

namespace {

void warn_too_many_fields(std::string_view source_name, const ScannedRecord& record, std::size_t expected) {
    write_error_line(fmt::format("WARNING: Skipping line {} of {}: expected {} fields, found {}", record.line_number,
                                 source_name, expected, record.field_count));
}

[[noreturn]] void refuse_long_record(const CsvSource& src, const ScannedRecord& record) {
    throw std::runtime_error(fmt::format("Datensatz länger als 16 MiB in {}, Zeile {}", src.name, record.line_number));
}

// Turns the first record into the header. The length is tested first because a record over the
// limit has no fields kept and would pass as a header without columns. Only a plain record still
// needs splitting; scan_record() has already filled `fields` for the others.
CsvHeader header_of(const CsvSource& src, ScannedRecord& record) {
    if (record.too_long) refuse_long_record(src, record);
    if (record.field_count > CSV_HEADER_COLUMNS_LIMIT)
        throw std::runtime_error(
            fmt::format("Kopfzeile mit mehr als {} Spalten in {}", CSV_HEADER_COLUMNS_LIMIT, src.name));
    if (record.plain) split_leading_fields(record.content, record.field_count, record.fields);
    return CsvHeader(record.fields.begin(), record.fields.end());
}

// Drives the scanner: the header row chooses the columns, then each data row
// that is not too wide goes to `on_row` with the chosen fields. A row that is
// not plain is filled up to the header's width first. A row longer than the
// limit goes to `on_long` with the columns, its fields not read.
template <typename OnHeader, typename OnRow, typename OnLong>
void visit_rows(CsvSource& src, const CsvColumnChoice& choose_columns, OnHeader on_header, OnRow on_row,
                OnLong on_long) {
    ScannedRecord record;
    std::size_t line = 1;
    // Bounds the field texts kept for a header that is not plain. The scanner goes on counting
    // past this number, so header_of() still sees the true field_count and can refuse the row.
    src.kept_fields = CSV_HEADER_COLUMNS_LIMIT + 1;
    if (!next_record(src, record, line))
        throw std::runtime_error(fmt::format("CSV file {} holds no header row", src.name));
    const CsvHeader header = header_of(src, record);
    // Runs before the columns are chosen, so on_header has already taken effect when
    // choose_columns throws, for instance through column_index().
    on_header(header);
    const std::vector<std::size_t> columns = choose_columns(header);
    const std::size_t width = header.size();
    // One field more than the header tells a row that is too wide.
    src.kept_fields = width + 1;
    // A plain row is split only as far as the highest chosen column: columns 3 and 1 give 4, and
    // the rest of a 200-field row stays unsplit. Without columns there is no maximum to
    // dereference, hence the 0.
    const std::size_t leading = columns.empty() ? 0 : *std::max_element(columns.begin(), columns.end()) + 1;
    std::vector<std::string_view> split;
    std::vector<std::string_view> chosen(columns.size());
    while (next_record(src, record, line)) {
        // Tested before the length, since the scanner counts fields even in a record it does not
        // keep: a row both too wide and too long is skipped with a warning and does not reach
        // on_long.
        if (record.field_count > width) {
            warn_too_many_fields(src.name, record, width);
            continue;
        }
        if (record.too_long) {
            on_long(record, columns);
            continue;
        }
        // Missing fields become empty views. copy_csv_rows() relies on this when it writes
        // record.fields at full width.
        if (!record.plain) record.fields.resize(width);
        const std::vector<std::string_view>& fields = record.plain ? split : record.fields;
        if (record.plain) split_leading_fields(record.content, leading, split);
        // `chosen` follows the order of `columns`, not that of the file. An index beyond the
        // fields at hand yields an empty view.
        for (std::size_t k = 0; k < columns.size(); ++k)
            chosen[k] = columns[k] < fields.size() ? fields[columns[k]] : std::string_view();
        on_row(record, CsvRow{chosen, record.line_number});
    }
}

// `name` and `stream` must outlive the source.
void open_file_source(CsvSource& src, std::ifstream& stream, const fs::path& file, const std::string& name,
                      std::size_t block_size) {
    // Binary mode keeps CR LF as it stands in the file, so the line ends can be told apart and
    // start_offset counts real bytes.
    stream.open(file, std::ios::binary);
    if (!stream.is_open()) throw std::runtime_error(fmt::format("cannot open CSV file {}", name));
    src.stream = &stream;
    init_source(src, name, block_size);
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// Runs the reading of `file`; running out of memory ends it with a message
// naming the file instead of the bare std::bad_alloc.
template <typename Read>
void named_out_of_memory(const fs::path& file, Read read) {
    try {
        // The caller's callbacks run in here as well, so memory they run out of is reported under
        // this file's name too.
        read();
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Zu wenig Arbeitsspeicher beim Lesen von " + file.string());
    }
}

}  // namespace

// The header row goes to choose_columns but not to on_row. A row over the record limit ends the
// reading with an exception, after the rows before it have been delivered.
void read_csv_file(const fs::path& file, const CsvColumnChoice& choose_columns,
                   const std::function<void(const CsvRow&)>& on_row, std::size_t block_size) {
    const std::string name = file.string();
    std::ifstream stream;
    CsvSource src;
    open_file_source(src, stream, file, name, block_size);
    named_out_of_memory(file, [&] {
        visit_rows(
            src, choose_columns, [](const CsvHeader&) {},
            [&](const ScannedRecord&, const CsvRow& row) { on_row(row); },
            [&](const ScannedRecord& record, const std::vector<std::size_t>&) { refuse_long_record(src, record); });
    });
}

void scan_csv_records(const fs::path& file, const CsvDialect& dialect,
                      const std::function<void(const CsvRawRecord& record)>& on_record, std::size_t block_size) {
    // The readers of a set refuse a record they cannot hold.
    scan_csv_records(
        file, dialect,
        [&](const CsvRawRecord& record) {
            if (record.too_long)
                throw std::runtime_error(
                    fmt::format("Datensatz länger als 16 MiB in {}, Zeile {}", file.string(), record.line_number));
            on_record(record);
        },
        block_size, CSV_RECORD_LIMIT);
}

void scan_csv_records(const fs::path& file, const CsvDialect& dialect,
                      const std::function<void(const CsvRawRecord& record)>& on_record, std::size_t block_size,
                      std::size_t record_limit, std::size_t kept_fields) {
    const std::string name = file.string();
    std::ifstream stream;
    CsvSource src;
    open_file_source(src, stream, file, name, block_size);
    src.separator = dialect.separator;
    src.quote = dialect.quote;
    // An open quote at the end of the input is passed on in raw.open_quote instead of thrown.
    src.tolerate_open_quote = true;
    src.record_limit = record_limit;
    src.kept_fields = kept_fields;
    ScannedRecord record;
    std::size_t line = 1;
    std::vector<std::string_view> split;
    named_out_of_memory(file, [&] {
        while (true) {
            Scan result = take_plain_line(src, record, line);
            if (result == Scan::none) result = scan_record(src, record, line);
            if (result == Scan::end_of_input) return;
            const bool empty_line = result == Scan::empty_line;
            // For an empty line the scanner leaves field_count as the previous record set it, so
            // the 0 has to be given here.
            CsvRawRecord raw{.field_count = empty_line || record.too_long ? 0 : record.field_count,
                             .too_long = !empty_line && record.too_long,
                             .line_number = record.line_number,
                             .line_end = record.line_end,
                             .open_quote = record.open_quote,
                             .empty_line = empty_line};
            // field_count tells how many fields the record has, `fields` holds at most kept_fields
            // of them: "a,b,c" with the separator "," and kept_fields 2 reports 3 and holds "a"
            // and "b".
            if (!empty_line && !record.too_long) {
                if (record.plain)
                    split_leading_fields(record.content, std::min(record.field_count, kept_fields), split,
                                         dialect.separator);
                raw.fields = record.plain ? split : record.fields;
            }
            on_record(raw);
        }
    });
}

std::vector<std::size_t> all_columns(const CsvHeader& header) {
    std::vector<std::size_t> columns(header.size());
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = i;
    return columns;
}

// Data rows come out as wide as the header: under "a;b;c" the row "1;2" gives "1", "2" and an
// empty field. A text without any record throws, as there is no header row.
std::vector<CsvRecord> parse_csv_text(std::string_view text, std::string_view source_name, std::size_t block_size) {
    CsvSource src;
    src.text = text;
    init_source(src, source_name, block_size);
    std::vector<CsvRecord> records;
    visit_rows(
        src, all_columns, [&](const CsvHeader& header) { records.push_back({header, 1}); },
        [&](const ScannedRecord&, const CsvRow& row) {
            records.push_back({std::vector<std::string>(row.fields.begin(), row.fields.end()), row.line_number});
        },
        [&](const ScannedRecord& record, const std::vector<std::size_t>&) { refuse_long_record(src, record); });
    return records;
}

// The match is exact, and of several columns with the same name the first one counts.
std::size_t column_index(const CsvHeader& header, std::string_view name, const fs::path& file) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return i;
    throw std::runtime_error(fmt::format("column {} missing in {}", name, file.string()));
}

void copy_csv_rows(const fs::path& source, BlockFile& writer, const CsvColumnChoice& choose_columns,
                   const std::function<bool(const CsvRow&)>& keep, std::size_t block_size) {
    const std::string name = source.string();
    std::ifstream stream;
    CsvSource src;
    open_file_source(src, stream, source, name, block_size);

    // Kept plain lines that end in CR LF are already in written form; a run
    // of them that lie one after the other in the block is written in one go,
    // before the block is refilled at the latest.
    const char* run_begin = nullptr;
    const char* run_end = nullptr;
    const auto write_run = [&] {
        if (run_begin != run_end)
            writer.write(std::string_view(run_begin, static_cast<std::size_t>(run_end - run_begin)));
        // The block's memory is reused by the next refill, so pointers left standing would then
        // refer to other bytes.
        run_begin = run_end = nullptr;
    };
    src.before_refill = write_run;
    std::size_t width = 0;
    named_out_of_memory(source, [&] {
        visit_rows(
            src, choose_columns,
            [&](const CsvHeader& header) {
                width = header.size();
                write_csv_record(writer, header);
            },
            [&](const ScannedRecord& record, const CsvRow& row) {
                if (!keep(row)) return;
                if (record.plain && record.crlf && record.field_count == width) {
                    // run_end is where the next line starts if nothing lies between. With "a;b"
                    // and CR LF at byte 0 the run ends at 5; a kept line at 5 extends it. If that
                    // line is dropped, the next kept one starts at 10, so bytes 0 to 5 are written
                    // and a new run begins.
                    if (record.content.data() != run_end) {
                        write_run();
                        run_begin = record.content.data();
                    }
                    // The 2 takes in the CR LF, which `content` leaves out.
                    run_end = record.content.data() + record.content.size() + 2;
                    return;
                }
                // The run holds earlier rows and must go out first to keep the order of the
                // source. Of the rows below, a plain "a;b" at width 4 becomes "a;b;;" with CR LF;
                // width - field_count cannot wrap because visit_rows() has dropped wider rows.
                write_run();
                if (!record.plain) {
                    write_csv_record(writer, record.fields);
                    return;
                }
                // Its line end or its missing fields differ from the written form;
                // no field of a plain line needs quotes.
                writer.pending.append(record.content).append(width - record.field_count, ';').append("\r\n");
                writer.write_full_blocks();
            },
            // A record too long to hold is read again for the chosen fields and,
            // when kept, copied field by field: the export never drops a row.
            [&](const ScannedRecord& record, const std::vector<std::size_t>& columns) {
                const std::vector<std::string> values =
                    csv_detail::long_record_fields(source, record.start_offset, columns, CSV_RECORD_LIMIT);
                // `values` owns the text and must live until keep() has returned.
                const std::vector<std::string_view> views(values.begin(), values.end());
                if (!keep(CsvRow{views, record.line_number})) return;
                write_run();
                csv_detail::copy_long_record(source, record.start_offset, width, writer);
            });
    });
    // The scanner does not call before_refill once the input is exhausted, so the last run is
    // still waiting here.
    write_run();
}

// Accepts blanks around the number and one leading plus sign: " +7 " gives 7, while "+-7", "+ 7",
// "12x" and values beyond 64 bits are refused. `out` changes only on success.
bool parse_whole_number(std::string_view text, std::int64_t& out) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign; a sign alone is no number.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    if (text.empty()) return false;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` with the end of the text refuses a number followed by anything else, which
    // from_chars alone would accept.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

// Parses in 64 bits and then checks the range, so 3000000000 is refused instead of being cut to 32
// bits.
bool parse_whole_number(std::string_view text, std::int32_t& out) {
    std::int64_t wide = 0;
    if (!parse_whole_number(text, wide)) return false;
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(wide);
    return true;
}

}  // namespace kfk
