// A file written in large blocks, the one way this program writes its CSV
// tables: the conversion's set and the filtered export differ only in how a
// record is rendered, not in how its bytes reach the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kfk {

/// Bytes appended to `pending` go to the file with one write(2) per block.
/// The file is created afresh (emptied if it exists) and never through a
/// symbolic link: the rows would land wherever it points. Every failure is a
/// FileSystemError naming the file ("Anlegen von … fehlgeschlagen: …",
/// "Schreiben von … fehlgeschlagen: …").
class BlockFile {
public:
    /// Writes leave the buffer once it holds this many bytes.
    static constexpr std::size_t BLOCK = std::size_t{1} << 16;

    BlockFile() = default;
    explicit BlockFile(const std::filesystem::path& path) { open(path); }
    /// Writes what is pending (a run that ends by an error still leaves every
    /// whole record written so far) and closes; errors here are dropped, the
    /// caller reports its own.
    ~BlockFile();
    BlockFile(BlockFile&& other) noexcept;
    BlockFile& operator=(BlockFile&& other) noexcept;
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    void open(const std::filesystem::path& path);
    [[nodiscard]] bool is_open() const noexcept { return fd_ >= 0; }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    /// Records in written form, appended by the caller.
    std::string pending;

    /// Writes `pending` once it holds a whole block.
    void write_full_blocks() {
        if (pending.size() >= BLOCK) flush();
    }
    /// Appends whole records: small runs through `pending`, large ones
    /// straight to the file.
    void write(std::string_view bytes);
    /// Writes `pending`, then `bytes`, without keeping a copy.
    void write_through(std::string_view bytes);
    /// Writes `pending` and empties it.
    void flush();
    /// Writes what is pending and closes the file.
    void close();

private:
    void write_all(std::string_view bytes);
    void close_quietly() noexcept;
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace kfk
