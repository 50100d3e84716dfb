#include "postprocessing/csv_table.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "core/console.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

constexpr int END_OF_INPUT = -1;

// The input, a file or a text in memory, taken in blocks into one buffer. A
// refill replaces the whole block: records that run past its end are read
// character by character, so the buffer never needs to hold one whole.
struct CsvSource {
    std::ifstream* stream = nullptr;  // null: `text` is the whole input
    std::string_view text;
    std::string_view name;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t pos = 0;  // next byte to read
    std::size_t end = 0;  // end of the bytes held
    bool exhausted = false;
    // Where the next LF at or after `pos` lies in the block (`end`: none),
    // valid while `lf_known`. A file of CR-only line ends has no LF at all;
    // searching the rest of the block anew for every line would make reading
    // it quadratic.
    std::size_t next_lf = 0;
    bool lf_known = false;
    // Called before a refill overwrites the block, for views still into it.
    std::function<void()> before_refill;
    // The notation: the set this program writes uses ";" and the double quote.
    char separator = ';';
    char quote = '"';
    // A quoted field left open at the end of the input: an error for the
    // readers of our own sets, a finding to report for the validation.
    bool tolerate_open_quote = false;
};

void init_source(CsvSource& src, std::string_view name, std::size_t block_size) {
    src.name = name;
    src.capacity = std::max<std::size_t>(block_size, 1);
    src.buffer = std::make_unique_for_overwrite<char[]>(src.capacity);
}

bool refill(CsvSource& src) {
    if (src.exhausted) return false;
    if (src.before_refill) src.before_refill();
    std::size_t got = 0;
    if (src.stream) {
        src.stream->read(src.buffer.get(), static_cast<std::streamsize>(src.capacity));
        if (src.stream->bad()) throw std::runtime_error(fmt::format("cannot read CSV file {}", src.name));
        got = static_cast<std::size_t>(src.stream->gcount());
        src.exhausted = got < src.capacity;
    } else {
        got = std::min(src.capacity, src.text.size());
        if (got) std::memcpy(src.buffer.get(), src.text.data(), got);
        src.text.remove_prefix(got);
        src.exhausted = src.text.empty();
    }
    src.pos = 0;
    src.end = got;
    src.lf_known = false;
    return got > 0;
}

int peek_char(CsvSource& src) {
    if (src.pos == src.end && !refill(src)) return END_OF_INPUT;
    return static_cast<unsigned char>(src.buffer[src.pos]);
}

int get_char(CsvSource& src) {
    const int c = peek_char(src);
    if (c != END_OF_INPUT) ++src.pos;
    return c;
}

// Consumes the LF of a CR LF pair after a CR was read.
void skip_lf_after_cr(CsvSource& src) {
    if (peek_char(src) == '\n') get_char(src);
}

// One record as scanned. A plain record is a line wholly in the block that
// ends in LF or CR LF and holds no double quote and no other CR: its fields
// are the text between the ";" of `content`, which is not split unless asked.
// Every other record has its fields, quotes undone, copied into `text`.
struct ScannedRecord {
    std::size_t line_number = 0;
    std::size_t field_count = 0;
    CsvLineEnd line_end = CsvLineEnd::crlf;
    bool open_quote = false;  // the input ended inside a quoted field
    bool plain = false;
    std::string_view content;  // plain: the line without its line end
    bool crlf = false;         // plain: the line ended in CR LF
    std::string text;          // other: the fields one after the other
    std::vector<std::size_t> starts;
    std::vector<std::string_view> fields;
};

enum class Scan { none, empty_line, record, end_of_input };

// Counts the ";" of a line and tells whether it is plain. Written as
// branch-free passes over at most 255 bytes with byte-wide counters, so that
// the compiler turns them into vector instructions.
bool count_plain_separators(const char* begin, const char* end, std::size_t& separators, char separator,
                            char quote) {
    std::size_t count = 0;
    unsigned char special = 0;
    while (begin != end) {
        const char* const stop = begin + std::min<std::size_t>(static_cast<std::size_t>(end - begin), 255);
        unsigned char part = 0;
        for (const char* p = begin; p != stop; ++p) {
            const char c = *p;
            part = static_cast<unsigned char>(part + (c == separator));
            special = static_cast<unsigned char>(special | (c == quote) | (c == '\r'));
        }
        count += part;
        begin = stop;
    }
    separators = count;
    return special == 0;
}

// Takes the line at hand when it is plain; Scan::none leaves it to
// scan_record().
Scan take_plain_line(CsvSource& src, ScannedRecord& record, std::size_t& line) {
    // Before the first block the buffer holds nothing to search.
    if (src.pos >= src.end) return Scan::none;
    const char* const begin = src.buffer.get() + src.pos;
    if (!src.lf_known || src.next_lf < src.pos) {
        const auto* found = static_cast<const char*>(std::memchr(begin, '\n', src.end - src.pos));
        src.next_lf = found ? static_cast<std::size_t>(found - src.buffer.get()) : src.end;
        src.lf_known = true;
    }
    if (src.next_lf == src.end) return Scan::none;
    const char* const lf = src.buffer.get() + src.next_lf;
    const bool crlf = lf != begin && lf[-1] == '\r';
    const char* const content_end = crlf ? lf - 1 : lf;
    std::size_t separators = 0;
    if (!count_plain_separators(begin, content_end, separators, src.separator, src.quote)) return Scan::none;
    src.pos += static_cast<std::size_t>(lf + 1 - begin);
    record.line_number = line++;
    record.line_end = crlf ? CsvLineEnd::crlf : CsvLineEnd::lf;
    record.open_quote = false;
    if (content_end == begin) return Scan::empty_line;
    record.plain = true;
    record.content = std::string_view(begin, static_cast<std::size_t>(content_end - begin));
    record.crlf = crlf;
    record.field_count = separators + 1;
    return Scan::record;
}

enum class FieldState { start, unquoted, quoted, after_quote };

// Appends the characters of the block at hand up to the next special one: a
// double quote inside quotes, else ";"; and CR or LF. The caller handles that
// character and the block's end.
void take_run(CsvSource& src, std::string& text, bool quoted) {
    const char* const begin = src.buffer.get() + src.pos;
    const char* const end = src.buffer.get() + src.end;
    const char separator_or_quote = quoted ? src.quote : src.separator;
    const char* p = begin;
    while (p != end && *p != separator_or_quote && *p != '\r' && *p != '\n') ++p;
    text.append(begin, p);
    src.pos += static_cast<std::size_t>(p - begin);
}

void finish_fields(ScannedRecord& record) {
    const std::size_t n = record.starts.size();
    record.fields.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t stop = i + 1 < n ? record.starts[i + 1] : record.text.size();
        record.fields[i] = std::string_view(record.text).substr(record.starts[i], stop - record.starts[i]);
    }
    record.field_count = n;
}

// Reads a record that is not plain, character by character across blocks.
// `line` advances over every line end consumed, also those inside quotes.
Scan scan_record(CsvSource& src, ScannedRecord& record, std::size_t& line) {
    record.plain = false;
    record.line_number = line;
    record.open_quote = false;
    int c = peek_char(src);
    if (c == END_OF_INPUT) return Scan::end_of_input;
    if (c == '\r' || c == '\n') {
        get_char(src);
        record.line_end = c == '\r' ? (peek_char(src) == '\n' ? CsvLineEnd::crlf : CsvLineEnd::cr) : CsvLineEnd::lf;
        if (c == '\r') skip_lf_after_cr(src);
        ++line;
        return Scan::empty_line;
    }
    record.text.clear();
    record.starts.assign(1, 0);
    FieldState state = FieldState::start;
    std::size_t quote_line = line;
    while (true) {
        if (state != FieldState::start) take_run(src, record.text, state == FieldState::quoted);
        c = get_char(src);
        if (c == END_OF_INPUT) {
            // Ending the field here would take every row after the quote as
            // its text; a table cut off or mangled like that is refused.
            if (state == FieldState::quoted && !src.tolerate_open_quote)
                throw std::runtime_error(fmt::format(
                    "CSV file {}: the quoted field that begins in line {} is never closed", src.name, quote_line));
            record.open_quote = state == FieldState::quoted;
            record.line_end = CsvLineEnd::end_of_input;
            break;
        }
        const char ch = static_cast<char>(c);
        if (state == FieldState::quoted) {
            if (ch == src.quote) {
                if (peek_char(src) == src.quote) {
                    get_char(src);
                    record.text += src.quote;
                } else {
                    state = FieldState::after_quote;
                }
                continue;
            }
            if (ch == '\n' || (ch == '\r' && peek_char(src) != '\n')) ++line;
            record.text += ch;
            continue;
        }
        if (state == FieldState::start && ch == src.quote) {
            state = FieldState::quoted;
            quote_line = line;
            continue;
        }
        if (ch == src.separator) {
            record.starts.push_back(record.text.size());
            state = FieldState::start;
            continue;
        }
        if (ch == '\n' || ch == '\r') {
            record.line_end =
                ch == '\r' ? (peek_char(src) == '\n' ? CsvLineEnd::crlf : CsvLineEnd::cr) : CsvLineEnd::lf;
            if (ch == '\r') skip_lf_after_cr(src);
            ++line;
            break;
        }
        // Text after a closing quote belongs to the field, quotes included.
        if (state == FieldState::start) state = FieldState::unquoted;
        record.text += ch;
    }
    finish_fields(record);
    return Scan::record;
}

// The next record, empty lines skipped; false at the end of the input.
bool next_record(CsvSource& src, ScannedRecord& record, std::size_t& line) {
    while (true) {
        Scan result = take_plain_line(src, record, line);
        if (result == Scan::none) result = scan_record(src, record, line);
        if (result == Scan::record) return true;
        if (result == Scan::end_of_input) return false;
    }
}

// Splits a plain line into its first `count` fields; missing ones are empty.
void split_leading_fields(std::string_view content, std::size_t count, std::vector<std::string_view>& fields,
                          char separator = ';') {
    fields.assign(count, std::string_view());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t semicolon = content.find(separator);
        fields[i] = content.substr(0, semicolon);
        if (semicolon == std::string_view::npos) break;
        content.remove_prefix(semicolon + 1);
    }
}

void warn_too_many_fields(std::string_view source_name, const ScannedRecord& record, std::size_t expected) {
    write_error_line(fmt::format("WARNING: Skipping line {} of {}: expected {} fields, found {}", record.line_number,
                                 source_name, expected, record.field_count));
}

CsvHeader header_of(ScannedRecord& record) {
    if (record.plain) split_leading_fields(record.content, record.field_count, record.fields);
    return CsvHeader(record.fields.begin(), record.fields.end());
}

// Drives the scanner: the header row chooses the columns, then each data row
// that is not too wide goes to `on_row` with the chosen fields. A row that is
// not plain is filled up to the header's width first.
template <typename OnHeader, typename OnRow>
void visit_rows(CsvSource& src, const CsvColumnChoice& choose_columns, OnHeader on_header, OnRow on_row) {
    ScannedRecord record;
    std::size_t line = 1;
    if (!next_record(src, record, line))
        throw std::runtime_error(fmt::format("CSV file {} holds no header row", src.name));
    const CsvHeader header = header_of(record);
    on_header(header);
    const std::vector<std::size_t> columns = choose_columns(header);
    const std::size_t width = header.size();
    const std::size_t leading = columns.empty() ? 0 : *std::max_element(columns.begin(), columns.end()) + 1;
    std::vector<std::string_view> split;
    std::vector<std::string_view> chosen(columns.size());
    while (next_record(src, record, line)) {
        if (record.field_count > width) {
            warn_too_many_fields(src.name, record, width);
            continue;
        }
        if (!record.plain) record.fields.resize(width);
        const std::vector<std::string_view>& fields = record.plain ? split : record.fields;
        if (record.plain) split_leading_fields(record.content, leading, split);
        for (std::size_t k = 0; k < columns.size(); ++k)
            chosen[k] = columns[k] < fields.size() ? fields[columns[k]] : std::string_view();
        on_row(record, CsvRow{chosen, record.line_number});
    }
}

// `name` and `stream` must outlive the source.
void open_file_source(CsvSource& src, std::ifstream& stream, const fs::path& file, const std::string& name,
                      std::size_t block_size) {
    stream.open(file, std::ios::binary);
    if (!stream.is_open()) throw std::runtime_error(fmt::format("cannot open CSV file {}", name));
    src.stream = &stream;
    init_source(src, name, block_size);
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

void read_csv_file(const fs::path& file, const CsvColumnChoice& choose_columns,
                   const std::function<void(const CsvRow&)>& on_row, std::size_t block_size) {
    const std::string name = file.string();
    std::ifstream stream;
    CsvSource src;
    open_file_source(src, stream, file, name, block_size);
    visit_rows(
        src, choose_columns, [](const CsvHeader&) {}, [&](const ScannedRecord&, const CsvRow& row) { on_row(row); });
}

void scan_csv_records(const fs::path& file, const CsvDialect& dialect,
                      const std::function<void(const CsvRawRecord& record)>& on_record, std::size_t block_size) {
    const std::string name = file.string();
    std::ifstream stream;
    CsvSource src;
    open_file_source(src, stream, file, name, block_size);
    src.separator = dialect.separator;
    src.quote = dialect.quote;
    src.tolerate_open_quote = true;
    ScannedRecord record;
    std::size_t line = 1;
    std::vector<std::string_view> split;
    while (true) {
        Scan result = take_plain_line(src, record, line);
        if (result == Scan::none) result = scan_record(src, record, line);
        if (result == Scan::end_of_input) return;
        CsvRawRecord raw{.line_number = record.line_number,
                         .line_end = record.line_end,
                         .open_quote = record.open_quote,
                         .empty_line = result == Scan::empty_line};
        if (!raw.empty_line) {
            if (record.plain) split_leading_fields(record.content, record.field_count, split, dialect.separator);
            raw.fields = record.plain ? split : record.fields;
        }
        on_record(raw);
    }
}

std::vector<std::size_t> all_columns(const CsvHeader& header) {
    std::vector<std::size_t> columns(header.size());
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = i;
    return columns;
}

std::vector<CsvRecord> parse_csv_text(std::string_view text, std::string_view source_name, std::size_t block_size) {
    CsvSource src;
    src.text = text;
    init_source(src, source_name, block_size);
    std::vector<CsvRecord> records;
    visit_rows(
        src, all_columns, [&](const CsvHeader& header) { records.push_back({header, 1}); },
        [&](const ScannedRecord&, const CsvRow& row) {
            records.push_back({std::vector<std::string>(row.fields.begin(), row.fields.end()), row.line_number});
        });
    return records;
}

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
        run_begin = run_end = nullptr;
    };
    src.before_refill = write_run;
    std::size_t width = 0;
    visit_rows(
        src, choose_columns,
        [&](const CsvHeader& header) {
            width = header.size();
            write_csv_record(writer, header);
        },
        [&](const ScannedRecord& record, const CsvRow& row) {
            if (!keep(row)) return;
            if (record.plain && record.crlf && record.field_count == width) {
                if (record.content.data() != run_end) {
                    write_run();
                    run_begin = record.content.data();
                }
                run_end = record.content.data() + record.content.size() + 2;
                return;
            }
            write_run();
            if (!record.plain) {
                write_csv_record(writer, record.fields);
                return;
            }
            // Its line end or its missing fields differ from the written form;
            // no field of a plain line needs quotes.
            writer.pending.append(record.content).append(width - record.field_count, ';').append("\r\n");
            writer.write_full_blocks();
        });
    write_run();
}

bool parse_whole_number(std::string_view text, std::int64_t& out) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign; a sign alone is no number.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    if (text.empty()) return false;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

bool parse_whole_number(std::string_view text, std::int32_t& out) {
    std::int64_t wide = 0;
    if (!parse_whole_number(text, wide)) return false;
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(wide);
    return true;
}

}  // namespace kfk
