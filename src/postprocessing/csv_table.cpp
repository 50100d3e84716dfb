#include "postprocessing/csv_table.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

namespace kfk {

namespace fs = std::filesystem;

namespace {

constexpr int END_OF_INPUT = -1;
constexpr std::size_t READ_CHUNK = 1 << 16;
constexpr std::size_t WRITE_BLOCK = 1 << 20;

// Characters come either from a text in memory or, chunk by chunk, from a file.
struct CharSource {
    std::ifstream* stream = nullptr;
    std::string_view source_name;
    std::string chunk;
    std::string_view data;
    std::size_t pos = 0;
};

bool refill(CharSource& src) {
    if (!src.stream) return false;
    src.chunk.resize(READ_CHUNK);
    src.stream->read(src.chunk.data(), static_cast<std::streamsize>(src.chunk.size()));
    if (src.stream->bad()) throw std::runtime_error(fmt::format("cannot read CSV file {}", src.source_name));
    src.chunk.resize(static_cast<std::size_t>(src.stream->gcount()));
    src.data = src.chunk;
    src.pos = 0;
    return !src.data.empty();
}

int peek_char(CharSource& src) {
    if (src.pos == src.data.size() && !refill(src)) return END_OF_INPUT;
    return static_cast<unsigned char>(src.data[src.pos]);
}

int get_char(CharSource& src) {
    const int c = peek_char(src);
    if (c != END_OF_INPUT) ++src.pos;
    return c;
}

// Consumes the LF of a CR LF pair after a CR was read.
void skip_lf_after_cr(CharSource& src) {
    if (peek_char(src) == '\n') get_char(src);
}

enum class FieldState { start, unquoted, quoted, after_quote };

enum class ScanResult { end_of_input, empty_line, record };

// The next field of the record, reusing the strings of the record before so
// that a stream of rows does not allocate per field.
std::string& begin_field(CsvRecord& record, std::size_t& count) {
    if (count == record.fields.size()) record.fields.emplace_back();
    std::string& field = record.fields[count++];
    field.clear();
    return field;
}

// Appends the characters of the chunk at hand up to the next special one: a
// double quote, CR or LF inside quotes, else ";", CR or LF. The caller handles
// that character and the chunk's end.
void take_run(CharSource& src, std::string& field, bool quoted) {
    const char* const begin = src.data.data() + src.pos;
    const char* const end = src.data.data() + src.data.size();
    const char separator_or_quote = quoted ? '"' : ';';
    const char* p = begin;
    while (p != end && *p != separator_or_quote && *p != '\r' && *p != '\n') ++p;
    field.append(begin, p);
    src.pos += static_cast<std::size_t>(p - begin);
}

// Most lines of a set are plain: no double quote, no CR but the one of their
// CR LF, and all of it in the chunk at hand. Such a line is split at every ";"
// with a few memchr calls instead of a state change per character. False
// (nothing consumed) for every other line.
bool scan_plain_line(CharSource& src, CsvRecord& record, std::size_t& line) {
    // Before the first chunk the data is empty and may not point anywhere;
    // memchr must not see that pointer even for zero bytes.
    if (src.pos >= src.data.size()) return false;
    const char* const begin = src.data.data() + src.pos;
    const char* const end = src.data.data() + src.data.size();
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (!lf || lf == begin || lf[-1] != '\r') return false;
    const char* const cr = lf - 1;
    const auto length = static_cast<std::size_t>(cr - begin);
    if (length == 0 || std::memchr(begin, '"', length) || std::memchr(begin, '\r', length)) return false;
    record.line_number = line;
    std::size_t count = 0;
    for (const char* p = begin;;) {
        const auto* semicolon = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(cr - p)));
        const char* field_end = semicolon ? semicolon : cr;
        begin_field(record, count).assign(p, field_end);
        if (!semicolon) break;
        p = semicolon + 1;
    }
    record.fields.resize(count);
    record.raw = std::string_view(begin, static_cast<std::size_t>(lf + 1 - begin));
    src.pos += record.raw.size();
    ++line;
    return true;
}

// Reads one record starting at the current position. `line` is the number of
// the current physical line and advances over every line end consumed, also
// those inside quoted fields.
ScanResult scan_record(CharSource& src, CsvRecord& record, std::size_t& line) {
    record.raw = {};
    if (scan_plain_line(src, record, line)) return ScanResult::record;
    record.line_number = line;
    int c = peek_char(src);
    if (c == END_OF_INPUT) return ScanResult::end_of_input;
    if (c == '\r' || c == '\n') {
        get_char(src);
        if (c == '\r') skip_lf_after_cr(src);
        ++line;
        return ScanResult::empty_line;
    }
    std::size_t count = 0;
    std::string* field = &begin_field(record, count);
    FieldState state = FieldState::start;
    std::size_t quote_line = line;
    while (true) {
        if (state != FieldState::start) take_run(src, *field, state == FieldState::quoted);
        c = get_char(src);
        if (c == END_OF_INPUT) {
            // Ending the field here would take every row after the quote as
            // its text; a table cut off or mangled like that is refused.
            if (state == FieldState::quoted)
                throw std::runtime_error(fmt::format(
                    "CSV file {}: the quoted field that begins in line {} is never closed", src.source_name, quote_line));
            break;
        }
        const char ch = static_cast<char>(c);
        if (state == FieldState::quoted) {
            if (ch == '"') {
                if (peek_char(src) == '"') {
                    get_char(src);
                    *field += '"';
                } else {
                    state = FieldState::after_quote;
                }
                continue;
            }
            if (ch == '\n' || (ch == '\r' && peek_char(src) != '\n')) ++line;
            *field += ch;
            continue;
        }
        if (state == FieldState::start && ch == '"') {
            state = FieldState::quoted;
            quote_line = line;
            continue;
        }
        if (ch == ';') {
            field = &begin_field(record, count);
            state = FieldState::start;
            continue;
        }
        if (ch == '\n' || ch == '\r') {
            if (ch == '\r') skip_lf_after_cr(src);
            ++line;
            break;
        }
        // Text after a closing quote belongs to the field, quotes included.
        if (state == FieldState::start) state = FieldState::unquoted;
        *field += ch;
    }
    record.fields.resize(count);
    return ScanResult::record;
}

void warn_too_many_fields(std::string_view source_name, const CsvRecord& record, std::size_t expected) {
    const std::string text = fmt::format("WARNING: Skipping line {} of {}: expected {} fields, found {}\n",
                                         record.line_number, source_name, expected, record.fields.size());
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
}

// Drives the scanner: header first, then the data rows fitted to its width.
void visit_records(CharSource& src, const std::function<void(const std::vector<std::string>&)>& on_header,
                   const std::function<void(const CsvRecord&)>& on_row) {
    CsvRecord record;
    std::size_t line = 1;
    std::size_t width = 0;
    bool have_header = false;
    while (true) {
        const ScanResult result = scan_record(src, record, line);
        if (result == ScanResult::end_of_input) break;
        if (result == ScanResult::empty_line) continue;
        if (!have_header) {
            have_header = true;
            width = record.fields.size();
            on_header(record.fields);
            continue;
        }
        if (record.fields.size() > width) {
            warn_too_many_fields(src.source_name, record, width);
            continue;
        }
        if (record.fields.size() < width) {
            record.fields.resize(width);
            record.raw = {};  // filled up: no longer the bytes it was read from
        }
        on_row(record);
    }
    if (!have_header) throw std::runtime_error(fmt::format("CSV file {} holds no header row", src.source_name));
}

bool needs_quotes(std::string_view field) noexcept {
    for (const char c : field)
        if (c == ';' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

void read_csv_file(const fs::path& file, const std::function<void(const std::vector<std::string>&)>& on_header,
                   const std::function<void(const CsvRecord&)>& on_row) {
    std::ifstream stream(file, std::ios::binary);
    const std::string name = file.string();
    if (!stream.is_open()) throw std::runtime_error(fmt::format("cannot open CSV file {}", name));
    CharSource src;
    src.stream = &stream;
    src.source_name = name;
    visit_records(src, on_header, on_row);
}

std::vector<CsvRecord> parse_csv_text(std::string_view text, std::string_view source_name) {
    CharSource src;
    src.source_name = source_name;
    src.data = text;
    std::vector<CsvRecord> records;
    visit_records(
        src, [&](const std::vector<std::string>& header) { records.push_back({header, 1, {}}); },
        [&](const CsvRecord& row) {
            records.push_back(row);
            records.back().raw = {};  // kept beyond the visit
        });
    return records;
}

std::size_t column_index(const std::vector<std::string>& header, std::string_view name, const fs::path& file) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return i;
    throw std::runtime_error(fmt::format("column {} missing in {}", name, file.string()));
}

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ';';
        const std::string& field = fields[i];
        if (!needs_quotes(field)) {
            out += field;
            continue;
        }
        out += '"';
        for (char c : field) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

void open_csv_writer(CsvFileWriter& writer, const fs::path& path) {
    writer.path = path;
    writer.buffer.clear();
    writer.stream.open(path, std::ios::binary | std::ios::trunc);
    if (!writer.stream.is_open()) throw std::runtime_error(fmt::format("cannot create CSV file {}", path.string()));
}

namespace {

void flush_full_block(CsvFileWriter& writer) {
    if (writer.buffer.size() < WRITE_BLOCK) return;
    writer.stream.write(writer.buffer.data(), static_cast<std::streamsize>(writer.buffer.size()));
    writer.buffer.clear();
    if (!writer.stream) throw std::runtime_error(fmt::format("cannot write CSV file {}", writer.path.string()));
}

}  // namespace

void write_csv_record(CsvFileWriter& writer, const std::vector<std::string>& fields) {
    append_csv_record(writer.buffer, fields);
    flush_full_block(writer);
}

void write_csv_record(CsvFileWriter& writer, const CsvRecord& record) {
    if (record.raw.empty()) append_csv_record(writer.buffer, record.fields);
    else writer.buffer.append(record.raw);
    flush_full_block(writer);
}

void close_csv_writer(CsvFileWriter& writer) {
    writer.stream.write(writer.buffer.data(), static_cast<std::streamsize>(writer.buffer.size()));
    writer.buffer.clear();
    writer.stream.close();
    if (!writer.stream) throw std::runtime_error(fmt::format("cannot write CSV file {}", writer.path.string()));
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
