// Writing records in the form the reader reads back: the fields joined by
// ";", CR LF at the end, quotes only where a field needs them.
#include "core/csv_table.hpp"

namespace kfk {

namespace {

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
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

}  // namespace

void append_csv_record(std::string& out, const std::vector<std::string>& fields) { append_fields(out, fields); }

void append_csv_record(std::string& out, std::span<const std::string_view> fields) { append_fields(out, fields); }

void write_csv_record(BlockFile& file, const std::vector<std::string>& fields) {
    append_csv_record(file.pending, fields);
    file.write_full_blocks();
}

void write_csv_record(BlockFile& file, std::span<const std::string_view> fields) {
    append_csv_record(file.pending, fields);
    file.write_full_blocks();
}

}  // namespace kfk
