// The hand-over archive, the same bytes for the same files: every field that
// could differ between two runs (time, attributes, extra fields, the order)
// is fixed, and each entry is deflated whole before its header is written,
// so no data descriptor follows it.
#include <zlib.h>

#include <array>
#include <fstream>
#include <functional>

#include "core/ordered_work.hpp"
#include "core/path_text.hpp"
#include "core/zip_archive.hpp"
#include "zip_format.hpp"

namespace kfk::zip {

namespace {

using namespace format;

// 1980-01-01 00:00:00, the first time a ZIP can name: no clock in the archive.
constexpr std::uint16_t FIXED_TIME = 0;
constexpr std::uint16_t FIXED_DATE = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t VERSION = 20;  // 2.0: deflate, folders; made on MS-DOS terms, no attributes

struct Written {
    std::string name;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

std::uint16_t flags_of(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return FLAG_UTF8;
    return 0;
}

void check_fits(std::uint64_t value, const std::string& what) {
    if (value >= ZIP64_MARK)
        throw std::runtime_error("Das Übergabearchiv kann " + what +
                                 " nicht aufnehmen: Einträge und Archiv müssen kleiner als 4 GiB sein.");
}

// The file deflated whole, with its CRC and size.
std::string deflated(const std::filesystem::path& file, Written& entry) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Die Datei " + path_text(file) + " kann nicht gelesen werden.");
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Der Packer für das Übergabearchiv lässt sich nicht anlegen.");
    std::string out;
    std::array<char, 1 << 16> input{};
    std::array<char, 1 << 16> output{};
    uLong crc = crc32(0, nullptr, 0);
    int flush = Z_NO_FLUSH;
    do {
        in.read(input.data(), input.size());
        const auto n = static_cast<std::size_t>(in.gcount());
        if (in.bad()) {
            deflateEnd(&z);
            throw std::runtime_error("Die Datei " + path_text(file) + " kann nicht gelesen werden.");
        }
        flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(n));
        entry.size += n;
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(output.data());
            z.avail_out = static_cast<uInt>(output.size());
            deflate(&z, flush);
            out.append(output.data(), output.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    entry.crc = static_cast<std::uint32_t>(crc);
    entry.compressed = out.size();
    check_fits(entry.size, path_text(file));
    check_fits(entry.compressed, path_text(file));
    return out;
}

void put_common(std::string& out, const Written& e) {
    put16(out, VERSION);  // version needed
    put16(out, e.flags);
    put16(out, DEFLATED);
    put16(out, FIXED_TIME);
    put16(out, FIXED_DATE);
    put32(out, e.crc);
    put32(out, static_cast<std::uint32_t>(e.compressed));
    put32(out, static_cast<std::uint32_t>(e.size));
    put16(out, static_cast<std::uint16_t>(e.name.size()));
    put16(out, 0);  // no extra field
}

std::string local_header(const Written& e) {
    std::string out;
    put32(out, LOCAL_HEADER);
    put_common(out, e);
    return out + e.name;
}

std::string central_header(const Written& e) {
    std::string out;
    put32(out, CENTRAL_HEADER);
    put16(out, VERSION);  // made by
    put_common(out, e);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, static_cast<std::uint32_t>(e.offset));
    return out + e.name;
}

}  // namespace

void write_archive(SideFileWriter& out, const std::vector<Source>& sources, unsigned jobs) {
    if (sources.size() >= 0xffff) throw std::runtime_error("Das Übergabearchiv kann höchstens 65.534 Dateien aufnehmen.");
    for (const Source& s : sources)
        if (s.name.size() >= 0xffff) throw std::runtime_error("Der Name " + s.name + " ist für ein ZIP-Archiv zu lang.");
    // Each entry is deflated on its own, so the files pack side by side and
    // the bytes stay those of one thread; they are written in their order.
    struct Packed {
        Written entry;
        std::string data;
    };
    std::vector<Written> written;
    std::uint64_t offset = 0;
    const std::function<Packed(std::size_t, unsigned)> pack = [&](std::size_t i, unsigned) {
        Packed p{{sources[i].name, flags_of(sources[i].name), 0, 0, 0, 0}, {}};
        p.data = deflated(sources[i].file, p.entry);
        return p;
    };
    const std::function<bool(std::size_t, Packed&)> put = [&](std::size_t, Packed& p) {
        p.entry.offset = offset;
        const std::string header = local_header(p.entry);
        out.write(header);
        out.write(p.data);
        offset += header.size() + p.data.size();
        check_fits(offset, "alle Dateien");
        written.push_back(std::move(p.entry));
        return true;
    };
    produce_in_parallel_consume_in_order(sources.size(), jobs, pack, put);
    std::string directory;
    for (const Written& e : written) directory += central_header(e);
    check_fits(offset + directory.size(), "alle Dateien");
    std::string end;
    put32(end, END_OF_DIRECTORY);
    put16(end, 0);  // this disk
    put16(end, 0);  // disk of the directory
    put16(end, static_cast<std::uint16_t>(written.size()));
    put16(end, static_cast<std::uint16_t>(written.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(offset));
    put16(end, 0);  // no comment
    out.write(directory);
    out.write(end);
}

}  // namespace kfk::zip
