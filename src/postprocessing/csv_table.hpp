// Reading a finished CSV set back, and writing rows of it again, without
// changing a byte of any field. Rows are streamed one at a time, so a set of
// millions of rows is handled in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kfk {

/// One record of a CSV file: its fields, and the number of the physical line
/// it begins on (the header row is line 1).
struct CsvRecord {
    std::vector<std::string> fields;
    std::size_t line_number = 0;
    /// The record's bytes with its CR LF when writing the fields again would
    /// give exactly these bytes (no quotes, as wide as the header); else empty.
    /// Valid during the visit only.
    std::string_view raw;
};

/// Visits the header row and then every data row of `file`. Data rows are
/// made as wide as the header: a row with fewer fields is filled up with empty
/// ones; a row with more fields is left out with a warning on standard error.
/// Empty lines are skipped. Throws std::runtime_error naming the file when it
/// cannot be opened or read, holds no header row, or ends inside a quoted
/// field. Exceptions thrown by the visitors pass through.
void read_csv_file(const std::filesystem::path& file,
                   const std::function<void(const std::vector<std::string>& header)>& on_header,
                   const std::function<void(const CsvRecord& row)>& on_row);

/// Splits one text into records by the same rules (for tests and small texts).
/// `source_name` only names the text in warnings.
std::vector<CsvRecord> parse_csv_text(std::string_view text, std::string_view source_name = "text");

/// Index of the column named `name` in a header; throws std::runtime_error
/// naming the column and the file when it is missing.
std::size_t column_index(const std::vector<std::string>& header, std::string_view name,
                         const std::filesystem::path& file);

/// Appends one record to `out`: the fields joined by ";", CR LF at the end. A
/// field holding ";", a double quote, CR or LF is enclosed in double quotes
/// with its double quotes doubled; every other field is written as it is.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);

/// A CSV file being written. Records are buffered and written in blocks.
struct CsvFileWriter {
    std::filesystem::path path;
    std::ofstream stream;
    std::string buffer;
};

/// Creates (empties) the file; throws std::runtime_error when it cannot.
void open_csv_writer(CsvFileWriter& writer, const std::filesystem::path& path);
void write_csv_record(CsvFileWriter& writer, const std::vector<std::string>& fields);
/// Writes a record read by read_csv_file(): its bytes as read where they are
/// already in written form, else its fields.
void write_csv_record(CsvFileWriter& writer, const CsvRecord& record);
/// Writes what is buffered and closes the file; throws std::runtime_error on
/// a write error.
void close_csv_writer(CsvFileWriter& writer);

/// Reads a whole number: optional blanks, an optional sign, decimal digits,
/// optional blanks. False for anything else (empty text, "5.0", "1e3") and for
/// values outside the target type.
bool parse_whole_number(std::string_view text, std::int64_t& out);
bool parse_whole_number(std::string_view text, std::int32_t& out);

}  // namespace kfk
