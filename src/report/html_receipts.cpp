// Receipt kinds with their amounts, the split per terminal, the TSE's error
// texts per day and its times against the receipts' own, and the trend of
// the cash differences.
#include <algorithm>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

using std::string;

namespace {

// Shared by all rows of the kinds table, so that each keeps the three columns of its head.
string kind_row(std::string_view name, const CountedAmount& kind) {
    return "<tr>" + text_cell(name) + count_cell(kind.count) + num_cell(kind.gross) + "</tr>\n";
}

// This table is not marked sortable, so its rows stay in the order written here. The last row
// counts cancelled lines, not receipts, and does not enter the share below.
string kinds_table(const ReportData& data) {
    const ReceiptKinds& k = data.kinds;
    string html = "<table>\n" + head_row({{"Belege", false}, {"Anzahl", true}, {"Brutto", true}}) + "<tbody>\n";
    html += kind_row("storniert (storno)", k.cancelled) + kind_row("Belegstorno (AVBelegstorno)", k.voids) +
            kind_row("Training (AVTraining)", k.training) + kind_row("Sachbezug (AVSachbezug)", k.benefits) +
            kind_row("stornierte Zeilen (storno)", k.cancelled_lines);
    html += "</tbody>\n</table>\n";
    // The test keeps the share from dividing by zero when the period has no receipts. Cancelled
    // receipts and voids are added: 3 and 2 of 200 give 100 * 5 / 200 = 2.5, which euro() writes
    // as "2,50", used here only for its German two-decimal form.
    if (data.receipts > 0)
        html += "<p>Stornoanteil (stornierte Belege und Belegstornos): " +
                euro(100.0 * static_cast<double>(k.cancelled.count + k.voids.count) / static_cast<double>(data.receipts)) +
                " % der Belege.</p>\n";
    return html;
}

string terminals_table(const ReportData& data) {
    string html = "<h3>Je Terminal</h3>\n<table class=\"sortable\">\n" +
                  head_row({{"Kasse", false}, {"Terminal", false}, {"Belege", true}, {"Umsatz brutto", true}}) +
                  "<tbody>\n";
    // A row without a terminal name is kept and labelled, so its receipts and turnover still show
    // in the table.
    for (const TerminalRow& t : data.terminals)
        html += "<tr>" + text_cell(t.register_id) + text_cell(t.terminal.empty() ? "(ohne Angabe)" : t.terminal) +
                count_cell(t.receipts) + num_cell(t.gross) + "</tr>\n";
    return html + "</tbody>\n</table>\n";
}

// Lists only the days with at least one TSE error text, in the order of data.days.
string outages(const ReportData& data) {
    string html = "<h3>TSE-Ausfälle je Tag</h3>\n";
    // Collected first, so that it is known whether a table is needed before its head is written.
    // The pointers point into data.days, which must not change while they are in use.
    std::vector<const DayFigures*> days;
    for (const DayFigures& d : data.days)
        if (d.tse_errors > 0) days.push_back(&d);
    if (days.empty()) return html + "<p class=\"ok\">Kein Beleg trägt einen Fehlertext der TSE.</p>\n";
    html += "<table class=\"sortable\">\n" + head_row({{"Tag", false}, {"Belege mit TSE-Fehlertext", true}}) + "<tbody>\n";
    for (const DayFigures* d : days) html += "<tr>" + day_cell(d->day) + count_cell(d->tse_errors) + "</tr>\n";
    return html + "</tbody>\n</table>\n";
}

// far_apart is the number of receipts over the limit and decides between the good news and the
// table; `cases` supplies the rows.
string tse_times(const ReportData& data) {
    const TseTimes& t = data.tse_times;
    string html = "<h3>TSE-Zeit und Belegzeit</h3>\n";
    if (t.far_apart == 0)
        return html + "<p class=\"ok\">Bei jedem Beleg liegen Start und Ende der TSE höchstens 5 Minuten von seiner "
                      "eigenen Zeit entfernt.</p>\n";
    html += "<p class=\"warn\">" +
            e(counted(t.far_apart, "Beleg, dessen", "Belege, deren")) +
            " TSE-Zeit mehr als 5 Minuten von der eigenen abweicht; die größte Abweichung: " +
            e(duration_text(t.largest_seconds)) + ".</p>\n";
    html += "<table class=\"sortable\">\n" +
            head_row({{"Abschluss", true}, {"Tag", false}, {"Beleg-ID", false}, {"Abweichung (s)", true}, {"Datei", false}}) +
            "<tbody>\n";
    // The rows are bounded by the cases held as well as by LIST_CAP.
    const std::size_t shown = std::min(t.cases.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const TseTimeRow& r = t.cases[i];
        html += "<tr>" + z_cell(r.z_nr) + day_cell(r.date) + text_cell(r.transaction_id) +
                number_cell(r.seconds) + text_cell(r.file) + "</tr>\n";
    }
    // The total is far_apart and not the size of `cases`, so the note also counts receipts that
    // have no row in that list.
    return html + "</tbody>\n</table>\n" + capped_note(shown, t.far_apart);
}

// The running sum comes ready with each point, and rows are written in the order of
// data.cash_trend. The table is left unsortable because a sum up to here makes sense only in that
// order. It has no cap either; the fold keeps its length off the page.
string cash_trend(const ReportData& data) {
    string html = details_start("Verlauf der Bardifferenzen je Abschluss (" +
                                counted(data.cash_trend.size(), "Abschluss", "Abschlüsse") + ")");
    html += "<p class=\"note\">In der Reihenfolge der Erstellung je Kasse: eine Differenz, die immer in eine Richtung "
            "geht, wächst in der laufenden Summe.</p>\n<table>\n" +
            head_row({{"Kasse", false}, {"Abschluss", true}, {"Tag", false}, {"Differenz", true}, {"Summe bis hier", true}}) +
            "<tbody>\n";
    for (const CashTrendPoint& p : data.cash_trend)
        html += "<tr>" + text_cell(p.register_id) + z_cell(p.z_nr) + day_cell(p.date) + num_cell(p.difference) +
                num_cell(p.running) + "</tr>\n";
    return html + "</tbody>\n</table>\n" + string(DETAILS_END);
}

}  // namespace

// Writes the two largest units that fit and drops the rest without rounding. The tests must run
// from the largest unit down. 3725 seconds are 3725 / 3600 = 1 hour, and 3725 % 3600 = 125, / 60 =
// 2 minutes: "1 Std. 2 Min.", with 5 seconds dropped. Below a minute it reads "0 Min. 45 Sek.".
string duration_text(std::int64_t seconds) {
    if (seconds >= 86400) return fmt::format("{} Tg. {} Std.", seconds / 86400, seconds % 86400 / 3600);
    if (seconds >= 3600) return fmt::format("{} Std. {} Min.", seconds / 3600, seconds % 3600 / 60);
    return fmt::format("{} Min. {} Sek.", seconds / 60, seconds % 60);
}

// The operands stand in page order. Each helper closes the tables and folds it opens, so only the
// section itself is left to close here.
string receipts_section(const ReportData& data, std::string_view title) {
    return section_start("belege", title) + kinds_table(data) + terminals_table(data) + outages(data) +
           tse_times(data) + cash_trend(data) + "</section>\n";
}

}  // namespace kfk::report
