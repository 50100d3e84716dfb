/*
 * Condenses the collected report data into a verdict with its reasons and key figures, and words
 * each verdict in German.
 */
#include "report/summary.hpp"

namespace kfk::report {

std::string_view verdict_text(Verdict verdict) {
    switch (verdict) {
    case Verdict::green: return "Grün: keine Auffälligkeiten";
    case Verdict::yellow: return "Gelb: bitte die Hinweise prüfen";
    // Red leaves the switch, so the final return also serves a value outside the three.
    case Verdict::red: break;
    }
    return "Rot: der Export hat Fehler";
}

ReportSummary summarize_report(const ReportData& data) {
    Assessment assessment = assess(data);
    ReportSummary summary{assessment.verdict, std::move(assessment.reasons), data.closings, data.receipts,
                          data.first_z_nr,    data.first_date,               data.last_z_nr, data.last_date,
                          data.replaced.size(), std::nullopt,                std::nullopt};
    // Without a validation run both counts stay nullopt, which keeps "not run" apart from 0
    // errors.
    if (data.validation.ran) {
        summary.validation_errors = data.validation.errors;
        summary.validation_warnings = data.validation.warnings;
    }
    return summary;
}

}  // namespace kfk::report
