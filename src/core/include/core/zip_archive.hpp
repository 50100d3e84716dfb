// ZIP archives as this program writes and reads them: the hand-over archive
// of a set, written byte for byte the same for the same files (names in the
// given order, one fixed time, no extra fields, no data descriptors), and
// read back with every name and size checked before a byte is unpacked.
// Only what such an archive needs: stored or deflated entries, no ZIP64, no
// encryption, one disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/side_files.hpp"

namespace kfk::zip {

/// A file to put into an archive under `name` ("index.xml", "Dokumente/a.pdf").
struct Source {
    std::string name;
    std::filesystem::path file;
};

/// Writes the archive of `sources`, in their order, deflated, into `out`;
/// the files are deflated on `jobs` threads, the bytes the same for any
/// number. Throws an error with a German description when a file cannot be
/// read or the archive would need ZIP64 (an entry or the whole of 4 GiB or
/// more).
void write_archive(SideFileWriter& out, const std::vector<Source>& sources, unsigned jobs = 1);

/// Reads `size` bytes at `offset` into `buffer`; gives how many it read.
struct ByteSource {
    std::uint64_t size = 0;
    std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t size)> read_at;
};

/// A source over bytes in memory (tests, the fuzz target).
ByteSource memory_source(std::string_view bytes);

/// One entry of the central directory.
struct Member {
    std::string name;
    std::uint16_t made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_offset = 0;
    std::uint32_t external_attributes = 0;
    [[nodiscard]] bool is_directory() const { return !name.empty() && name.back() == '/'; }
    /// A Unix symbolic link, device or pipe: anything but a file or folder.
    [[nodiscard]] bool is_special() const;
};

/// A structural fault of an archive, described in German.
struct ZipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The central directory. Throws ZipError when the archive is no ZIP this
/// reader takes (no end record, ZIP64, several disks, records out of range).
std::vector<Member> read_directory(const ByteSource& source);

/// Limits of what an archive may unpack to.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = std::uint64_t{4} << 30;
inline constexpr std::uint64_t MAX_RATIO = 1000;

/// Why the archive must not be unpacked, in German, or none: an entry with
/// "..", an absolute name, a link or other special file, a name twice, an
/// encrypted entry or an unknown method, or entries that would unpack to more
/// than MAX_UNPACKED_BYTES or MAX_RATIO times their compressed size. The
/// compressed size counts at most `archive_size`: entries that share their
/// bytes (one deflated run named a thousand times) weigh what the file does.
std::optional<std::string> refusal(const std::vector<Member>& members, std::uint64_t archive_size);

/// Gives the bytes of one entry to `sink` piece by piece, checking its
/// local header, its size and its CRC. Throws ZipError when they disagree.
void read_member(const ByteSource& source, const Member& member, const std::function<void(std::string_view)>& sink);

/// A source reading a file; throws std::runtime_error naming it when it
/// cannot be opened.
ByteSource file_source(const std::filesystem::path& archive);

/// Unpacks every entry of `archive` below `folder` (an empty folder of the
/// caller's); refuses, with a ZipError, what refusal() names.
void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace kfk::zip
