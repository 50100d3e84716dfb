// Target (c): the CSV reader of the post-processing, alone and inside the
// audit report, the filtered export and the completeness check.
//
// The first input byte picks one file of a small finished CSV set (converted
// from the example closings at start-up); the other bytes replace that file.
// Oracles beyond the sanitizers:
//   - reading from a file in blocks gives the records that reading the text
//     in memory gives, also where a record straddles two blocks;
//   - copying the rows gives what writing their fields gives;
//   - records written back and read again are the same records;
//   - the filtered export keeps exactly the rows whose Z_NR lies in range, or
//     fails naming the file when a row has no 32-bit Z_NR;
//   - the validation's own scanner finds the records of the shared reader and
//     calls a field ASCII exactly when it is, at any block size, also with a
//     record limit and a few fields kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_parser.hpp"
#include "core/csv_set.hpp"
#include "core/log.hpp"
#include "fuzz_support.hpp"
#include "postprocessing/check_csvs.hpp"
#include "core/csv_table.hpp"
#include "postprocessing/fiscal_audit.hpp"
#include "postprocessing/sub_parser.hpp"
#include "validation/record_scanner.hpp"
#include "validation/value_checks.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kfk;

// The files the audit report reads, and two it does not.
constexpr std::string_view FUZZED_FILES[] = {"cashpointclosing.csv", "transactions.csv", "transactions_vat.csv",
                                             "businesscases.csv",    "lines.csv",        "references.csv",
                                             "payment.csv"};

fs::path set_dir() { return fuzz::scratch_dir() / "set" / "CSVs"; }

void make_base_set() {
    std::vector<fs::path> closings;
    for (const char* name : {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json", "json_Z0043_2024-03-13.json"})
        closings.push_back(fs::path(KFK_SOURCE_DIR) / "examples" / name);
    const RunResult result = run_parser({.json_list = closings, .csv_dir = set_dir().parent_path()});
    log::root().remove_file_outputs();
    if (!result.status) fuzz::fail("cannot convert the example closings: " + result.message);
}

std::vector<std::vector<std::string>> fields_of(const std::vector<CsvRecord>& records) {
    std::vector<std::vector<std::string>> fields;
    for (const CsvRecord& r : records) fields.push_back(r.fields);
    return fields;
}

// A record of one empty field is written as an empty line, which reading
// skips; such a table cannot make the round trip (no table of the set has a
// single column).
bool can_round_trip(const std::vector<CsvRecord>& records) {
    return std::none_of(records.begin(), records.end(),
                        [](const CsvRecord& r) { return r.fields.size() == 1 && r.fields[0].empty(); });
}

std::vector<CsvRecord> records_from_file(const fs::path& file, std::size_t block_size = CSV_READ_BLOCK) {
    std::vector<CsvRecord> records;
    read_csv_file(
        file,
        [&](const CsvHeader& header) {
            records.push_back({header, 1});
            return all_columns(header);
        },
        [&](const CsvRow& row) {
            records.push_back({std::vector<std::string>(row.fields.begin(), row.fields.end()), row.line_number});
        },
        block_size);
    return records;
}

// Parses the text in memory and from the file, the file in blocks of
// `block_size`; gives false when the text is no table (no header row), which
// both must agree on.
bool read_both_ways(std::string_view text, const fs::path& file, std::vector<CsvRecord>& records,
                    std::size_t block_size = CSV_READ_BLOCK) {
    bool in_memory = true, from_file = true;
    std::vector<CsvRecord> file_records;
    try {
        records = parse_csv_text(text, file.string());
    } catch (const std::runtime_error&) {
        in_memory = false;
    }
    try {
        file_records = records_from_file(file, block_size);
    } catch (const std::runtime_error&) {
        from_file = false;
    }
    if (in_memory != from_file) fuzz::fail("reading from memory and from the file disagree on the header");
    if (!in_memory) return false;
    if (records.size() != file_records.size()) fuzz::fail("reading from the file gives another record count");
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].fields != file_records[i].fields || records[i].line_number != file_records[i].line_number)
            fuzz::fail("reading from the file gives another record");
    return true;
}

// Reading the file in small blocks puts block ends everywhere in the text;
// whatever it holds must then read as it reads in one piece. The copy of
// its rows must be what writing their fields gives.
void check_block_boundaries(std::string_view text, const fs::path& file, std::uint8_t selector) {
    const std::size_t block_size = 1 + selector % 97;
    std::vector<CsvRecord> records;
    if (!read_both_ways(text, file, records, block_size)) return;
    std::string expected;
    for (const CsvRecord& r : records) append_csv_record(expected, r.fields);
    const fs::path copy = fuzz::scratch_dir() / "copy.csv";
    BlockFile writer(copy);
    copy_csv_rows(
        file, writer, all_columns, [](const CsvRow&) { return true; }, block_size);
    writer.close();
    if (fuzz::read_bytes(copy) != expected) fuzz::fail("the copy differs from the rows written field by field");
}

// The validation reads tables with a scanner of its own, in blocks whose
// ends here fall anywhere in the text; it must read what the shared reader reads.
void check_validation_scanner(const fs::path& file, std::uint8_t selector) {
    struct Seen {
        std::vector<std::string> fields;
        std::size_t line_number;
        CsvLineEnd line_end;
        bool open_quote, empty_line;
    };
    std::vector<Seen> shared;
    scan_csv_records(file, CsvDialect{}, [&](const CsvRawRecord& r) {
        shared.push_back({{r.fields.begin(), r.fields.end()}, r.line_number, r.line_end, r.open_quote, r.empty_line});
    });
    validation::RecordScanner scanner(file, CsvDialect{}, 1 + selector % 61);
    std::size_t i = 0;
    while (const validation::TableRecord* r = scanner.next()) {
        if (i == shared.size()) fuzz::fail("the validation's scanner finds more records than the shared reader");
        const Seen& s = shared[i++];
        if (!std::equal(r->fields.begin(), r->fields.end(), s.fields.begin(), s.fields.end()) ||
            r->line_number != s.line_number || r->line_end != s.line_end || r->open_quote != s.open_quote ||
            r->empty_line != s.empty_line)
            fuzz::fail("the validation's scanner reads another record than the shared reader");
        for (std::size_t k = 0; k < r->fields.size(); ++k)
            if (r->ascii[k] != validation::is_ascii(r->fields[k])) fuzz::fail("the validation's scanner misjudges ASCII");
    }
    if (i != shared.size()) fuzz::fail("the validation's scanner finds fewer records than the shared reader");
}

// Both readers hold a bounded part of a record: with a small limit and only
// a few fields kept they still agree on every record, on which ones are too
// long, and on how many fields the others have.
void check_bounded_readers(const fs::path& file, std::uint8_t selector) {
    const std::size_t limit = 1 + (selector * 7u) % 97;
    const std::size_t kept = 1 + selector % 5;
    struct Seen {
        std::vector<std::string> fields;
        std::size_t field_count, line_number;
        CsvLineEnd line_end;
        bool too_long, open_quote, empty_line;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> shared;
    scan_csv_records(
        file, CsvDialect{},
        [&](const CsvRawRecord& r) {
            shared.push_back({{r.fields.begin(), r.fields.end()}, r.field_count, r.line_number, r.line_end, r.too_long,
                              r.open_quote, r.empty_line});
        },
        1 + selector % 13, limit, kept);
    validation::RecordScanner scanner(file, CsvDialect{}, 1 + selector % 61, limit, kept);
    std::size_t i = 0;
    while (const validation::TableRecord* r = scanner.next()) {
        const Seen seen{{r->fields.begin(), r->fields.end()}, r->field_count, r->line_number, r->line_end,
                        r->too_long, r->open_quote, r->empty_line};
        if (i == shared.size() || !(seen == shared[i++]))
            fuzz::fail("with a record limit the validation's scanner reads another record than the shared reader");
    }
    if (i != shared.size()) fuzz::fail("with a record limit the validation's scanner finds fewer records");
}

void check_round_trip(const std::vector<CsvRecord>& records) {
    if (!can_round_trip(records)) return;
    std::string written;
    for (const CsvRecord& r : records) append_csv_record(written, r.fields);
    if (fields_of(parse_csv_text(written)) != fields_of(records)) fuzz::fail("records change when written back");
}

// The rows the filter must keep, or false when some row has no 32-bit Z_NR.
bool expected_subset(const std::vector<CsvRecord>& records, std::int64_t low, std::int64_t high,
                     std::vector<std::vector<std::string>>& kept) {
    const auto& header = records.front().fields;
    const auto column = std::find(header.begin(), header.end(), "Z_NR");
    if (column == header.end()) return false;
    const auto index = static_cast<std::size_t>(column - header.begin());
    kept.push_back(header);
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::int32_t z_nr = 0;
        if (!parse_whole_number(records[i].fields[index], z_nr)) return false;
        if (low <= z_nr && z_nr <= high) kept.push_back(records[i].fields);
    }
    return true;
}

void check_filtered_export(std::string_view name, bool readable, const std::vector<CsvRecord>& records,
                           std::uint8_t selector) {
    const std::int64_t from = 40 + selector % 4, to = 41 + (selector / 4) % 3;
    const RunResult result = run_sub_parser({.csv_in_dir = set_dir(), .filter_mode = "ZNR",
                                             .n1 = std::to_string(from), .n2 = std::to_string(to),
                                             .csv_out_dir = fuzz::scratch_dir() / "subsets"});
    fuzz::remove_unfinished_sets(fuzz::scratch_dir() / "subsets");
    std::vector<std::vector<std::string>> kept;
    const bool possible = readable && expected_subset(records, std::min(from, to), std::max(from, to), kept);
    if (!possible) {
        if (result.status || !result.message.ends_with(name)) fuzz::fail("the export passes a table it cannot read");
        return;
    }
    if (!result.status) fuzz::fail("the export fails on a readable table: " + result.message);
    if (fields_of(records_from_file(result.output_dir / name)) != kept) fuzz::fail("the export keeps other rows");
}

void run_audit() {
    try {
        fiscal_audit(set_dir());
    } catch (const FiscalAuditError&) {
        // A value that cannot be read back stops the report; that is its documented end.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_standard_output();
    fuzz::use_tiny_assets();
    make_base_set();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view name = FUZZED_FILES[data[0] % std::size(FUZZED_FILES)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const fs::path file = set_dir() / name;
    const std::string original = fuzz::read_bytes(file);
    fuzz::write_bytes(file, text);

    (void)count_content_lines_in(text);
    std::vector<CsvRecord> records;
    const bool readable = read_both_ways(text, file, records);
    if (readable) check_round_trip(records);
    check_block_boundaries(text, file, data[0]);
    check_validation_scanner(file, data[0]);
    check_bounded_readers(file, data[0]);
    // Each step on its own: a text that is not UTF-8 stops the completeness
    // check, while the export copies its bytes as they are.
    for (const auto& step : {std::function<void()>([&] { (void)check_csvs(set_dir(), false); }),
                             std::function<void()>(run_audit),
                             std::function<void()>([&] { check_filtered_export(name, readable, records, data[0]); })}) {
        try {
            step();
        } catch (const std::exception& e) {
            fuzz::expect_runtime_error(e);
        }
    }
    log::root().remove_file_outputs();
    if (fuzz::read_bytes(file) != text) fuzz::fail("post-processing changed a file of the set");
    fuzz::write_bytes(file, original);
    return 0;
}
