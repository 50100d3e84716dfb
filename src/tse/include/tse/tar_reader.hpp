// A reader of the TAR archives a TSE exports: POSIX ustar, with GNU and PAX
// long names. It walks the archive member by member from a stream, so that a
// member's bytes are in memory only while it is looked at; anything that is
// not a regular file is passed over.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>

namespace kfk::tse {

/// A TAR that cannot be read: the German description names the archive.
struct TarError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TarMember {
    std::string name;         ///< as stored, long names resolved
    std::uint64_t size = 0;   ///< content bytes
};

class TarReader {
public:
    /// `archive_size` is the stream's length in bytes: a member that claims
    /// more than what is left is refused before anything of it is read.
    /// `label` names the archive in errors.
    TarReader(std::istream& in, std::uint64_t archive_size, std::string label);

    /// The next regular file; nullopt at the end of the archive. The content
    /// of the member before is passed over when it was not read. Throws
    /// TarError for input that is no TAR, is cut short or claims more bytes
    /// than it has.
    std::optional<TarMember> next();
    /// The content of the member next() gave, at most once per member.
    std::string read_content();
    /// The same into `into`, whose memory is reused from member to member.
    void read_content(std::string& into);

    [[nodiscard]] const std::string& label() const noexcept { return label_; }

private:
    bool read_block(char* block);
    void skip(std::uint64_t bytes);
    void read_bytes(std::uint64_t size, std::string& into);
    [[noreturn]] void fail(const std::string& what) const;

    std::istream& in_;
    std::uint64_t archive_size_;
    std::uint64_t position_ = 0;
    std::uint64_t pending_ = 0;  ///< content and padding of the current member not yet read
    std::uint64_t content_ = 0;  ///< content bytes of the current member, while unread
    bool content_read_ = true;
    bool headers_seen_ = false;
    std::string label_;
};

}  // namespace kfk::tse
