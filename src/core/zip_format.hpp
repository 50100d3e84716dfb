// The ZIP records this program writes and reads (not public).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kfk::zip::format {

// The signatures are the letters "PK" and two more bytes, read as little-endian numbers: 50 4b 03
// 04 gives 0x04034b50.
inline constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
inline constexpr std::uint32_t CENTRAL_HEADER = 0x02014b50;
inline constexpr std::uint32_t END_OF_DIRECTORY = 0x06054b50;
// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths of
// their own.
inline constexpr std::size_t LOCAL_HEADER_SIZE = 30;
inline constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
inline constexpr std::size_t END_RECORD_SIZE = 22;
inline constexpr std::uint16_t STORED = 0;
inline constexpr std::uint16_t DEFLATED = 8;
inline constexpr std::uint16_t FLAG_ENCRYPTED = 1;
inline constexpr std::uint16_t FLAG_UTF8 = 1 << 11;
/// The value that stands for "see the ZIP64 record".
inline constexpr std::uint32_t ZIP64_MARK = 0xffffffff;

// Low byte first, whatever the machine's own order: 0x1234 is appended as 34 12.
inline void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
// The caller must have checked that at + 2 bytes exist. Going through unsigned char keeps bytes
// from 0x80 up from being sign-extended into the high half.
inline std::uint16_t get16(std::string_view in, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      static_cast<unsigned char>(in[at + 1]) << 8);
}
inline std::uint32_t get32(std::string_view in, std::size_t at) {
    return static_cast<std::uint32_t>(get16(in, at)) | static_cast<std::uint32_t>(get16(in, at + 2)) << 16;
}

}  // namespace kfk::zip::format
