// The small part of DER that the TSE log messages and certificates need:
// writing TLVs, minimal INTEGERs and OBJECT IDENTIFIERs, and walking the
// TLVs of a byte string without interpreting more than asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kfk::tse {

/// Appends tag, length (short form below 128, long form above) and content.
void append_der_tlv(std::string& out, std::uint8_t tag, std::string_view content);

/// Content octets of a non-negative INTEGER in minimal two's complement
/// (0 → 00, 127 → 7F, 128 → 00 80).
std::string der_integer_content(std::uint64_t value);
/// The same for a signed value (minimal two's complement, -1 → FF).
std::string der_signed_integer_content(std::int64_t value);

/// Content octets of an INTEGER from big-endian unsigned magnitude bytes
/// (leading zeros dropped, a 00 put before a set high bit).
std::string der_unsigned_content(std::string_view magnitude);

/// Content octets of an OBJECT IDENTIFIER given in dotted form; nullopt when
/// the text is no OID (fewer than two arcs, a first arc above 2, no digits).
std::optional<std::string> der_oid_content(std::string_view dotted);

/// One TLV found in a byte string.
struct DerElement {
    std::uint8_t tag = 0;
    std::string_view content;
    std::size_t size = 0;  ///< header and content
};

/// The TLV at the start of `bytes`; nullopt when the header is broken or the
/// content runs past the end. Indefinite lengths and multi-byte tags are
/// refused: neither occurs in DER certificates.
std::optional<DerElement> read_der_element(std::string_view bytes);

}  // namespace kfk::tse
