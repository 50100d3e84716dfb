/*
 * Reads a TAR archive from a stream, front to back, one member at a time. Each call of next()
 * moves past whatever is left of the previous member, checks the following header blocks and
 * returns the next regular file, taking in long-name headers and passing over other entry types on
 * the way. The content may then be fetched once with read_content() or left alone. The reader
 * counts the bytes consumed so that it can compare sizes with the rest of the archive and name
 * offsets in its errors. Damage is reported by throwing TarError.
 */
#include "tse/tar_reader.hpp"

#include "tse/export_findings.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kfk::tse {

namespace {

constexpr std::size_t BLOCK = 512;
// Names, sizes and headers larger than this are no TSE's export; a PAX or GNU
// long name of more is refused rather than read.
constexpr std::uint64_t LONG_NAME_LIMIT = 1 << 16;

// Content fills whole blocks: 513 gives 1024, 512 stays 512 and 0 stays 0.
std::uint64_t padded(std::uint64_t size) { return (size + BLOCK - 1) / BLOCK * BLOCK; }

// A field that is filled to its last byte has no NUL, so its full width is then the length.
std::string_view field(const char* block, std::size_t offset, std::size_t size) {
    const char* begin = block + offset;
    const char* end = static_cast<const char*>(std::memchr(begin, '\0', size));
    return {begin, end ? static_cast<std::size_t>(end - begin) : size};
}

// An octal number field (blanks and NULs around it allowed), or GNU's
// base-256 form with the high bit of the first byte set.
std::optional<std::uint64_t> number_field(const char* block, std::size_t offset, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(block + offset);
    if (p[0] & 0x80) {
        if (p[0] != 0x80) return std::nullopt;  // negative or too large
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < size; ++i) {
            // The next shift would push out the top eight bits, so a value that uses them is
            // refused instead of wrapping.
            if (value >> 56) return std::nullopt;
            value = (value << 8) | p[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < size && p[i] == ' ') ++i;
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < size && p[i] >= '0' && p[i] <= '7'; ++i) {
        // Below 2^60 the step value * 8 + 7 still fits in 64 bits.
        if (value >> 60) return std::nullopt;
        value = value * 8 + (p[i] - '0');
        digits = true;
    }
    // Anything but padding after the digits makes the whole field unreadable: "17 " is accepted,
    // "17x" is not.
    for (; i < size; ++i)
        if (p[i] != ' ' && p[i] != '\0') return std::nullopt;
    // A field of nothing but blanks or NULs is no number, which differs from a written zero.
    if (!digits) return std::nullopt;
    return value;
}

bool checksum_matches(const char* block) {
    const auto stored = number_field(block, 148, 8);
    if (!stored) return false;
    std::uint64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) {
        // The checksum is defined with its own eight bytes counted as blanks.
        const char c = (i >= 148 && i < 156) ? ' ' : block[i];
        unsigned_sum += static_cast<unsigned char>(c);
        signed_sum += static_cast<signed char>(c);
    }
    // Some old tar programs summed signed chars. The two sums differ only if the block holds bytes
    // of 0x80 or more, and either is accepted.
    return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

bool is_zero_block(const char* block) {
    return std::all_of(block, block + BLOCK, [](char c) { return c == '\0'; });
}

bool has_tar_magic(const char* block) {
    // The first form is POSIX, the second GNU. The first literal is split because "\000" would be
    // read as a single octal escape.
    return std::memcmp(block + 257, "ustar\0" "00", 8) == 0 || std::memcmp(block + 257, "ustar  \0", 8) == 0;
}

// The "path" record of a PAX extended header: records "<len> key=value\n".
std::optional<std::string> pax_path(std::string_view records) {
    std::optional<std::string> path;
    while (!records.empty()) {
        std::size_t length = 0, i = 0;
        // The limit stops the loop before a long run of digits could overflow the length.
        while (i < records.size() && records[i] >= '0' && records[i] <= '9' && length < LONG_NAME_LIMIT)
            length = length * 10 + static_cast<std::size_t>(records[i++] - '0');
        // The length counts the whole record, its own digits and the line feed included: "18
        // path=abc/d.log\n" has i = 2 and a 14-character body. Blank and line feed cannot be the
        // same byte, so length is at least i + 2 here and the subtraction below cannot wrap.
        if (i == 0 || length <= i || length > records.size() || records[i] != ' ' || records[length - 1] != '\n')
            return std::nullopt;
        const std::string_view record = records.substr(i + 1, length - i - 2);
        // No early exit: if the path is given twice, the last one counts.
        if (record.substr(0, 5) == "path=") path = std::string(record.substr(5));
        records.remove_prefix(length);
    }
    return path;
}

}  // namespace

TarReader::TarReader(std::istream& in, std::uint64_t archive_size, std::string label)
    : in_(in), archive_size_(archive_size), label_(std::move(label)) {}

void TarReader::fail(const std::string& what) const { throw TarError("TAR-Export " + label_ + ": " + what); }

// Returns false only when not a single byte is left; a partial block throws.
bool TarReader::read_block(char* block) {
    in_.read(block, BLOCK);
    const auto got = static_cast<std::size_t>(in_.gcount());
    position_ += got;
    if (got == 0) return false;
    if (got < BLOCK) fail("die Datei ist abgeschnitten (ein Kopfblock ist unvollständig)");
    return true;
}

// Short distances are read past rather than sought: a seek empties the
// stream's buffer, and an export is mostly members of a block or two.
void TarReader::skip(std::uint64_t bytes) {
    if (bytes == 0) return;
    if (bytes <= 4 * BLOCK) {
        char scratch[4 * BLOCK];
        in_.read(scratch, static_cast<std::streamsize>(bytes));
        // A short read here is a missing padding or end: the next header read says so.
        position_ += static_cast<std::uint64_t>(in_.gcount());
        return;
    }
    in_.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    if (!in_) fail("die Datei ist abgeschnitten");
    position_ += bytes;
}

// Allocates `size` bytes up front, so the size must be bounded before the call. next() does this
// by comparing it with the rest of the archive. The padding is consumed too, which leaves the
// stream at the next header.
void TarReader::read_bytes(std::uint64_t size, std::string& into) {
    into.resize(size);
    in_.read(into.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in_.gcount()) != size) fail("die Datei ist abgeschnitten (Inhalt eines Eintrags)");
    position_ += size;
    skip(padded(size) - size);
}

std::optional<TarMember> TarReader::next() {
    skip(pending_);
    pending_ = 0;
    // Until a member is found there is no content to fetch, so read_content() gives an empty
    // string after the end of the archive.
    content_read_ = true;
    std::optional<std::string> long_name;
    std::array<char, BLOCK> block{};
    while (true) {
        if (!read_block(block.data())) {
            if (!headers_seen_) fail("die Datei ist leer, kein TAR-Archiv");
            fail("die Datei ist abgeschnitten (die Endeblöcke fehlen)");
        }
        if (is_zero_block(block.data())) {
            // The end: a second zero block should follow. An archive that
            // stops after the first is taken as ended, as tar itself does.
            headers_seen_ = true;
            return std::nullopt;
        }
        // A bad first block means the file is no TAR at all; a bad later one means a damaged
        // archive, reported with its offset.
        if (!has_tar_magic(block.data()) || !checksum_matches(block.data())) {
            if (!headers_seen_) fail("die Datei ist kein TAR-Archiv (ustar)");
            fail("ein Kopfblock ist beschädigt (Prüfsumme oder Kennung falsch) bei Byte " + std::to_string(position_ - BLOCK));
        }
        headers_seen_ = true;
        const auto size = number_field(block.data(), 124, 12);
        if (!size) fail("ein Kopfblock hat keine lesbare Größe bei Byte " + std::to_string(position_ - BLOCK));
        std::string name(field(block.data(), 0, 100));
        if (const std::string_view prefix = field(block.data(), 345, 155); !prefix.empty() && block[156] != 'L')
            name = std::string(prefix) + "/" + name;
        // The min() keeps the unsigned subtraction from wrapping should the position lie beyond
        // the stated archive size.
        if (*size > archive_size_ - std::min(archive_size_, position_))
            fail("der Eintrag " + printable_text(name) + " ist mit " + std::to_string(*size) + " Bytes größer als der Rest des Archivs");
        const char type = block[156];
        if (type == 'L' || type == 'x') {
            if (*size > LONG_NAME_LIMIT) fail("ein langer Name ist länger als 64 KiB");
            std::string content;
            read_bytes(*size, content);
            if (type == 'L') {
                long_name = std::string(field(content.data(), 0, content.size()));
            } else if (auto path = pax_path(content)) {
                long_name = std::move(*path);
            } else if (content.find("path=") != std::string::npos) {
                fail("ein PAX-Kopf ist unlesbar");
            }
            continue;
        }
        // '0' and the older NUL mark a regular file, and '7' a contiguous one, which is read the
        // same way.
        if (type != '0' && type != '\0' && type != '7') {
            // Directories, links, global PAX headers: no member of an export.
            skip(padded(*size));
            // A long name belongs to the entry right after it, so it goes with the skipped entry
            // and does not land on the next file.
            long_name.reset();
            continue;
        }
        // Counts content and padding, so that the following next() can jump the member if nobody
        // reads it.
        pending_ = padded(*size);
        content_ = *size;
        content_read_ = false;
        return TarMember{long_name ? std::move(*long_name) : std::move(name), *size};
    }
}

std::string TarReader::read_content() {
    std::string out;
    read_content(out);
    return out;
}

// Works once per member: a second call leaves `into` empty. pending_ is cleared because
// read_bytes() consumes content and padding itself, and next() would otherwise skip them again.
void TarReader::read_content(std::string& into) {
    into.clear();
    if (content_read_) return;
    content_read_ = true;
    pending_ = 0;
    read_bytes(content_, into);
}

}  // namespace kfk::tse
