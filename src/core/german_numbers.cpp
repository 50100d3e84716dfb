/*
 * Puts German thousands dots into digit strings, counting from the right.
 */
#include "core/german_numbers.hpp"

#include <charconv>

namespace kfk {

std::string grouped_digits(std::string_view digits) {
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // For "1234567" dots precede i = 1 and i = 4, giving "1.234.567"; i > 0 keeps "123" from
        // starting with one.
        if (i > 0 && (n - i) % 3 == 0) text += '.';
        text += digits[i];
    }
    return text;
}

std::string grouped_count(std::uint64_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return grouped_digits(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace kfk
