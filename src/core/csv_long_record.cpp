#include "csv_long_record.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

namespace kfk::csv_detail {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 16;
constexpr int END = -1;

// The file's bytes from a position on, a block at a time, with the position
// of the next byte known so that a field can be read twice.
class ByteReader {
public:
    ByteReader(const fs::path& file, std::uint64_t offset) : file_(file), in_(file, std::ios::binary) {
        if (!in_.is_open()) throw std::runtime_error(fmt::format("cannot open CSV file {}", file.string()));
        seek(offset);
    }
    int peek() {
        if (pos_ == end_ && !refill()) return END;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    int get() {
        const int c = peek();
        if (c != END) ++pos_;
        return c;
    }
    [[nodiscard]] std::uint64_t position() const noexcept { return block_offset_ + pos_; }
    void seek(std::uint64_t offset) {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_) throw std::runtime_error(fmt::format("cannot read CSV file {}", file_.string()));
        block_offset_ = offset;
        pos_ = end_ = 0;
    }

private:
    bool refill() {
        block_offset_ += end_;
        in_.read(buffer_.get(), static_cast<std::streamsize>(BLOCK));
        if (in_.bad()) throw std::runtime_error(fmt::format("cannot read CSV file {}", file_.string()));
        pos_ = 0;
        end_ = static_cast<std::size_t>(in_.gcount());
        return end_ > 0;
    }

    fs::path file_;
    std::ifstream in_;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(BLOCK);
    std::uint64_t block_offset_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

enum class FieldEnd { separator, record };

// Reads one field by the readers' rules (quotes open only at a field's start,
// a doubled one inside stands for itself, text after the closing one belongs
// to the field; CR, LF or CR LF outside quotes end the record), handing each
// character of its text to `take`.
template <typename Take>
FieldEnd read_field(ByteReader& in, Take take) {
    bool quoted = false;
    if (in.peek() == '"') {
        in.get();
        quoted = true;
    }
    while (true) {
        const int c = in.get();
        if (c == END) return FieldEnd::record;
        const char ch = static_cast<char>(c);
        if (quoted) {
            if (ch == '"') {
                if (in.peek() == '"') {
                    in.get();
                    take('"');
                } else {
                    quoted = false;
                }
                continue;
            }
            take(ch);
            continue;
        }
        if (ch == ';') return FieldEnd::separator;
        if (ch == '\n') return FieldEnd::record;
        if (ch == '\r') {
            if (in.peek() == '\n') in.get();
            return FieldEnd::record;
        }
        take(ch);
    }
}

}  // namespace

std::vector<std::string> long_record_fields(const fs::path& file, std::uint64_t offset,
                                            const std::vector<std::size_t>& columns, std::size_t limit) {
    std::vector<std::string> values(columns.size());
    ByteReader in(file, offset);
    const std::size_t last = columns.empty() ? 0 : *std::max_element(columns.begin(), columns.end());
    for (std::size_t index = 0; index <= last; ++index) {
        std::vector<std::string*> into;
        for (std::size_t k = 0; k < columns.size(); ++k)
            if (columns[k] == index) into.push_back(&values[k]);
        const FieldEnd end = read_field(in, [&](char c) {
            for (std::string* value : into)
                if (value->size() < limit) *value += c;
        });
        if (end == FieldEnd::record) break;
    }
    return values;
}

void copy_long_record(const fs::path& file, std::uint64_t offset, std::size_t width, BlockFile& writer) {
    ByteReader in(file, offset);
    std::size_t written = 0;
    while (true) {
        // Whether the field needs quotes is known at its end only: it is
        // read once to tell, and again to be written.
        const std::uint64_t start = in.position();
        bool needs_quotes = false;
        read_field(in, [&](char c) { needs_quotes = needs_quotes || c == ';' || c == '"' || c == '\r' || c == '\n'; });
        in.seek(start);
        if (written > 0) writer.pending += ';';
        if (needs_quotes) writer.pending += '"';
        const FieldEnd end = read_field(in, [&](char c) {
            if (needs_quotes && c == '"') writer.pending += '"';
            writer.pending += c;
            writer.write_full_blocks();
        });
        if (needs_quotes) writer.pending += '"';
        ++written;
        if (end == FieldEnd::record) break;
    }
    if (written < width) writer.pending.append(width - written, ';');
    writer.pending += "\r\n";
    writer.write_full_blocks();
}

}  // namespace kfk::csv_detail
