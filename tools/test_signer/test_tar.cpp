/*
 * Builds each header in a zeroed 512-byte block, and members by appending data and zero padding.
 */
#include "test_signer/test_tar.hpp"

#include <algorithm>
#include <cstdint>

namespace kfk::tse {

std::string tar_header(const std::string& name, std::size_t size, char type) {
    std::string h(512, '\0');
    h.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
    auto octal = [&h](std::size_t at, std::size_t width, std::uint64_t value) {
        // Fills from the lowest digit and leaves the field's last byte alone: 0644 in width 8
        // becomes "0000644" and NUL.
        std::string digits(width - 1, '0');
        for (std::size_t i = width - 1; i-- > 0; value >>= 3) digits[i] = static_cast<char>('0' + (value & 7));
        h.replace(at, width - 1, digits);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 1704300000);
    h[156] = type;
    h.replace(257, 8, std::string("ustar\0" "00", 8));
    // The checksum counts its own field as spaces, so they must be in place before summing.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char c : h) sum += static_cast<unsigned char>(c);
    octal(148, 7, sum);
    return h;
}

std::string tar_member(const std::string& name, const std::string& data) {
    // The outer modulo avoids an extra block: 700 bytes get 324, 512 get none.
    return tar_header(name, data.size()) + data + std::string((512 - data.size() % 512) % 512, '\0');
}

}  // namespace kfk::tse
