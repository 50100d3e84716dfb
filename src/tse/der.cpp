/*
 * Writes and reads the small part of DER that certificates, signatures and signed log data need.
 * The content functions produce only the value bytes of an INTEGER or OID, and append_der_tlv puts
 * tag and length in front. read_der_element goes the other way, one element at a time; callers
 * descend through its content and step to the next sibling by its size.
 */
#include "tse/der.hpp"

#include <charconv>
#include <vector>

namespace kfk::tse {

void append_der_tlv(std::string& out, std::uint8_t tag, std::string_view content) {
    out.push_back(static_cast<char>(tag));
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<char>(n));
    } else {
        // Lengths from 128 on are written as a count of length octets with the top bit set, then
        // the length in big-endian order. For 300 bytes this gives 82 01 2C.
        int octets = 0;
        for (std::size_t rest = n; rest != 0; rest >>= 8) ++octets;
        out.push_back(static_cast<char>(0x80 | octets));
        for (int i = octets - 1; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    out.append(content);
}

std::string der_integer_content(std::uint64_t value) {
    std::string magnitude;
    for (int i = 7; i >= 0; --i) magnitude.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return der_unsigned_content(magnitude);
}

std::string der_signed_integer_content(std::int64_t value) {
    if (value >= 0) return der_integer_content(static_cast<std::uint64_t>(value));
    std::string bytes;
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
    std::size_t first = 0;
    // Drops a leading FF as long as the next byte still carries the sign bit: -128 shrinks to 80,
    // while -129 must stay FF 7F, because 7F alone would read as 127.
    while (first + 1 < bytes.size() && bytes[first] == '\xFF' && (static_cast<unsigned char>(bytes[first + 1]) & 0x80))
        ++first;
    return bytes.substr(first);
}

std::string der_unsigned_content(std::string_view magnitude) {
    std::size_t first = 0;
    while (first < magnitude.size() && magnitude[first] == '\0') ++first;
    std::string out;
    // A top bit that is set would make the number negative, so a zero byte goes in front: 128
    // becomes 00 80. Empty or all-zero input becomes the single byte 00.
    if (first == magnitude.size() || (static_cast<unsigned char>(magnitude[first]) & 0x80)) out.push_back('\0');
    out.append(magnitude.substr(first));
    return out;
}

std::optional<std::string> der_oid_content(std::string_view dotted) {
    std::vector<std::uint64_t> arcs;
    const char* p = dotted.data();
    const char* const end = p + dotted.size();
    while (true) {
        std::uint64_t arc = 0;
        const auto [next, ec] = std::from_chars(p, end, arc);
        if (ec != std::errc{} || next == p) return std::nullopt;
        arcs.push_back(arc);
        p = next;
        if (p == end) break;
        if (*p != '.') return std::nullopt;
        ++p;
    }
    // The first two arcs share one number, which can be split again only if the second is below 40
    // under roots 0 and 1.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return std::nullopt;
    std::string out;
    // Writes seven bits per byte, highest group first, with the top bit on all but the last. For
    // "1.2.840" the first number is 1 * 40 + 2 = 42, or 2A, and 840 = 6 * 128 + 72 becomes 86 48.
    // Ten groups are enough for 64 bits.
    auto put_base128 = [&out](std::uint64_t v) {
        char groups[10];
        int n = 0;
        do {
            groups[n++] = static_cast<char>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 1) out.push_back(static_cast<char>(groups[--n] | 0x80));
        out.push_back(groups[0]);
    };
    put_base128(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i) put_base128(arcs[i]);
    return out;
}

// The returned content is a view into the input, which must outlive it. Bytes after the element
// are ignored; size covers header and content, so it is the distance to the next element.
std::optional<DerElement> read_der_element(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const auto tag = static_cast<std::uint8_t>(bytes[0]);
    if ((tag & 0x1F) == 0x1F) return std::nullopt;
    std::size_t length = static_cast<unsigned char>(bytes[1]);
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        // Zero octets would mean the indefinite length, which DER does not allow. More than four
        // are refused.
        if (octets == 0 || octets > 4 || bytes.size() < 2 + octets) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[2 + i]);
        header += octets;
    }
    // header never exceeds the input size here, so the subtraction cannot wrap, whereas header +
    // length might where size_t has 32 bits.
    if (bytes.size() - header < length) return std::nullopt;
    return DerElement{tag, bytes.substr(header, length), header + length};
}

}  // namespace kfk::tse
