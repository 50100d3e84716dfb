#include "report/charts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "report/html_text.hpp"

namespace kfk::report {

namespace {

// Okabe and Ito's colours, which stay apart for the common kinds of colour
// blindness (red-green and blue-yellow), then black and a grey.
constexpr std::string_view PALETTE[] = {"#0072b2", "#e69f00", "#009e73", "#d55e00", "#cc79a7",
                                        "#56b4e9", "#f0e442", "#000000", "#999999", "#8c5a3c"};

// Sizes in viewBox units. The margins leave a plot of 864 by 232: 960 - 84 - 12 and 300 - 12 - 56.
constexpr double WIDTH = 960;
constexpr double HEIGHT = 300;
constexpr double LEFT = 84;
constexpr double RIGHT = 12;
constexpr double TOP = 12;
constexpr double BOTTOM = 56;

// 1, 2 or 5 times a power of ten, at least `value`.
double nice_ceiling(double value) {
    // log10 has no finite result here, and an axis top of 0 would make the chart divide by zero. A
    // chart without positive amounts therefore runs from 0 to 1.
    if (value <= 0) return 1;
    // For 3400 this is 1000; the steps then try 1000 and 2000 and stop at 5000.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value) return step * power;
    return 10 * power;
}

// Must leave out the same values as the drawing loop, or a stack could rise above the axis top.
double positive_sum(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values)
        if (v > 0) sum += v;
    return sum;
}

double negative_sum(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values)
        if (v < 0) sum += v;
    return sum;
}

double net_sum(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values)
        if (std::isfinite(v)) sum += v;
    return sum;
}

// The value axis: from `bottom` (0, or below it where a day has negative
// amounts) to `top`, in steps of `step`.
struct Scale {
    double top = 1;
    double bottom = 0;
    double step = 0.25;
};

Scale scale_of(const std::vector<StackedBar>& bars) {
    double highest = 0;
    double lowest = 0;
    for (const StackedBar& bar : bars) {
        highest = std::max(highest, positive_sum(bar.values));
        lowest = std::min(lowest, negative_sum(bar.values));
    }
    if (!std::isfinite(highest) || !std::isfinite(lowest)) return {};
    if (lowest == 0) {
        const double top = nice_ceiling(highest);
        return {top, 0, top / 4};
    }
    const double step = nice_ceiling(std::max(highest, -lowest)) / 4;
    const double top = std::ceil(highest / step) * step;
    const double bottom = -std::ceil(-lowest / step) * step;
    return {top, bottom, step};
}

std::string d1(double v) { return decimal(v, 1); }

// Day labels: every one for a month or less, else the first day of each
// month (every few months for long periods).
bool shows_label(const std::vector<StackedBar>& bars, std::size_t i) {
    if (bars.size() <= 31) return true;
    const std::string& label = bars[i].label;
    // Compares the yyyy-mm part, so the first bar present in a month gets the label even when the
    // 1st has no bar.
    if (i > 0 && bars[i - 1].label.substr(0, 7) == label.substr(0, 7)) return false;
    if (bars.size() <= 400) return true;
    const int month = label.size() >= 7 ? std::atoi(label.substr(5, 2).c_str()) : 1;
    // Leaves January, April, July and October. A label too short to hold a month counts as month
    // 1.
    return month % 3 == 1;
}

std::string axis_label(const std::vector<StackedBar>& bars, std::size_t i) {
    const std::string& label = bars[i].label;
    if (bars.size() <= 31 || label.size() < 10) return label.size() >= 10 ? label.substr(8, 2) + "." + label.substr(5, 2) + "." : label;
    return label.substr(5, 2) + "." + label.substr(0, 4);
}

}  // namespace

// Wraps around after the ten colours, so index 10 looks like index 0.
std::string_view series_colour(std::size_t index) { return PALETTE[index % std::size(PALETTE)]; }

std::string stacked_bar_chart(std::string_view title, const std::vector<std::string>& series,
                              const std::vector<StackedBar>& bars) {
    const double plot_w = WIDTH - LEFT - RIGHT;
    const double plot_h = HEIGHT - TOP - BOTTOM;
    const Scale scale = scale_of(bars);
    const auto y_of = [&](double v) { return TOP + (scale.top - v) / (scale.top - scale.bottom) * plot_h; };

    // The wrapper lets a narrow screen scroll the chart rather than shrink its text.
    std::string svg = fmt::format(
        "<div class=\"chart-wrap\"><svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" role=\"img\" "
        "aria-label=\"{}\">\n",
        WIDTH, HEIGHT, escape_html(title));
    // Sums that overflow to infinity leave no scale to speak of: a few lines still.
    const double ratio = (scale.top - scale.bottom) / scale.step;
    const int steps = std::isfinite(ratio) ? std::clamp(static_cast<int>(std::lround(ratio)), 1, 40) : 4;
    for (int k = 0; k <= steps; ++k) {
        const double v = scale.bottom + scale.step * k;
        const double y = y_of(v);
        svg += fmt::format("<line class=\"grid\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>", LEFT, d1(y), WIDTH - RIGHT,
                           d1(y));
        svg += fmt::format("<text class=\"axis\" x=\"{}\" y=\"{}\" text-anchor=\"end\">{} €</text>\n",
                           LEFT - 6, d1(y + 4), escape_html(euro(v).substr(0, euro(v).size() - 3)));
    }
    const double step = bars.empty() ? plot_w : plot_w / static_cast<double>(bars.size());
    const double bar_w = std::max(step * 0.8, 0.6);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const StackedBar& bar = bars[i];
        const double x = LEFT + step * static_cast<double>(i) + (step - bar_w) / 2;
        svg += fmt::format("<g class=\"bar-group\"><title>{}: {} €</title>", escape_html(german_date(bar.label)),
                           euro(net_sum(bar.values)));
        // Positive amounts stack up from the axis, negative ones down from it.
        double up = 0;
        double down = 0;
        for (std::size_t s = 0; s < bar.values.size(); ++s) {
            const double v = bar.values[s];
            if (!std::isfinite(v) || v == 0) continue;
            double& base = v > 0 ? up : down;
            const double y = std::min(y_of(base + v), y_of(base));
            const double h = std::fabs(y_of(base) - y_of(base + v));
            svg += fmt::format("<rect class=\"bar{}\" data-series=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" "
                               "fill=\"{}\"/>",
                               v < 0 ? " negative" : "", escape_html(s < series.size() ? series[s] : std::string()),
                               decimal(x, 2), decimal(y, 2), decimal(bar_w, 2), decimal(h, 2), series_colour(s));
            base += v;
        }
        svg += "</g>\n";
        if (shows_label(bars, i)) {
            const double cx = x + bar_w / 2;
            const double cy = HEIGHT - BOTTOM + 12;
            svg += fmt::format("<text class=\"axis\" x=\"{}\" y=\"{}\" text-anchor=\"end\" "
                               "transform=\"rotate(-45 {} {})\">{}</text>\n",
                               d1(cx), d1(cy), d1(cx), d1(cy), escape_html(axis_label(bars, i)));
        }
    }
    svg += fmt::format("<line class=\"axis-line\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>\n", LEFT, d1(y_of(0)),
                       WIDTH - RIGHT, d1(y_of(0)));
    svg += "</svg></div>\n";
    return svg;
}

std::string chart_legend(const std::vector<std::string>& series) {
    std::string html = "<p class=\"legend\">";
    for (std::size_t s = 0; s < series.size(); ++s)
        html += fmt::format("<span class=\"key\"><span class=\"swatch\" style=\"background:{}\"></span>{}</span> ",
                            series_colour(s), escape_html(series[s]));
    return html + "</p>\n";
}

namespace {

// One mark of the strip: the gaps or repeats that fall on it.
struct Mark {
    double x = 0;
    double w = 0;
    std::size_t count = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// Marks that would touch are drawn as one, so that a series with a hundred
// thousand gaps still draws every one of them in at most one mark per unit
// of the strip's width; where they are dense, the marks are thin.
void add_mark(std::vector<Mark>& marks, double x, double w, std::int64_t from, std::int64_t to) {
    if (!marks.empty() && x <= marks.back().x + marks.back().w) {
        Mark& last = marks.back();
        last.w = std::max(last.w, x + w - last.x);
        ++last.count;
        last.to = to;
        return;
    }
    marks.push_back({x, w, 1, from, to});
}

}  // namespace

std::string numbering_strip(const SequenceCheck& check) {
    constexpr double W = 960;
    constexpr double H = 26;
    const double span = static_cast<double>(check.highest) - static_cast<double>(check.lowest) + 1;
    const auto x_of = [&](std::int64_t n) {
        return (static_cast<double>(n) - static_cast<double>(check.lowest)) / span * W;
    };
    std::string svg = fmt::format("<svg class=\"strip\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" "
                                  "preserveAspectRatio=\"none\" role=\"img\" aria-label=\"{}\">",
                                  W, H, escape_html(check.name));
    svg += fmt::format("<rect class=\"present\" x=\"0\" y=\"4\" width=\"{}\" height=\"{}\"/>", W, H - 8);
    const double least = check.gaps.size() + check.repeats.size() > LIST_CAP ? 0.5 : 1.5;
    // The gaps in the order of their numbers: a series that starts anew may
    // list a low gap after a high one.
    std::vector<const NumberGap*> gaps;
    for (const NumberGap& gap : check.gaps) gaps.push_back(&gap);
    std::stable_sort(gaps.begin(), gaps.end(), [](const NumberGap* a, const NumberGap* b) { return a->from < b->from; });
    std::vector<Mark> marks;
    for (const NumberGap* gap : gaps) {
        const double x = x_of(gap->from);
        add_mark(marks, x, std::max(x_of(gap->to) + W / span - x, least), gap->from, gap->to);
    }
    for (const Mark& m : marks)
        svg += fmt::format("<rect class=\"gap\" x=\"{}\" y=\"0\" width=\"{}\" height=\"{}\"><title>{}</title></rect>",
                           decimal(m.x, 2), decimal(m.w, 2), H,
                           m.count == 1 ? "fehlt: " + count_text(m.from) + " bis " + count_text(m.to)
                                        : count_text(static_cast<std::uint64_t>(m.count)) + " Lücken von " +
                                              count_text(m.from) + " bis " + count_text(m.to));
    std::vector<std::int64_t> repeated;
    for (const RepeatedNumber& repeat : check.repeats) repeated.push_back(repeat.number);
    std::sort(repeated.begin(), repeated.end());
    marks.clear();
    for (const std::int64_t n : repeated) add_mark(marks, x_of(n), least, n, n);
    for (const Mark& m : marks)
        svg += fmt::format("<rect class=\"repeat\" x=\"{}\" y=\"0\" width=\"{}\" height=\"{}\"><title>mehrfach: {}{}</title></rect>",
                           decimal(m.x, 2), decimal(m.w, 2), H, count_text(m.from),
                           m.count == 1 ? std::string() : " bis " + count_text(m.to));
    return svg + "</svg>\n";
}

}  // namespace kfk::report
