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

/// A count with its noun in singular or plural: "1 Lücke", "2.000 Lücken".
std::string counted(std::uint64_t n, std::string_view one, std::string_view many);

/// A day "YYYY-MM-DD" as German texts write it, "01.05.2024"; any other
/// text as it is.
std::string german_date(std::string_view iso_day);

/// The sort key of a day for a table cell: "20240501"; "" for any other text.
std::string day_sort_key(std::string_view iso_day);

/// A plain decimal for attributes and SVG coordinates: "12.5" (locale-free).
std::string decimal(double value, int decimals);

}  // namespace kfk::report
