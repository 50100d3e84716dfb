// The report's summary as figures, for a program that shows it beside the
// report: the same verdict, reasons and counts as the page's summary box,
// taken from the same facts, so that the two can never say different things.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_data.hpp"

namespace kfk::report {

struct ReportSummary {
    Verdict verdict = Verdict::green;
    std::vector<std::string> reasons;  ///< as the summary box lists them, worst first
    std::size_t closings = 0;
    std::size_t receipts = 0;
    std::string first_z_nr;
    std::string first_date;  ///< business day, "YYYY-MM-DD"
    std::string last_z_nr;
    std::string last_date;
    std::size_t replaced_totals = 0;
    /// The validation's counts; empty when it did not run.
    std::optional<std::size_t> validation_errors;
    std::optional<std::size_t> validation_warnings;
};

ReportSummary summarize_report(const ReportData& data);

/// The verdict as the summary box's heading names it: "Grün: keine Auffälligkeiten".
std::string_view verdict_text(Verdict verdict);

}  // namespace kfk::report
