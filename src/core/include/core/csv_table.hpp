// Reading a finished CSV set back, and writing rows of it again, without
// changing a byte of any field. Rows are streamed one at a time through a
// buffer of fixed size, so a set of millions of rows is handled in constant
// memory. A record longer than the buffer is read into a text of its own, up
// to CSV_RECORD_LIMIT bytes; a longer one is walked over without being kept,
// and only the fields a reader needs are kept of any record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_file.hpp"

namespace kfk {

/// Bytes read from a file at a time.
inline constexpr std::size_t CSV_READ_BLOCK = std::size_t{1} << 18;

/// The longest record the readers hold; read_csv_file() refuses a longer one,
/// naming the file and line, copy_csv_rows() copies it all the same.
inline constexpr std::size_t CSV_RECORD_LIMIT = std::size_t{16} << 20;

/// The most columns a header row may have.
inline constexpr std::size_t CSV_HEADER_COLUMNS_LIMIT = std::size_t{1} << 16;

/// The column names of a header row.
using CsvHeader = std::vector<std::string>;

/// Told the header row, gives the indices of the columns a visitor wants to
/// see, in the order it wants them.
using CsvColumnChoice = std::function<std::vector<std::size_t>(const CsvHeader& header)>;

/// A data row as the reader hands it out: the chosen fields in the chosen
/// order, with quotes undone (a row with fewer fields than the header has
/// empty ones at its end), and the number of the physical line the row begins
/// on (the header row is line 1). The fields are views valid during the visit
/// only.
struct CsvRow {
    std::span<const std::string_view> fields;
    std::size_t line_number = 0;
};

/// Visits every data row of `file` after the header row has chosen the
/// columns. Data rows are made as wide as the header: a row with fewer fields
/// is filled up with empty ones; a row with more fields is left out with a
/// warning on standard error. Empty lines are skipped. Throws
/// std::runtime_error naming the file when it cannot be opened or read, holds
/// no header row, ends inside a quoted field, or holds a record longer than
/// CSV_RECORD_LIMIT (naming its line). Exceptions thrown by the visitors pass
/// through. `block_size` only matters to tests.
void read_csv_file(const std::filesystem::path& file, const CsvColumnChoice& choose_columns,
                   const std::function<void(const CsvRow& row)>& on_row, std::size_t block_size = CSV_READ_BLOCK);

/// How a record ended: the set this program writes ends every record in CR LF.
enum class CsvLineEnd { crlf, lf, cr, end_of_input };

/// The separator and text encapsulator of a CSV file, single bytes.
struct CsvDialect {
    char separator = ';';
    char quote = '"';
};

/// A record as found, for checking a file against its description: all of
/// its fields (quotes undone), however many there are; the physical line it
/// begins on; how it ended; whether the input ended inside a quoted field. An
/// empty line is a record of its own with no fields.
struct CsvRawRecord {
    std::span<const std::string_view> fields{};
    std::size_t field_count = 0;  ///< all fields, `fields` holds the kept ones
    bool too_long = false;        ///< longer than the limit: no fields kept
    std::size_t line_number = 0;
    CsvLineEnd line_end = CsvLineEnd::crlf;
    bool open_quote = false;
    bool empty_line = false;
};

/// Visits every record of `file`, the first one included, with the block
/// reader of read_csv_file() in the given notation. Nothing is left out or
/// filled up and an open quote at the end is handed on, not thrown; only a
/// file that cannot be opened or read throws std::runtime_error.
void scan_csv_records(const std::filesystem::path& file, const CsvDialect& dialect,
                      const std::function<void(const CsvRawRecord& record)>& on_record,
                      std::size_t block_size = CSV_READ_BLOCK);

/// As above, for the validation: a record longer than `record_limit` is
/// handed on as too long instead of refused, and of every record only the
/// first `kept_fields` fields are kept (all are counted).
void scan_csv_records(const std::filesystem::path& file, const CsvDialect& dialect,
                      const std::function<void(const CsvRawRecord& record)>& on_record, std::size_t block_size,
                      std::size_t record_limit, std::size_t kept_fields = SIZE_MAX);

/// Every column of a header, in order.
std::vector<std::size_t> all_columns(const CsvHeader& header);

/// A record that owns its fields (all of them), for tests and small texts.
struct CsvRecord {
    std::vector<std::string> fields;
    std::size_t line_number = 0;
};

/// Splits one text into records by the rules of read_csv_file(), the header
/// row first. `source_name` only names the text in warnings and errors.
std::vector<CsvRecord> parse_csv_text(std::string_view text, std::string_view source_name = "text",
                                      std::size_t block_size = CSV_READ_BLOCK);

/// Index of the column named `name` in a header; throws std::runtime_error
/// naming the column and the file when it is missing.
std::size_t column_index(const CsvHeader& header, std::string_view name, const std::filesystem::path& file);

/// Appends one record to `out`: the fields joined by ";", CR LF at the end. A
/// field holding ";", a double quote, CR or LF is enclosed in double quotes
/// with its double quotes doubled; every other field is written as it is.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

/// Appends one record as append_csv_record() renders it to the file's blocks.
void write_csv_record(BlockFile& file, const std::vector<std::string>& fields);
void write_csv_record(BlockFile& file, std::span<const std::string_view> fields);

/// Writes the header row of `source` and the data rows that `keep` accepts to
/// `writer`, in their order. Reading follows read_csv_file() (`keep` sees the
/// chosen columns); every kept row is written as write_csv_record() writes
/// all its fields, which for most rows are the bytes read, copied unsplit.
void copy_csv_rows(const std::filesystem::path& source, BlockFile& writer, const CsvColumnChoice& choose_columns,
                   const std::function<bool(const CsvRow& row)>& keep, std::size_t block_size = CSV_READ_BLOCK);

/// Reads a whole number: optional blanks, an optional sign, decimal digits,
/// optional blanks. False for anything else (empty text, "5.0", "1e3") and for
/// values outside the target type.
bool parse_whole_number(std::string_view text, std::int64_t& out);
bool parse_whole_number(std::string_view text, std::int32_t& out);

}  // namespace kfk
