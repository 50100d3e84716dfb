// The cells and headings the report's tables are made of.
#include <charconv>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

using std::string;

string e(std::string_view text) { return escape_html(text); }

// data-v carries the bare number with two decimals as the sort key, while the visible text is
// formatted for reading.
string num_cell(double value) { return fmt::format("<td class=\"n\" data-v=\"{}\">{}</td>", decimal(value, 2), euro(value)); }
string count_cell(std::uint64_t n) { return fmt::format("<td class=\"n\" data-v=\"{}\">{}</td>", n, count_text(n)); }
string text_cell(std::string_view text) { return "<td>" + e(text) + "</td>"; }

string head_row(std::initializer_list<std::pair<std::string_view, bool>> columns) {
    string html = "<thead><tr>";
    for (const auto& [title, numeric] : columns) html += fmt::format("<th{}>{}</th>", numeric ? " class=\"n\"" : "", e(title));
    return html + "</tr></thead>\n";
}

// Same output as the overload above, for columns that are only known at run time.
string head_row(const std::vector<std::pair<string, bool>>& columns) {
    string html = "<thead><tr>";
    for (const auto& [title, numeric] : columns) html += fmt::format("<th{}>{}</th>", numeric ? " class=\"n\"" : "", e(title));
    return html + "</tr></thead>\n";
}

string capped_note(std::size_t shown, std::size_t total) {
    // Nothing is cut when shown equals total, so callers append the result unconditionally. With 3
    // of 10 shown the note appears.
    if (shown >= total) return {};
    return fmt::format("<p class=\"note\">Gezeigt werden die ersten {} von {} Einträgen.</p>\n", count_text(shown),
                       count_text(total));
}

string section_start(std::string_view id, std::string_view title) {
    // Leaves the section open for the caller to close. The id is not escaped.
    return fmt::format("<section id=\"{}\">\n<h2>{}</h2>\n", id, e(title));
}

string number_cell(std::int64_t n) { return fmt::format("<td class=\"n\" data-v=\"{}\">{}</td>", n, count_text(n)); }

// A closing number sorts by its value where it has one.
string z_cell(std::string_view z_nr) {
    std::int64_t n = 0;
    const auto result = std::from_chars(z_nr.data(), z_nr.data() + z_nr.size(), n);
    // The whole text must be a number: "12a" stops at the "a" and stays text, as does a value too
    // large for 64 bits. "0012" becomes 12, so leading zeros are lost.
    if (z_nr.empty() || result.ec != std::errc() || result.ptr != z_nr.data() + z_nr.size())
        return "<td class=\"n\">" + e(z_nr) + "</td>";
    return number_cell(n);
}

string day_cell(std::string_view day) {
    const string key = day_sort_key(day);
    // A day without a sort key is shown as it stands, with no data-v.
    if (key.empty()) return text_cell(day);
    return fmt::format("<td data-v=\"{}\">{}</td>", key, e(german_date(day)));
}

string details_start(std::string_view summary) { return "<details><summary>" + e(summary) + "</summary>\n"; }

}  // namespace kfk::report
