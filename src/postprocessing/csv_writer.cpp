// Writing records in the form the reader reads back: the fields joined by
// ";", CR LF at the end, quotes only where a field needs them.
#include "postprocessing/csv_table.hpp"

#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

#include "core/system_errors.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

// Fill level in bytes, 65536, at which the buffer is written out; not an upper limit on its size.
constexpr std::size_t WRITE_BLOCK = std::size_t{1} << 16;

bool needs_quotes(std::string_view field) noexcept {
    for (const char c : field)
        if (c == ';' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

template <typename Fields>
void append_fields(std::string& out, const Fields& fields) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out += ';';
        first = false;
        if (!needs_quotes(field)) {
            out += field;
            continue;
        }
        out += '"';
        for (char c : field) {
            // A double quote inside the field is written twice, so a"b becomes "a""b".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

// The stream keeps no error number; the failing write(2) left it in errno.
[[noreturn]] void throw_stream_error(const CsvFileWriter& writer, int error) {
    throw_write_error(writer.path, error ? error : EIO);
}

void write_block(CsvFileWriter& writer, std::string_view bytes) {
    // Cleared first so that an error number left by an earlier call is not blamed on this write.
    errno = 0;
    writer.stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!writer.stream) throw_stream_error(writer, errno);
}

void flush_buffer(CsvFileWriter& writer) {
    write_block(writer, writer.buffer);
    // Reached only when the write succeeded; after an exception the bytes are still in the buffer.
    writer.buffer.clear();
}

}  // namespace

void append_csv_record(std::string& out, const std::vector<std::string>& fields) { append_fields(out, fields); }

void append_csv_record(std::string& out, std::span<const std::string_view> fields) { append_fields(out, fields); }

void open_csv_writer(CsvFileWriter& writer, const fs::path& path) {
    writer.path = path;
    writer.buffer.clear();
    errno = 0;
    writer.stream.open(path, std::ios::binary | std::ios::trunc);
    if (!writer.stream.is_open()) throw FileSystemError("Anlegen", path, errno ? errno : EIO);
}

void write_csv_record(CsvFileWriter& writer, const std::vector<std::string>& fields) {
    append_csv_record(writer.buffer, fields);
    write_full_blocks(writer);
}

void write_csv_record(CsvFileWriter& writer, std::span<const std::string_view> fields) {
    append_csv_record(writer.buffer, fields);
    write_full_blocks(writer);
}

// Has to be called for every writer: CsvFileWriter has no destructor of its own, so records still
// in its buffer would be lost without a message. Closing also writes out what the stream itself
// holds back, so a full disk may show up only here.
void close_csv_writer(CsvFileWriter& writer) {
    flush_buffer(writer);
    errno = 0;
    writer.stream.close();
    if (!writer.stream) throw_stream_error(writer, errno);
}

// Writes the whole buffer, not a multiple of WRITE_BLOCK: with 65530 bytes held, a record of 20
// more sends 65550 at once. Records are therefore never split between two writes from the buffer.
void write_full_blocks(CsvFileWriter& writer) {
    if (writer.buffer.size() >= WRITE_BLOCK) flush_buffer(writer);
}

// Large runs go to the file directly, small ones through the buffer.
void write_csv_bytes(CsvFileWriter& writer, std::string_view bytes) {
    if (bytes.size() < WRITE_BLOCK) {
        writer.buffer.append(bytes);
        write_full_blocks(writer);
        return;
    }
    // Earlier records must reach the file before these bytes, or the rows would change their
    // order.
    if (!writer.buffer.empty()) flush_buffer(writer);
    write_block(writer, bytes);
}

}  // namespace kfk
