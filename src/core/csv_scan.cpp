#include "csv_scan.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace kfk::csv_detail {

static constexpr int END_OF_INPUT = -1;


void init_source(CsvSource& src, std::string_view name, std::size_t block_size) {
    src.name = name;
    src.capacity = std::max<std::size_t>(block_size, 1);
    src.buffer = std::make_unique_for_overwrite<char[]>(src.capacity);
}

static bool refill(CsvSource& src) {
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
    src.block_offset += src.end;
    src.pos = 0;
    src.end = got;
    src.lf_known = false;
    return got > 0;
}

static int peek_char(CsvSource& src) {
    if (src.pos == src.end && !refill(src)) return END_OF_INPUT;
    return static_cast<unsigned char>(src.buffer[src.pos]);
}

static int get_char(CsvSource& src) {
    const int c = peek_char(src);
    if (c != END_OF_INPUT) ++src.pos;
    return c;
}

// Consumes the LF of a CR LF pair after a CR was read.
static void skip_lf_after_cr(CsvSource& src) {
    if (peek_char(src) == '\n') get_char(src);
}



// Counts the ";" of a line and tells whether it is plain. Written as
// branch-free passes over at most 255 bytes with byte-wide counters, so that
// the compiler turns them into vector instructions.
static bool count_plain_separators(const char* begin, const char* end, std::size_t& separators, char separator,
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
    if (static_cast<std::size_t>(content_end - begin) > src.record_limit) return Scan::none;
    std::size_t separators = 0;
    if (!count_plain_separators(begin, content_end, separators, src.separator, src.quote)) return Scan::none;
    record.start_offset = src.block_offset + src.pos;
    src.pos += static_cast<std::size_t>(lf + 1 - begin);
    record.too_long = false;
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
// character and the block's end. Without `text` they are passed over.
static void take_run(CsvSource& src, std::string* text, bool quoted) {
    const char* const begin = src.buffer.get() + src.pos;
    const char* const end = src.buffer.get() + src.end;
    const char separator_or_quote = quoted ? src.quote : src.separator;
    const char* p = begin;
    while (p != end && *p != separator_or_quote && *p != '\r' && *p != '\n') ++p;
    if (text) text->append(begin, p);
    src.pos += static_cast<std::size_t>(p - begin);
}

static void finish_fields(ScannedRecord& record, std::size_t field_count) {
    const std::size_t n = record.too_long ? 0 : record.starts.size();
    record.fields.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t stop = i + 1 < n ? record.starts[i + 1] : record.text.size();
        record.fields[i] = std::string_view(record.text).substr(record.starts[i], stop - record.starts[i]);
    }
    record.field_count = field_count;
}

// Whether the record at hand has grown past the limit; its text goes then.
static bool outgrew_limit(const CsvSource& src, ScannedRecord& record) {
    if (record.too_long || src.block_offset + src.pos - record.start_offset <= src.record_limit) return record.too_long;
    record.too_long = true;
    record.text.clear();
    record.text.shrink_to_fit();
    record.starts.assign(1, 0);
    return true;
}

// Reads a record that is not plain, character by character across blocks.
// `line` advances over every line end consumed, also those inside quotes.
Scan scan_record(CsvSource& src, ScannedRecord& record, std::size_t& line) {
    record.plain = false;
    record.line_number = line;
    record.open_quote = false;
    record.too_long = false;
    int c = peek_char(src);
    record.start_offset = src.block_offset + src.pos;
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
    std::size_t field_count = 1;
    // The text of the field at hand is kept while the record is within the
    // limit and the field among those kept.
    std::string* text = &record.text;
    const auto keeping = [&] { return !outgrew_limit(src, record) && field_count <= src.kept_fields; };
    while (true) {
        if (state != FieldState::start) take_run(src, keeping() ? text : nullptr, state == FieldState::quoted);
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
                    if (keeping()) record.text += src.quote;
                } else {
                    state = FieldState::after_quote;
                }
                continue;
            }
            if (ch == '\n' || (ch == '\r' && peek_char(src) != '\n')) ++line;
            if (keeping()) record.text += ch;
            continue;
        }
        if (state == FieldState::start && ch == src.quote) {
            state = FieldState::quoted;
            quote_line = line;
            continue;
        }
        if (ch == src.separator) {
            if (++field_count <= src.kept_fields && !outgrew_limit(src, record))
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
        if (keeping()) record.text += ch;
    }
    // The line end is no part of the record's length.
    const std::uint64_t line_end_bytes = record.line_end == CsvLineEnd::crlf ? 2
                                         : record.line_end == CsvLineEnd::end_of_input ? 0 : 1;
    if (src.block_offset + src.pos - record.start_offset - line_end_bytes > src.record_limit) {
        record.too_long = true;
        record.text.clear();
    }
    finish_fields(record, field_count);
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
                          char separator) {
    fields.assign(count, std::string_view());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t semicolon = content.find(separator);
        fields[i] = content.substr(0, semicolon);
        if (semicolon == std::string_view::npos) break;
        content.remove_prefix(semicolon + 1);
    }
}

}  // namespace kfk::csv_detail
