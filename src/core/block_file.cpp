/*
 * Writes a file through a buffer, so that many small texts cost few system calls. Small texts
 * gather in `pending` and leave it in blocks, while large ones bypass it after a flush, which
 * keeps the bytes in order. Callers should finish with close(), since it throws on a failed write,
 * whereas the destructor swallows the error. A descriptor of -1 means that no file is open.
 */
#include "core/block_file.hpp"

#include <cerrno>
#include <utility>

#include "core/platform/file_handle.hpp"
#include "core/system_errors.hpp"

namespace kfk {

BlockFile::~BlockFile() {
    if (!is_open()) return;
    try {
        flush();
    } catch (...) {  // NOLINT: the run reports its own error; this one only adds to it
    }
    close_quietly();
}

BlockFile::BlockFile(BlockFile&& other) noexcept
    : pending(std::move(other.pending)), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

BlockFile& BlockFile::operator=(BlockFile&& other) noexcept {
    if (this != &other) {
        close_quietly();
        pending = std::move(other.pending);
        // The source is left with -1, so its destructor does not close the descriptor that now
        // belongs here.
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void BlockFile::open(const std::filesystem::path& path) {
    close_quietly();
    path_ = path;
    pending.clear();
    const int fd = platform::open_file(path, platform::OpenFor::writing_truncated);
    if (fd < 0) throw FileSystemError("Anlegen", path, -fd);
    fd_ = fd;
}

void BlockFile::write(std::string_view bytes) {
    if (bytes.size() < BLOCK) {
        pending.append(bytes);
        write_full_blocks();
        return;
    }
    write_through(bytes);
}

void BlockFile::write_through(std::string_view bytes) {
    flush();
    write_all(bytes);
}

void BlockFile::flush() {
    if (pending.empty()) return;
    write_all(pending);
    pending.clear();
}

void BlockFile::close() {
    if (!is_open()) return;
    try {
        flush();
    } catch (...) {
        // Leaves fd_ at -1, so the destructor does not try the failed flush a second time.
        close_quietly();
        throw;
    }
    // The descriptor is given up before closing, so it is not closed twice even if closing fails.
    // EINTR is not counted as a failed write.
    const int fd = std::exchange(fd_, -1);
    if (const int error = platform::close_file(fd); error != 0 && error != EINTR) throw_write_error(path_, error);
}

// write(2) may take less than it was given (a signal, a full pipe); the rest
// follows until all is written or the system names an error.
void BlockFile::write_all(std::string_view bytes) {
    if (!is_open()) throw FileSystemError("Schreiben", path_, EBADF);
    while (!bytes.empty()) {
        // A negative result is the error number with its sign turned; a positive one is the count
        // of bytes taken.
        const long n = platform::write_some(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (n == -EINTR) continue;
            throw_write_error(path_, static_cast<int>(-n));
        }
        // Nothing written and no error would repeat this loop forever, so it is reported as an I/O
        // error.
        if (n == 0) throw_write_error(path_, EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void BlockFile::close_quietly() noexcept {
    if (fd_ >= 0) platform::close_file(std::exchange(fd_, -1));
}

}  // namespace kfk
