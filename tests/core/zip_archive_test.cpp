// The ZIP writer and reader: an archive written twice is the same bytes and
// reads back as written; hand-made hostile archives are refused before a
// byte is unpacked, and one that lies about its sizes stops while it is read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "core/zip_archive.hpp"
#include "support/test_support.hpp"

namespace kfk::zip {
namespace {

namespace fs = std::filesystem;

// ZIP stores numbers with the low byte first; bits above the sixteenth are dropped.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, "PK" and two control bytes.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// One entry of a hand-made archive: stored bytes, with every field that a
// hostile archive may set on its own.
struct Crafted {
    // The tests fill these fields by position, so their order must not change.
    std::string name;
    std::string data;
    // The high byte names the system the entry was made on. It is 0 here; with 3, for Unix, the
    // upper half of the external attributes holds the file mode.
    std::uint32_t made_by = 20;
    std::uint32_t external = 0;
    std::uint32_t flags = 0;
    std::uint32_t method = 0;
    // Left empty, the true size of the data is written; a value goes into both headers unchecked.
    std::optional<std::uint32_t> declared_size{};        // the size the directory claims
    std::optional<std::uint32_t> declared_compressed{};  // the compressed size it claims
};

// Grows two strings side by side: local headers with their data in one, the central directory in
// the other. The directory is then appended, followed by the end record that gives its size and
// offset.
std::string crafted_archive(const std::vector<Crafted>& entries) {
    std::string out;
    std::string directory;
    for (const Crafted& e : entries) {
        // Taken over the real data, so a false size is the only lie unless a test alters the bytes
        // afterwards.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const std::uint32_t compressed = e.declared_compressed.value_or(static_cast<std::uint32_t>(e.data.size()));
        const std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        // Must be read before the local header is appended, because the directory entry points to
        // that header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // These 26 bytes are the same in both headers. With the signature they make the 30 bytes
        // of a local header; the directory entry has 46 before its name.
        std::string common;
        put16(common, 20);
        put16(common, e.flags);
        put16(common, e.method);
        put32(common, 0x00210000);  // time, date
        put32(common, crc);
        put32(common, compressed);
        put32(common, size);
        put16(common, static_cast<std::uint32_t>(e.name.size()));
        put16(common, 0);
        put32(out, 0x04034b50);
        out += common + e.name + e.data;
        put32(directory, 0x02014b50);
        put16(directory, e.made_by);
        directory += common;
        // Comment length, disk number and internal attributes, all zero.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, e.external);
        put32(directory, offset);
        directory += e.name;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    // Two 16-bit disk numbers in one write.
    put32(out, 0);
    // The count is written twice: entries on this disk and entries in total.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

// Joins the pieces that read_member hands over; an error thrown on the way discards what was
// gathered.
std::string member_bytes(const ByteSource& source, const Member& m) {
    std::string bytes;
    read_member(source, m, [&](std::string_view piece) { bytes += piece; });
    return bytes;
}

TEST(ZipArchive, WrittenTwiceTheSameBytesAndReadBackAsWritten) {
    test::TempDir dir;
    std::string big;
    // Computed, not random, so every run packs the same text. The largest product, 39999 * 7919 =
    // 316,752,081, still fits an int.
    for (int i = 0; i < 40000; ++i) big += "Zeile;" + std::to_string(i * 7919 % 100003) + "\r\n";
    test::write_file(dir / "a.csv", big);
    test::write_file(dir / "leer.csv", "");
    test::write_file(dir / "Ä.pdf", "%PDF");
    const std::vector<Source> sources{{"Dokumente/Ä.pdf", dir / "Ä.pdf"}, {"a.csv", dir / "a.csv"}, {"leer.csv", dir / "leer.csv"}};
    // Twice, on one thread and on three: the same bytes.
    std::string archives[2];
    for (unsigned jobs : {1U, 3U}) {
        SideFileWriter out(dir / "set.zip");
        write_archive(out, sources, jobs);
        // The archive is read back from its final name, so the commit has to come first.
        out.commit();
        archives[jobs == 1 ? 0 : 1] = test::read_file(dir / "set.zip");
    }
    EXPECT_EQ(archives[0], archives[1]);
    const ByteSource source = memory_source(archives[0]);
    const std::vector<Member> members = read_directory(source);
    ASSERT_EQ(members.size(), 3U);
    EXPECT_EQ(refusal(members, source.size), std::nullopt);
    const std::string expected[] = {"%PDF", big, ""};
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].name, sources[i].name);
        // This holds for the empty file too.
        EXPECT_EQ(members[i].method, 8) << "deflated";
        EXPECT_EQ(member_bytes(source, members[i]), expected[i]) << members[i].name;
    }
    EXPECT_LT(members[1].compressed_size, big.size() / 3);
}

TEST(ZipArchive, HostileArchivesAreRefusedWithTheirReason) {
    // Octal 0120000 is the Unix file type of a symbolic link, 0777 its permissions; the mode sits
    // in the upper 16 bits.
    constexpr std::uint32_t LINK = (0120777U << 16);
    const std::uint32_t unix_made = 3U << 8 | 20;
    struct Case {
        const char* what;
        std::vector<Crafted> entries;
        const char* reason;
    };
    // One such entry stays below 4 GiB, two claim 6 GiB together. Against the 4,000,000 packed
    // bytes each claims, that is about 805 to 1, so the claimed sizes alone keep under the ratio
    // limit.
    const std::uint32_t three_gib = 3U << 30;
    // The ratio case lies just over its limit: 1,000,001 bytes out of 1,000.
    const Case cases[] = {
        {"parent step", {{"../index.xml", "x"}}, "„..“"},
        {"parent step inside", {{"Dokumente/../../x.csv", "x"}}, "„..“"},
        {"parent step, Windows", {{"Dokumente\\..\\..\\x.csv", "x"}}, "„..“"},
        {"absolute", {{"/etc/passwd", "x"}}, "absolutem Pfad"},
        {"absolute, Windows", {{"\\x.csv", "x"}}, "absolutem Pfad"},
        {"drive", {{"C:x.csv", "x"}}, "absolutem Pfad"},
        {"link", {{"index.xml", "/etc/passwd", unix_made, LINK}}, "symbolischen Link"},
        {"twice", {{"a.csv", "x"}, {"a.csv", "y"}}, "zweimal"},
        {"encrypted", {{"a.csv", "x", 20, 0, 1}}, "verschlüsselt"},
        {"unknown method", {{"a.csv", "x", 20, 0, 0, 12}}, "Packverfahren"},
        {"over 4 GiB", {{"a.csv", "x", 20, 0, 0, 8, three_gib, 4000000}, {"b.csv", "x", 20, 0, 0, 8, three_gib, 4000000}},
         "4 GiB"},
        {"ratio", {{"a.csv", std::string(1000, 'x'), 20, 0, 0, 8, 1000001, 1000}}, "1.000-mal"},
        {"no name", {{"", "x"}}, "Namen"},
    };
    for (const Case& c : cases) {
        const std::string archive = crafted_archive(c.entries);
        // Only the directory is read here; the refusal rests on what the entries claim, before any
        // member is touched.
        const std::optional<std::string> why = refusal(read_directory(memory_source(archive)), archive.size());
        ASSERT_TRUE(why.has_value()) << c.what;
        EXPECT_NE(why->find(c.reason), std::string::npos) << c.what << ": " << *why;
    }
    // A plain Unix file and folder are no link.
    const std::string plain =
        crafted_archive({{"Dokumente/", "", unix_made, 040755U << 16}, {"Dokumente/a.pdf", "x", unix_made, 0100644U << 16}});
    // Same system and attribute field as in the link case, so only the file type bits of the mode
    // can make the difference.
    EXPECT_EQ(refusal(read_directory(memory_source(plain)), plain.size()), std::nullopt);
    // Entries that claim more packed bytes than the archive has (one deflated
    // run named many times) weigh what the file does.
    const std::string shared = crafted_archive({{"a.csv", "x", 20, 0, 0, 8, 900000, 2000}});
    // With an archive size of 2000 the claim is 900,000 / 2,000 = 450 to 1 and passes. The real
    // archive has 109 bytes, which makes it more than 8,000 to 1.
    EXPECT_EQ(refusal(read_directory(memory_source(shared)), 2000), std::nullopt);
    EXPECT_NE(refusal(read_directory(memory_source(shared)), shared.size()), std::nullopt);
}

TEST(ZipArchive, ArchivesThatLieOrBreakStopWhileRead) {
    struct Case {
        const char* what;
        std::string archive;
    };
    std::string truncated = crafted_archive({{"a.csv", "abc"}});
    // Of the 111 bytes the last 22 are the end record. The eight removed are the tail of the
    // directory before it, which then no longer fits the size and offset the end record states.
    truncated.erase(truncated.size() - 30, 8);
    const Case cases[] = {
        {"smaller than it says", crafted_archive({{"a.csv", "abcdef", 20, 0, 0, 0, 3}})},
        {"wrong CRC", [] {
             // The CRC in both headers was computed for "abcdef" and stays as it was when the data
             // changes.
             std::string a = crafted_archive({{"a.csv", "abcdef"}});
             a[30 + 5] = 'X';  // a byte of the data, after the local header and the name
             return a;
         }()},
        {"data past the end", crafted_archive({{"a.csv", "abc", 20, 0, 0, 0, 3, 3000}})},
        {"no ZIP", std::string("PK\x03\x04 kein Archiv")},
        {"end record cut", truncated},
    };
    for (const Case& c : cases) {
        // Directory and members are read inside one check, since the error may come from either
        // step. refusal() is left out on purpose: reading has to stop by itself.
        EXPECT_THROW(
            {
                const ByteSource source = memory_source(c.archive);
                for (const Member& m : read_directory(source)) member_bytes(source, m);
            },
            ZipError)
            << c.what;
    }
}

TEST(ZipArchive, UnpackWritesNothingOfARefusedArchive) {
    test::TempDir dir;
    fs::create_directories(dir / "inner");
    // The harmless entry comes first, so an unpacker that checked entries one by one would already
    // have written it. The target is a subfolder, so that "../evil.csv" would land where the test
    // can look for it.
    test::write_file(dir / "evil.zip", crafted_archive({{"a.csv", "gut"}, {"../evil.csv", "böse"}}));
    EXPECT_THROW(unpack(dir / "evil.zip", dir / "inner"), ZipError);
    EXPECT_FALSE(fs::exists(dir / "evil.csv"));
    EXPECT_TRUE(fs::is_empty(dir / "inner"));
}

}  // namespace
}  // namespace kfk::zip
