/*
 * Feeds hand-made report summaries and run times to report_Summary_Lines and compares the whole
 * list of lines, text and colour name together, so a changed word, order or colour fails the case.
 */
#include "wizard/end_summary.hpp"

#include <gtest/gtest.h>

namespace kfk::wizard {
namespace {

using report::Verdict;

TEST(End_Summary, TheReportsVerdictReasonsAndFiguresInItsColours) {
    struct Case {
        const char* name;
        // Filled by position below: the error count stands before the warning count although the
        // text prints warnings first, so 89, 1234, 3 becomes "Ersetzte Summen: 89, Warnungen: 3,
        // Fehler: 1.234."
        report::ReportSummary summary;
        // Hours appear once there are any: 3723 s is 1:02:03, while 75 s is 1:15.
        std::chrono::seconds run_time;
        std::vector<Page_Line> expected;
    };
    // The verdict colours its own line and its reasons, while the "Konvertiert" line stays "info"
    // even on red. A count of std::nullopt is left out of the text, whereas 0 is printed; empty
    // closing numbers and dates drop the bracket.
    const std::vector<Case> cases{
        {"green, validated",
         {Verdict::green, {"Keine Auffälligkeiten gefunden."}, 1, 1, "7", "2024-05-02", "7", "2024-05-02", 0, 0, 0},
         std::chrono::seconds(75),
         {{"Bericht: Grün: keine Auffälligkeiten\n", "success"},
          {"  – Keine Auffälligkeiten gefunden.\n", "success"},
          {"Konvertiert: 1 Abschluss (Z 7 bis Z 7, 02.05.2024 bis 02.05.2024), 1 Beleg. Laufzeit: 1:15\n", "info"},
          {"Ersetzte Summen: 0, Warnungen: 0, Fehler: 0.\n", "info"}}},
        {"red, thousands grouped",
         {Verdict::red,
          {"Die Validierung fand 1.234 Fehler.", "Der Export wurde nicht validiert."},
          40, 12345, "1", "2024-01-01", "40", "2024-02-09", 89, 1234, 3},
         std::chrono::seconds(3723),
         {{"Bericht: Rot: der Export hat Fehler\n", "error"},
          {"  – Die Validierung fand 1.234 Fehler.\n", "error"},
          {"  – Der Export wurde nicht validiert.\n", "error"},
          {"Konvertiert: 40 Abschlüsse (Z 1 bis Z 40, 01.01.2024 bis 09.02.2024), 12.345 Belege. Laufzeit: 1:02:03\n",
           "info"},
          {"Ersetzte Summen: 89, Warnungen: 3, Fehler: 1.234.\n", "error"}}},
        {"yellow, not validated, no closing",
         {Verdict::yellow, {"Der Export wurde nicht validiert."}, 0, 0, "", "", "", "", 2, std::nullopt, std::nullopt},
         std::chrono::seconds(0),
         {{"Bericht: Gelb: bitte die Hinweise prüfen\n", "warn"},
          {"  – Der Export wurde nicht validiert.\n", "warn"},
          {"Konvertiert: 0 Abschlüsse, 0 Belege. Laufzeit: 0:00\n", "info"},
          {"Ersetzte Summen: 2.\n", "warn"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report_Summary_Lines(c.summary, c.run_time), c.expected);
    }
}

}  // namespace
}  // namespace kfk::wizard
