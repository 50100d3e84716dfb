// The block scanner under the CSV readers: records found in blocks of a
// file or a text, plain lines taken whole, every other record field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/csv_table.hpp"

namespace kfk::csv_detail {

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
    // Bytes of the input before the block at hand.
    std::uint64_t block_offset = 0;
    // A record longer than this is walked over, not kept; of the others only
    // the first `kept_fields` fields are kept.
    std::size_t record_limit = CSV_RECORD_LIMIT;
    std::size_t kept_fields = SIZE_MAX;
};


// One record as scanned. A plain record is a line wholly in the block that
// ends in LF or CR LF and holds no double quote and no other CR: its fields
// are the text between the ";" of `content`, which is not split unless asked.
// Every other record has its fields, quotes undone, copied into `text`.
struct ScannedRecord {
    std::size_t line_number = 0;
    std::size_t field_count = 0;
    bool too_long = false;          // longer than the limit: no fields kept
    std::uint64_t start_offset = 0;  // of its first byte in the input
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

void init_source(CsvSource& src, std::string_view name, std::size_t block_size);

/// Takes the line at hand when it is plain; Scan::none leaves it to scan_record().
Scan take_plain_line(CsvSource& src, ScannedRecord& record, std::size_t& line);

/// Reads a record that is not plain, character by character across blocks.
/// `line` advances over every line end consumed, also those inside quotes.
Scan scan_record(CsvSource& src, ScannedRecord& record, std::size_t& line);

/// The next record, empty lines skipped; false at the end of the input.
bool next_record(CsvSource& src, ScannedRecord& record, std::size_t& line);

/// Splits a plain line into its first `count` fields; missing ones are empty.
void split_leading_fields(std::string_view content, std::size_t count, std::vector<std::string_view>& fields,
                          char separator = ';');

}  // namespace kfk::csv_detail
