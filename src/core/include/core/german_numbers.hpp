// Counts as a German reader writes them: a point between each group of three
// digits ("1.234.567"). One rule for every text that shows a count, the
// validation's, the report's and the wizard's alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kfk {

/// The digits with "." between the groups of three, from the right.
std::string grouped_digits(std::string_view digits);

/// A count with its thousands grouped: 1234567 → "1.234.567".
std::string grouped_count(std::uint64_t n);

}  // namespace kfk
