// Inline SVG charts of the report: stacked bars per day, the numbering strip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/report_data.hpp"

namespace kfk::report {

/// One bar: its label (a day) and one value per series.
struct StackedBar {
    std::string label;
    std::vector<double> values;
};

/// The fill colour of series `index`.
std::string_view series_colour(std::size_t index);

/// A bar chart, one group `g.bar-group` per bar with one `rect.bar` per
/// value that is not zero, stacked in series order: positive values up from
/// the axis, negative ones (`rect.bar.negative`) down from it, the axis
/// reaching below zero where a bar has any. `title` names the chart for
/// screen readers.
std::string stacked_bar_chart(std::string_view title, const std::vector<std::string>& series,
                              const std::vector<StackedBar>& bars);

/// The legend of a chart's series as HTML.
std::string chart_legend(const std::vector<std::string>& series);

/// The range of a numbering as a strip: the gaps red, the repeats blue,
/// every one drawn (marks that would touch as one).
std::string numbering_strip(const SequenceCheck& check);

}  // namespace kfk::report
