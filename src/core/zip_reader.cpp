// Reading an archive that anyone may have made: every record is checked
// against the archive's size before it is used, every name before anything is
// unpacked, and every entry's bytes against its declared size and CRC while
// they are inflated, so an archive that lies about its sizes stops at the
// first byte too many.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/path_text.hpp"
#include "core/zip_archive.hpp"
#include "zip_format.hpp"

namespace kfk::zip {

namespace {

using namespace format;

// The number in the high byte of made_by that marks the upper attribute bits as a Unix file mode.
constexpr std::uint32_t UNIX = 3;
constexpr std::uint32_t FILE_TYPE_MASK = 0170000;
constexpr std::uint32_t REGULAR_FILE = 0100000;
constexpr std::uint32_t FOLDER = 0040000;

// Every read of a record goes through here. The range is tested by subtraction, which cannot wrap
// as offset + size could: with 100 bytes, offset 90 and size 20, 20 > 10 is refused. The test also
// precedes the allocation, so a false size cannot ask for more memory than the archive has bytes.
std::string bytes_at(const ByteSource& source, std::uint64_t offset, std::size_t size) {
    if (offset > source.size || size > source.size - offset)
        throw ZipError("Das Archiv ist beschädigt: ein Eintrag reicht über sein Ende hinaus.");
    std::string bytes(size, '\0');
    if (source.read_at(offset, bytes.data(), size) != size) throw ZipError("Das Archiv lässt sich nicht ganz lesen.");
    return bytes;
}

// The end record, searched from the end over the longest comment a ZIP can
// carry.
std::uint64_t end_record_offset(const ByteSource& source, std::string& record) {
    if (source.size < END_RECORD_SIZE) throw ZipError("Die Datei ist kein ZIP-Archiv.");
    const std::uint64_t span = std::min<std::uint64_t>(source.size, END_RECORD_SIZE + 0xffff);
    const std::string tail = bytes_at(source, source.size - span, static_cast<std::size_t>(span));
    // The post-decrement makes the first position tested the last one where a whole record fits: a
    // tail of 22 bytes starts with at = 1 and tests 0.
    for (std::size_t at = tail.size() - END_RECORD_SIZE + 1; at-- > 0;) {
        if (get32(tail, at) != END_OF_DIRECTORY) continue;
        // The signature may also occur by chance inside a comment or in data, so a candidate
        // counts only if its own comment length leads exactly to the end of the archive.
        if (at + END_RECORD_SIZE + get16(tail, at + 20) != tail.size()) continue;
        record = tail.substr(at, END_RECORD_SIZE);
        // Turns the position in the tail into one in the archive: with 100000 bytes the tail holds
        // the last 65557, so at = 65535 gives 99978, which is 22 before the end.
        return source.size - span + at;
    }
    throw ZipError("Die Datei ist kein ZIP-Archiv.");
}

// Compares whole path components, split at either slash: "a/../b" is found, "a..b" is not. The
// loop runs while start equals the size, where the component is merely empty, and ends once start
// passes it.
bool has_dot_dot(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool is_absolute(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return true;
    return name.size() >= 2 && name[1] == ':';  // a drive: "C:", "C:\\"
}

}  // namespace

// For entries made on Unix the upper 16 attribute bits hold the file mode. A symbolic link with
// mode 0120777 leaves 0120000 under the mask and is special; a type of 0 means that none was
// recorded and passes as ordinary.
bool Member::is_special() const {
    if (made_by >> 8 != UNIX) return false;
    const std::uint32_t type = (external_attributes >> 16) & FILE_TYPE_MASK;
    return type != 0 && type != REGULAR_FILE && type != FOLDER;
}

// The source holds only the view, so the bytes must outlive it and its copies. Reads past the end
// return fewer bytes or 0; the callers turn that into an error.
ByteSource memory_source(std::string_view bytes) {
    return {bytes.size(), [bytes](std::uint64_t offset, char* buffer, std::size_t size) -> std::size_t {
                if (offset >= bytes.size()) return 0;
                const std::size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
                std::copy_n(bytes.data() + offset, n, buffer);
                return n;
            }};
}

ByteSource file_source(const std::filesystem::path& archive) {
    // The shared pointer lets the reading function be copied, which a stream itself cannot be.
    // Copies therefore share one read position.
    auto in = std::make_shared<std::ifstream>(archive, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(archive, ec);
    if (!*in || ec) throw std::runtime_error("Das Archiv " + path_text(archive) + " kann nicht gelesen werden.");
    return {size, [in](std::uint64_t offset, char* buffer, std::size_t n) -> std::size_t {
                // A read that hit the end leaves the stream in a failed state, in which seekg
                // would do nothing; clearing it first keeps one short read from spoiling the next.
                in->clear();
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(buffer, static_cast<std::streamsize>(n));
                return static_cast<std::size_t>(in->gcount());
            }};
}

// Lists the entries as the central directory declares them, in its order. Only the structure is
// checked here; whether names, types and sizes are acceptable is decided by refusal, which must
// run before anything is unpacked.
std::vector<Member> read_directory(const ByteSource& source) {
    std::string end;
    const std::uint64_t end_offset = end_record_offset(source, end);
    const std::uint16_t count = get16(end, 10);
    const std::uint32_t directory_size = get32(end, 12);
    const std::uint32_t directory_offset = get32(end, 16);
    if (get16(end, 4) != 0 || get16(end, 6) != 0 || get16(end, 8) != count)
        throw ZipError("Archive über mehrere Datenträger werden nicht gelesen.");
    if (count == 0xffff || directory_size == ZIP64_MARK || directory_offset == ZIP64_MARK)
        throw ZipError("ZIP64-Archive werden nicht gelesen.");
    // Added in 64 bits, since two 32-bit fields could wrap round to a small sum. The directory
    // must end no later than the end record begins.
    if (std::uint64_t{directory_offset} + directory_size > end_offset)
        throw ZipError("Das Archiv ist beschädigt: sein Inhaltsverzeichnis liegt außerhalb der Datei.");
    const std::string directory = bytes_at(source, directory_offset, directory_size);
    std::vector<Member> members;
    std::size_t at = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap, because the length check further down keeps at within the
        // directory after every entry.
        if (directory.size() - at < CENTRAL_HEADER_SIZE || get32(directory, at) != CENTRAL_HEADER)
            throw ZipError("Das Archiv ist beschädigt: sein Inhaltsverzeichnis ist unvollständig.");
        Member m;
        m.made_by = get16(directory, at + 4);
        m.flags = get16(directory, at + 8);
        m.method = get16(directory, at + 10);
        m.crc = get32(directory, at + 16);
        m.compressed_size = get32(directory, at + 20);
        m.size = get32(directory, at + 24);
        const std::size_t name_size = get16(directory, at + 28);
        // Extra field and comment are not used, but their lengths are needed to find the next
        // entry.
        const std::size_t rest = std::size_t{get16(directory, at + 30)} + get16(directory, at + 32);
        m.external_attributes = get32(directory, at + 38);
        m.local_offset = get32(directory, at + 42);
        if (m.compressed_size == ZIP64_MARK || m.size == ZIP64_MARK || m.local_offset == ZIP64_MARK)
            throw ZipError("ZIP64-Archive werden nicht gelesen.");
        if (directory.size() - at - CENTRAL_HEADER_SIZE < name_size + rest)
            throw ZipError("Das Archiv ist beschädigt: sein Inhaltsverzeichnis ist unvollständig.");
        m.name = directory.substr(at + CENTRAL_HEADER_SIZE, name_size);
        at += CENTRAL_HEADER_SIZE + name_size + rest;
        members.push_back(std::move(m));
    }
    return members;
}

// Gives the reason for refusing the archive, or nothing if it may be unpacked. It looks only at
// declared values; read_member later holds the data to them, so the limits on the total also bound
// what is really written.
std::optional<std::string> refusal(const std::vector<Member>& members, std::uint64_t archive_size) {
    // The views point into the names in members, which stay unchanged for the whole call.
    std::set<std::string_view> names;
    std::uint64_t unpacked = 0;
    std::uint64_t packed = 0;
    for (const Member& m : members) {
        if (m.name.empty() || m.name.find('\0') != std::string::npos)
            return std::string("Es enthält einen Eintrag ohne gültigen Namen.");
        if (has_dot_dot(m.name)) return "Es enthält einen Eintrag mit „..“ im Namen: " + m.name;
        if (is_absolute(m.name)) return "Es enthält einen Eintrag mit absolutem Pfad: " + m.name;
        if (m.is_special()) return "Es enthält einen symbolischen Link oder eine Sonderdatei: " + m.name;
        if (!names.insert(m.name).second) return "Es enthält den Eintrag " + m.name + " zweimal.";
        if (m.flags & FLAG_ENCRYPTED) return "Es enthält einen verschlüsselten Eintrag: " + m.name;
        if (m.method != STORED && m.method != DEFLATED)
            return fmt::format("Es enthält einen Eintrag in einem unbekannten Packverfahren ({}): {}", m.method, m.name);
        if (m.is_directory() && m.size != 0) return "Es enthält einen Ordner mit Inhalt in seinem Eintrag: " + m.name;
        unpacked += m.size;
        packed += m.compressed_size;
    }
    if (unpacked > MAX_UNPACKED_BYTES) return std::string("Entpackt wären seine Einträge größer als 4 GiB.");
    // The smaller figure counts, because several entries can point at the same data: ten entries
    // over one stretch of 1 MB declare 10 MB packed in an archive of little more than 1 MB. With
    // nothing packed, any unpacked byte is refused, while an archive of empty entries passes.
    if (unpacked > MAX_RATIO * std::min(packed, archive_size))
        return std::string("Entpackt wären seine Einträge mehr als 1.000-mal so groß wie gepackt.");
    return std::nullopt;
}

namespace {

// The entry's data as it stands in the archive, after its local header.
std::uint64_t data_offset(const ByteSource& source, const Member& m) {
    const std::string header = bytes_at(source, m.local_offset, LOCAL_HEADER_SIZE);
    if (get32(header, 0) != LOCAL_HEADER) throw ZipError("Das Archiv ist beschädigt: " + m.name + " fehlt an seiner Stelle.");
    const std::size_t name_size = get16(header, 26);
    const std::size_t extra_size = get16(header, 28);
    if (bytes_at(source, m.local_offset + LOCAL_HEADER_SIZE, name_size) != m.name)
        throw ZipError("Das Archiv ist beschädigt: " + m.name + " steht unter zwei Namen darin.");
    const std::uint64_t offset = m.local_offset + LOCAL_HEADER_SIZE + name_size + extra_size;
    if (offset > source.size || m.compressed_size > source.size - offset)
        throw ZipError("Das Archiv ist beschädigt: " + m.name + " reicht über sein Ende hinaus.");
    return offset;
}

struct Inflater {
    z_stream z{};
    Inflater() {
        // Negative window bits select raw deflate data, as ZIP stores it, without zlib's header
        // and checksum. If this throws, the destructor does not run, so inflateEnd only meets a
        // stream that was set up.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ZipError("Der Entpacker lässt sich nicht anlegen.");
    }
    ~Inflater() { inflateEnd(&z); }
    // zlib's internal state belongs to this one z_stream; a copy would release it a second time.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

// Hands the entry's unpacked bytes to sink piece by piece, so memory use does not grow with the
// entry. The checksum is known only after the last piece: sink may have received data before this
// throws, and the caller may rely on it only once the function returns.
void read_member(const ByteSource& source, const Member& m, const std::function<void(std::string_view)>& sink) {
    std::uint64_t offset = data_offset(source, m);
    std::uint64_t left = m.compressed_size;
    std::uint64_t given = 0;
    uLong crc = crc32(0, nullptr, 0);
    const auto give = [&](const char* bytes, std::size_t n) {
        given += n;
        // Tested before the bytes are passed on, so sink never gets more than the declared size.
        if (given > m.size) throw ZipError("Das Archiv ist beschädigt: " + m.name + " ist größer als angegeben.");
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(n));
        sink({bytes, n});
    };
    std::array<char, 1 << 16> input{};
    std::array<char, 1 << 16> output{};
    // Reads the next piece of packed data, at most 64 KiB, and never beyond the entry's compressed
    // size, so the following records are not taken for its data.
    const auto next_piece = [&]() {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
        if (source.read_at(offset, input.data(), n) != n) throw ZipError("Das Archiv lässt sich nicht ganz lesen.");
        offset += n;
        left -= n;
        return n;
    };
    if (m.method != DEFLATED) {
        while (left > 0) give(input.data(), next_piece());
    } else {
        Inflater inflater;
        z_stream& z = inflater.z;
        bool finished = false;
        while (!finished) {
            // inflate advances next_in and lowers avail_in itself; refilling earlier would
            // overwrite input it has not yet consumed.
            if (z.avail_in == 0) {
                if (left == 0) break;
                z.avail_in = static_cast<uInt>(next_piece());
                z.next_in = reinterpret_cast<Bytef*>(input.data());
            }
            z.next_out = reinterpret_cast<Bytef*>(output.data());
            z.avail_out = static_cast<uInt>(output.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that this call could make no progress, so it is not treated as
            // damage. Other codes, including a demand for a preset dictionary, end the reading.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                throw ZipError("Das Archiv ist beschädigt: " + m.name + " lässt sich nicht entpacken.");
            give(output.data(), output.size() - z.avail_out);
            finished = status == Z_STREAM_END;
        }
        if (!finished) throw ZipError("Das Archiv ist beschädigt: " + m.name + " endet vor der Zeit.");
    }
    // Too many bytes were caught on the way; this finds too few, and content that differs at the
    // right length. uLong can be wider than 32 bits, hence the cast.
    if (given != m.size || static_cast<std::uint32_t>(crc) != m.crc)
        throw ZipError("Das Archiv ist beschädigt: " + m.name + " stimmt nicht mit seiner Prüfsumme überein.");
}

// The whole directory is read and judged before the first folder or file is created, so a refused
// archive leaves nothing behind. Damage found later in an entry's data throws midway, and what was
// written until then remains.
void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder) {
    const ByteSource source = file_source(archive);
    const std::vector<Member> members = read_directory(source);
    if (const std::optional<std::string> why = refusal(members, source.size)) throw ZipError(*why);
    for (const Member& m : members) {
        // Appending an absolute path with operator/ would replace folder instead of extending it;
        // relative_path drops any root.
        const std::filesystem::path target = folder / std::filesystem::path(m.name).relative_path();
        if (m.is_directory()) {
            std::filesystem::create_directories(target);
            continue;
        }
        // An archive may list a file without an entry for its folder, or before it; folders that
        // already exist are no error.
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("Die Datei " + path_text(target) + " kann nicht angelegt werden.");
        read_member(source, m, [&](std::string_view bytes) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); });
        // Closing flushes the buffer, so a full disk may show only now. Failed writes inside the
        // sink leave the stream in its failed state and are reported by the same test.
        out.close();
        if (!out) throw std::runtime_error("Die Datei " + path_text(target) + " kann nicht geschrieben werden.");
    }
}

}  // namespace kfk::zip
