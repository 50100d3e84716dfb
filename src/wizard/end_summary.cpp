/*
 * Turns a finished report's summary and the run time into coloured text lines for a page. The
 * verdict comes first, then its reasons, the figures and the counts of replaced totals and
 * validation findings. Each line carries a mode that sets its colour, and the last line works out
 * its own mode apart from the verdict.
 */
#include "wizard/end_summary.hpp"

#include <fmt/format.h>

#include "report/html_text.hpp"
#include "validation/validate_set.hpp"
#include "wizard/texts.hpp"
#include "core/german_numbers.hpp"

namespace kfk::wizard {

namespace e = texts::end;

std::string clock_Text(std::chrono::seconds elapsed) {
    // A negative time is shown as 0:00. Hours appear only when there are some: 65 seconds give
    // 1:05, and 3725 give 1:02:05.
    const long long total = elapsed.count() < 0 ? 0 : elapsed.count();
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    return hours > 0 ? fmt::format("{}:{:02}:{:02}", hours, minutes, seconds) : fmt::format("{}:{:02}", minutes, seconds);
}

namespace {

// The verdict's colour on the page: the report's traffic light.
std::string mode_of(report::Verdict verdict) {
    switch (verdict) {
    case report::Verdict::green: return "success";
    case report::Verdict::yellow: return "warn";
    case report::Verdict::red: break;
    }
    // Red ends up here, and so would a value outside the enum, which is then shown as an error and
    // not as a success.
    return "error";
}

std::string closings_text(const report::ReportSummary& s) {
    const std::string closings = report::counted(s.closings, "Abschluss", "Abschlüsse");
    // Without closings there is no first or last number or date to show, so the count stands
    // alone.
    if (s.closings == 0) return closings;
    return fmt::format(fmt::runtime(e::closing_range), closings, s.first_z_nr, s.last_z_nr,
                       report::german_date(s.first_date), report::german_date(s.last_date));
}

}  // namespace

std::vector<Page_Line> report_Summary_Lines(const report::ReportSummary& s, std::chrono::seconds run_time) {
    const std::string mode = mode_of(s.verdict);
    std::vector<Page_Line> lines{{fmt::format(fmt::runtime(e::verdict), report::verdict_text(s.verdict)), mode}};
    for (const std::string& reason : s.reasons) lines.push_back({fmt::format(fmt::runtime(e::reason), reason), mode});
    lines.push_back({fmt::format(fmt::runtime(e::figures), closings_text(s),
                                 report::counted(s.receipts, "Beleg", "Belege"), clock_Text(run_time)),
                     "info"});
    std::string counts = fmt::format(fmt::runtime(e::replaced), grouped_count(s.replaced_totals));
    if (s.validation_errors && s.validation_warnings)
        counts += fmt::format(fmt::runtime(e::validation_counts), grouped_count(*s.validation_warnings),
                              grouped_count(*s.validation_errors));
    // The worst finding decides: any error gives error, otherwise a warning or a replaced total
    // gives warn. A missing count is taken as 0.
    lines.push_back({counts + ".\n", s.validation_errors.value_or(0) > 0 ? "error"
                                     : s.validation_warnings.value_or(0) > 0 || s.replaced_totals > 0 ? "warn"
                                                                                                        : "info"});
    return lines;
}

}  // namespace kfk::wizard
