// The last lines of a run that wrote its report: the report's verdict, its
// reasons and figures, as the report's summary has them, and the run time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "report/summary.hpp"

namespace kfk::wizard {

/// One line of the conversion page: its text (ended by "\n") and its mode
/// ("info", "warn", "error" or "success").
struct Page_Line {
    std::string text;
    std::string mode;
    bool operator==(const Page_Line&) const = default;
};

/// "0:07", "12:30", "1:02:03".
std::string clock_Text(std::chrono::seconds elapsed);

std::vector<Page_Line> report_Summary_Lines(const report::ReportSummary& summary, std::chrono::seconds run_time);

}  // namespace kfk::wizard
