// The validation's own reader of a table: one pass over each block of the
// file that finds the records and their fields, and notes for every field
// whether it is ASCII, so that the value checks get views into the block and
// run the UTF-8 decoder only on the few values that need it.
//
// It reads records exactly as the shared CSV block reader does
// (scan_csv_records): the same fields with quotes undone, the same line
// numbers, line ends, empty lines and open quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/csv_table.hpp"
#include "validation/set_file.hpp"

namespace kfk::validation {

/// Bytes read from a table at a time.
inline constexpr std::size_t TABLE_READ_BLOCK = std::size_t{1} << 18;

/// The longest record that is read whole; a longer one is passed over.
inline constexpr std::size_t TABLE_RECORD_LIMIT = std::size_t{16} << 20;

/// A record as scan_csv_records() hands it out, with one flag per field:
/// true when all of its bytes are ASCII. Views are valid until the next record.
/// Beyond the fields the scanner was asked to keep, fields are only counted:
/// `fields` holds the first ones, `field_count` tells how many there are.
/// A record longer than the limit comes with `too_long` and no fields; its
/// line number, line end and open quote are those of the shared reader.
struct TableRecord {
    std::span<const std::string_view> fields{};
    std::span<const bool> ascii{};
    std::size_t field_count = 0;
    bool too_long = false;
    std::size_t line_number = 0;
    CsvLineEnd line_end = CsvLineEnd::crlf;
    bool open_quote = false;
    bool empty_line = false;
};

/// The part of a file a scanner reads: from `begin`, where a record must
/// start and whose line is `first_line`, up to the first record that starts
/// at or after `stop` (the record that crosses `stop` is read whole).
struct ScanRange {
    std::uint64_t begin = 0;
    std::uint64_t stop = UINT64_MAX;
    std::size_t first_line = 1;
};

class RecordScanner {
public:
    /// Whether the scanner follows `dialect`: a separator and an encapsulator
    /// that are ASCII, differ from each other and are no line end.
    static bool follows(const CsvDialect& dialect) noexcept;

    /// Reads `file`, which must be readable. A record longer than a block
    /// makes the block grow, up to `record_limit` bytes and a block; longer
    /// records are passed over. Only the first `kept_fields` fields of a
    /// record are kept. `block_size` and `record_limit` only matter to tests.
    RecordScanner(SetFile file, const CsvDialect& dialect, std::size_t block_size = TABLE_READ_BLOCK,
                  std::size_t record_limit = TABLE_RECORD_LIMIT, std::size_t kept_fields = SIZE_MAX,
                  ScanRange range = {});
    /// Opens `file` as open_set_file() does; throws std::runtime_error when
    /// it is no readable regular file.
    RecordScanner(const std::filesystem::path& file, const CsvDialect& dialect,
                  std::size_t block_size = TABLE_READ_BLOCK, std::size_t record_limit = TABLE_RECORD_LIMIT,
                  std::size_t kept_fields = SIZE_MAX);

    /// The next record, or null after the last one. Throws
    /// std::runtime_error when the file cannot be read.
    const TableRecord* next();

    /// The offset in the file where the next record starts (after the last
    /// one: where the reading stopped), and the line it starts on.
    [[nodiscard]] std::uint64_t position() const noexcept { return base_ + begin_; }
    [[nodiscard]] std::size_t line() const noexcept { return line_; }

private:
    enum class Outcome { record, need_more, finished };
    enum class FieldState { plain, quoted, after_quote };

    // Walks the events of the block: the bytes where the reading of a record
    // changes course (separator, encapsulator, CR, LF), found 64 bytes at a
    // time, and the non-ASCII bytes, which tell whether a field is ASCII.
    struct Events {
        const char* bytes = nullptr;
        std::size_t end = 0;
        char separator = ';';
        char quote = '"';
        std::size_t chunk = std::size_t{0} - 64;  // offset of the chunk at hand; the first is 0
        std::uint64_t pending = 0;               // its events not yet taken
        std::uint64_t high = 0;                  // its non-ASCII bytes
        std::size_t high_end = 0;                // one past the last non-ASCII byte before it; 0: none

        void load(std::size_t offset) noexcept;
        /// The next event, taken; `end` when none is left.
        std::size_t take() noexcept;
        /// Whether [start, stop) holds only ASCII; `stop` lies in the chunk at hand or at its end.
        bool ascii_between(std::size_t start, std::size_t stop) const noexcept;
    };

    Outcome scan_record();
    void read_more();
    std::size_t fill(std::size_t from);
    bool skip_refill(std::size_t& pos);
    const TableRecord* skip_long_record();
    void grow_fields();

    SetFile file_;
    char separator_;
    char quote_;
    std::size_t record_limit_;
    std::size_t most_capacity_;
    std::size_t kept_fields_;
    std::unique_ptr<char[]> buffer_;  // capacity_ bytes, then one chunk of padding
    std::size_t capacity_ = 0;
    std::uint64_t base_ = 0;  // the file offset of the block's first byte
    std::uint64_t stop_ = UINT64_MAX;
    std::size_t begin_ = 0;  // first byte of the next record
    std::size_t end_ = 0;    // end of the bytes read
    bool exhausted_ = false;
    std::size_t line_ = 1;
    Events events_{};

    struct QuotedField {
        std::size_t index, offset, size;
    };
    std::unique_ptr<std::string_view[]> field_views_;
    std::unique_ptr<bool[]> field_ascii_;
    std::size_t field_capacity_ = 0;
    std::string unquoted_;  // the text of quoted fields, quotes undone
    std::vector<QuotedField> quoted_;
    TableRecord record_;
};

}  // namespace kfk::validation
