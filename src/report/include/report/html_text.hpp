// Texts and numbers as the HTML report writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kfk::report {

/// The text with &, <, >, " and ' replaced by character references.
std::string escape_html(std::string_view text);

/// An amount as German texts write it: "1.234,56" (two decimals).
std::string euro(double amount);

/// A count with thousands points: "1.234.567".
std::string count_text(std::uint64_t n);
std::string count_text(std::int64_t n);

/// A plain decimal for attributes and SVG coordinates: "12.5" (locale-free).
std::string decimal(double value, int decimals);

}  // namespace kfk::report
