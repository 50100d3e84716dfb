/*
 * Builds the whole report as one HTML string from a ReportData that it only reads.
 * render_report_html writes the head and then appends the sections in page order, each builder
 * returning finished markup that closes its own section. A static table of ids and titles ties the
 * navigation links to the headings, so a link works only while the section it points to carries
 * the same id. Text from the data is escaped on its way into the markup, by the cell helpers or
 * directly, so the builders pass plain text around until that point. Long lists of replaced
 * totals, left-out files and skipped entries are cut at LIST_CAP with a note on how many there
 * are.
 */
#include "report/html.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/charts.hpp"
#include "report/html_text.hpp"
#include "report/summary.hpp"

namespace kfk::report {

namespace {

using std::string;
// Id and title of the sections the navigation links to, in the order render_report_html appends
// them. Each id has to equal the one its builder hands to section_start, or the link leads
// nowhere. The hand-over page and the summary have no entry here, so the navigation does not link
// to them.
constexpr std::pair<std::string_view, std::string_view> SECTIONS[] = {
    {"stammdaten", "Kasse und Zeitraum"},
    {"umsatz", "Umsatz je Geschäftstag"},
    {"monate", "Monate und Umsatzsteuer"},
    {"zahlarten", "Zahlarten je Geschäftstag"},
    {"barabgleich", "Barabgleich je Abschluss"},
    {"belege", "Belegarten, Terminals und TSE-Zeiten"},
    {"nummerierung", "Nummerierung"},
    {"ersetzte-summen", "Ersetzte Summen"},
    {"nicht-konvertiert", "Nicht konvertierte Einträge"},
    {"validierung", "Validierung"},
    {"tse", "TSE-Prüfung"},
    {"tse-abgleich", "TSE-Abgleich mit dem TAR-Export"},
    {"dateien", "Dateien und Prüfsummen"},
};

// Links are written without looking at the data, so a section has to appear even when it has
// nothing to list. The ids go into the href unescaped and must therefore stay plain characters;
// the titles are escaped.
string navigation() {
    string html = "<nav>";
    for (const auto& [id, title] : SECTIONS) html += fmt::format("<a href=\"#{}\">{}</a>", id, e(title));
    return html + "</nav>\n";
}

// An id that is not in the table comes back as its own title, so a mistyped id shows up as a
// heading instead of failing. In that case the view refers to the caller's text and lives no
// longer than that text does.
std::string_view title_of(std::string_view id) {
    for (const auto& [i, title] : SECTIONS)
        if (i == id) return title;
    return id;
}

// Puts the verdict of assess() and its reasons into a box, followed by one line with the size of
// the set. verdict_html on the hand-over page calls assess() on the same data, so both places show
// the same verdict.
string summary(const ReportData& data) {
    const Assessment a = assess(data);
    // Whatever is neither green nor yellow is shown as red, so a further verdict value would also
    // come out red.
    const char* css = a.verdict == Verdict::green ? "v-green" : a.verdict == Verdict::yellow ? "v-yellow" : "v-red";
    const std::string_view word = verdict_text(a.verdict);
    // css + 2 steps over the "v-" prefix: "v-yellow" gives data-verdict="yellow". A class name
    // here must keep a prefix of exactly two characters.
    string html = fmt::format("<section id=\"zusammenfassung\" class=\"summary {}\" data-verdict=\"{}\">\n"
                              "<div class=\"light\"></div><div>\n<h2>Ergebnis &#8211; {}</h2>\n<ul>\n",
                              css, css + 2, word);
    for (const string& reason : a.reasons) html += "<li>" + e(reason) + "</li>\n";
    html += "</ul>\n";
    // The turnover is added up from the days, as in the turnover table, and not read from a total
    // of its own. Without days it stays 0.
    double gross = 0;
    for (const DayFigures& d : data.days) gross += d.gross_total();
    html += fmt::format("<p>{}, {}, {}, Umsatz brutto {} {}.</p>\n", e(counted(data.closings, "Abschluss", "Abschlüsse")),
                        e(counted(data.receipts, "Beleg", "Belege")), e(counted(data.lines, "Zeile", "Zeilen")),
                        euro(gross), e(data.main_currency));
    return html + "</div>\n</section>\n";
}

// Takes plain text and escapes both sides. Markup passed in here would be shown literally.
string fact_row(std::string_view name, std::string_view value) {
    return "<tr><th>" + e(name) + "</th><td>" + e(value) + "</td></tr>\n";
}

// Returns plain text that fact_row escapes later. Escaping here as well would turn an "&" into a
// visible "&amp;".
string closing_text(std::string_view z_nr, std::string_view day) {
    return "Nr. " + string(z_nr) + " vom " + german_date(day);
}

// Model, serial, software and location as they held over each range of
// closings: an auditor must see every register that wrote the data.
string master_ranges_table(const ReportData& data) {
    // The ten headings and the ten cells per row are matched by position only, so a column has to
    // be added in both places. The flag marks a numeric column.
    string html = "<h3>Kasse je Abschlussbereich</h3>\n<table class=\"sortable\">\n" +
                  head_row({{"Kasse", false}, {"Kassenmodell", false}, {"Seriennummer", false},
                            {"Kassensoftware", false}, {"Standort", false}, {"von Abschluss", true}, {"am", false},
                            {"bis Abschluss", true}, {"am", false}, {"Abschlüsse", true}}) +
                  "<tbody>\n";
    for (const MasterRange& r : data.master_ranges)
        html += "<tr>" + text_cell(r.register_id) + text_cell(r.model) + text_cell(r.serial) + text_cell(r.software) +
                text_cell(r.location) + z_cell(r.first_z_nr) + day_cell(r.first_date) + z_cell(r.last_z_nr) +
                day_cell(r.last_date) + count_cell(r.closings) + "</tr>\n";
    return html + "</tbody>\n</table>\n";
}

string master_section(const ReportData& data) {
    const MasterInfo& m = data.master;
    string html = section_start("stammdaten", title_of("stammdaten"));
    html += "<table class=\"facts\">\n<tbody>\n";
    html += fact_row("Unternehmen", m.company);
    // The comma is added only together with an address, so a location without one does not end in
    // ", ".
    html += fact_row("Standort", m.location + (m.address.empty() ? "" : ", " + m.address));
    html += fact_row("Kasse (Z_KASSE_ID)", m.register_id);
    html += fact_row("Erster Abschluss", closing_text(data.first_z_nr, data.first_date));
    html += fact_row("Letzter Abschluss", closing_text(data.last_z_nr, data.last_date));
    html += fact_row("Abschlüsse", count_text(data.closings));
    // Counts the entries of data.days, which equals the business days as long as a day has a
    // single entry.
    html += fact_row("Geschäftstage", count_text(data.days.size()));
    html += fact_row("Belege (davon storniert / Training)",
                     count_text(data.receipts) + " (" + count_text(data.cancelled) + " / " + count_text(data.training) + ")");
    html += fact_row("Zeilen", count_text(data.lines));
    html += fact_row("Hauptwährung", data.main_currency);
    html += fact_row("Programm", data.program_version);
    html += fact_row("Bericht erstellt", data.created);
    html += "</tbody>\n</table>\n";
    if (!data.master_ranges.empty()) html += master_ranges_table(data);
    return html + "</section>\n";
}

// Where a day has a negative amount, the legend says how it is drawn.
string negative_note(const std::vector<StackedBar>& bars) {
    // Stops at the first value below zero, so the note appears at most once per chart: with {12.0,
    // 0.0, -3.5} the third value triggers it. Zero does not count as negative, and without bars
    // the result is empty.
    for (const StackedBar& bar : bars)
        for (const double v : bar.values)
            if (v < 0)
                return "<p class=\"note\">Negative Beträge (etwa Stornos und Rücknahmen) stehen unter der "
                       "Nulllinie, in der Farbe ihrer Reihe.</p>\n";
    return {};
}

// Chart, legend and table all read the amounts by position: gross_by_rate[r] belongs to
// data.rates[r]. A day must hold one amount per rate in that order. With more, the totals would be
// written out of range; with fewer, the cells after them would slide to the left.
string turnover_section(const ReportData& data) {
    string html = section_start("umsatz", title_of("umsatz"));
    html += "<p class=\"note\">Bruttoumsätze der Belege (Belegtyp „Beleg“) je Steuersatz, "
            "nach dem Geschäftstag des Abschlusses.</p>\n";
    std::vector<StackedBar> bars;
    for (const DayFigures& d : data.days) bars.push_back({d.day, d.gross_by_rate});
    html += stacked_bar_chart("Umsatz je Geschäftstag nach Steuersatz", data.rates, bars);
    html += chart_legend(data.rates) + negative_note(bars);
    // The number of columns depends on the rates in the data, so the headings are collected in a
    // vector. The order is day, rates, sum, then the five counts, and both the rows and the footer
    // below have to follow it.
    std::vector<std::pair<string, bool>> columns{{"Tag", false}};
    for (const string& rate : data.rates) columns.emplace_back(rate, true);
    for (const char* c : {"Summe", "Abschlüsse", "Belege", "Storniert", "Training", "Zeilen"}) columns.emplace_back(c, true);
    html += "<table class=\"sortable\" id=\"tabelle-umsatz\">\n" + head_row(columns) + "<tbody>\n";
    // One running total per rate, filled while the rows are written. Days with {100, 20} and {50,
    // -5} give {150, 15}, and the footer then adds these up to 165.
    std::vector<double> totals(data.rates.size(), 0.0);
    for (const DayFigures& d : data.days) {
        html += "<tr>" + day_cell(d.day);
        for (std::size_t r = 0; r < d.gross_by_rate.size(); ++r) {
            html += num_cell(d.gross_by_rate[r]);
            totals[r] += d.gross_by_rate[r];
        }
        html += num_cell(d.gross_total()) + count_cell(d.closings) + count_cell(d.receipts) + count_cell(d.cancelled) +
                count_cell(d.training) + count_cell(d.lines) + "</tr>\n";
    }
    html += "</tbody>\n<tfoot><tr class=\"sum\"><td>Summe</td>";
    double all = 0;
    for (const double t : totals) {
        html += num_cell(t);
        all += t;
    }
    // The counts in the footer are the figures for the whole set, not sums of the day rows above,
    // while the amounts are added up from the rows.
    html += num_cell(all) + count_cell(data.closings) + count_cell(data.receipts) + count_cell(data.cancelled) +
            count_cell(data.training) + count_cell(data.lines) + "</tr></tfoot>\n</table>\n";
    return html + "</section>\n";
}

// Built like the turnover section, with payment types in place of rates: takings_by_payment[p]
// belongs to data.payment_types[p], and each day needs one amount per type in that order. There
// are no count columns, so the sum is the last cell of a row.
string payments_section(const ReportData& data) {
    string html = section_start("zahlarten", title_of("zahlarten"));
    html += "<p class=\"note\">Zahlungen der Belege je Zahlart: „Bar“ für Bargeld, jede "
            "andere Zahlart unter ihrem Namen (ZAHLART_NAME).</p>\n";
    std::vector<StackedBar> bars;
    for (const DayFigures& d : data.days) bars.push_back({d.day, d.takings_by_payment});
    html += stacked_bar_chart("Zahlungen je Geschäftstag nach Zahlart", data.payment_types, bars);
    html += chart_legend(data.payment_types) + negative_note(bars);
    std::vector<std::pair<string, bool>> columns{{"Tag", false}};
    for (const string& type : data.payment_types) columns.emplace_back(type, true);
    columns.emplace_back("Summe", true);
    html += "<table class=\"sortable\" id=\"tabelle-zahlarten\">\n" + head_row(columns) + "<tbody>\n";
    // Sized by the payment types and indexed by the position within a day, which is why the two
    // lengths have to agree.
    std::vector<double> totals(data.payment_types.size(), 0.0);
    for (const DayFigures& d : data.days) {
        html += "<tr>" + day_cell(d.day);
        for (std::size_t p = 0; p < d.takings_by_payment.size(); ++p) {
            html += num_cell(d.takings_by_payment[p]);
            totals[p] += d.takings_by_payment[p];
        }
        html += num_cell(d.takings_total()) + "</tr>\n";
    }
    html += "</tbody>\n<tfoot><tr class=\"sum\"><td>Summe</td>";
    double all = 0;
    for (const double t : totals) {
        html += num_cell(t);
        all += t;
    }
    return html + num_cell(all) + "</tr></tfoot>\n</table>\n</section>\n";
}

string cash_section(const ReportData& data) {
    string html = section_start("barabgleich", title_of("barabgleich"));
    // The count uses the same differs() as the row colour below, so the number in the sentence
    // equals the number of marked rows.
    const std::size_t differing = static_cast<std::size_t>(std::count_if(
        data.cash_checks.begin(), data.cash_checks.end(), [](const CashCheck& c) { return c.differs(); }));
    // The wording follows the total number of closings, not the number that differ: 2 of 5 reads
    // "2 von 5 Abschlüssen weichen ab (rot markiert).", and a single matching closing reads "0 von
    // 1 Abschluss weicht ab."
    html += fmt::format("<p>Gemeldeter Barbetrag (cash_amount, vor jeder Ersetzung) gegen die Summe der "
                        "Barzahlungen der Belege: {} von {} {} ab{}.</p>\n",
                        count_text(differing), count_text(data.cash_checks.size()),
                        data.cash_checks.size() == 1 ? "Abschluss weicht" : "Abschlüssen weichen",
                        differing ? " (rot markiert)" : "");
    html += "<table class=\"sortable\" id=\"tabelle-barabgleich\">\n" +
            head_row({{"Abschluss", true}, {"Tag", false}, {"Gemeldet", true}, {"Aus Belegen", true},
                      {"Differenz", true}, {"Datei", false}}) +
            "<tbody>\n";
    // No LIST_CAP here: each closing gets its row, including those that match.
    for (const CashCheck& c : data.cash_checks) {
        html += fmt::format("<tr{}>", c.differs() ? " class=\"bad\"" : "");
        html += z_cell(c.z_nr) + day_cell(c.day);
        // A missing reported amount is shown as "fehlt" and not as 0, since a register that
        // reported zero is a different case. The cell has no data-v value.
        html += c.reported ? num_cell(*c.reported) : string("<td class=\"n\">fehlt</td>");
        html += num_cell(c.receipts) + num_cell(c.difference()) + text_cell(c.file) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

// The currencies of the replaced totals, the set's main currency first.
std::vector<string> currencies_of(const ReportData& data) {
    // Further currencies follow in the order they first appear, without duplicates: main currency
    // EUR and amounts in CHF, EUR, CHF give {EUR, CHF}. The list is never empty. It covers all
    // replaced totals, also those beyond LIST_CAP, so a column can stay blank in the rows shown.
    std::vector<string> list{data.main_currency};
    for (const ReplacedTotal& r : data.replaced)
        for (const CurrencyAmounts& c : r.by_currency)
            if (std::find(list.begin(), list.end(), c.currency) == list.end()) list.push_back(c.currency);
    return list;
}

// Returns exactly three cells in each case, so that the columns of the next currency stay in
// place. The difference is recalculated minus reported: 48.50 reported and 50.00 recalculated give
// 1.50.
string amount_cells(const std::optional<double>& reported, double recalculated, bool present) {
    if (!present) return "<td></td><td></td><td></td>";
    // A total that was not reported reads "fehlte", but counts as 0 in the difference, which then
    // equals the recalculated amount.
    return (reported ? num_cell(*reported) : string("<td class=\"n\">fehlte</td>")) + num_cell(recalculated) +
           num_cell(recalculated - reported.value_or(0.0));
}

string replaced_section(const ReportData& data) {
    string html = section_start("ersetzte-summen", title_of("ersetzte-summen"));
    if (data.replaced.empty())
        return html + "<p class=\"ok\">Keine: alle gemeldeten Summen stimmen mit der Nachrechnung ü"
                      "berein.</p>\n</section>\n";
    html += fmt::format("<p>{} durch die aus den Belegen nachgerechneten ersetzt "
                        "(bei Listen: die Summe ihrer Beträge; Bargeld je Währung in jeder Währung für sich).</p>\n",
                        e(counted(data.replaced.size(), "gemeldete Summe wurde", "gemeldete Summen wurden")));
    // One group of columns per currency: francs and euros never add up.
    const std::vector<string> currencies = currencies_of(data);
    std::vector<std::pair<string, bool>> columns{{"Abschluss", true}, {"Tag", false}, {"Summe", false}};
    for (const string& c : currencies) {
        // The currency is named in the headings only when there are several; with a single one
        // "Gemeldet" stands alone.
        const string suffix = currencies.size() > 1 ? " " + c : string();
        for (const char* title : {"Gemeldet", "Nachgerechnet", "Differenz"}) columns.emplace_back(title + suffix, true);
    }
    html += "<table class=\"sortable\">\n" + head_row(columns) + "<tbody>\n";
    // Only the first LIST_CAP entries are written, in their stored order; capped_note below tells
    // the reader when some are missing.
    const std::size_t shown = std::min(data.replaced.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const ReplacedTotal& r = data.replaced[i];
        html += "<tr>" + z_cell(r.z_nr) + day_cell(r.day) + text_cell(r.total);
        // Runs over the table's currencies and not over those of the entry, so that each row fills
        // all column groups.
        for (std::size_t c = 0; c < currencies.size(); ++c) {
            // An entry without a breakdown by currency has one plain amount. It goes into the
            // first group, the main currency, and the other groups stay blank.
            if (r.by_currency.empty()) {
                html += amount_cells(r.reported, r.recalculated, c == 0);
                continue;
            }
            const auto it = std::find_if(r.by_currency.begin(), r.by_currency.end(),
                                         [&](const CurrencyAmounts& a) { return a.currency == currencies[c]; });
            // The empty amount and the 0 are placeholders that amount_cells ignores when present
            // is false.
            html += it == r.by_currency.end() ? amount_cells({}, 0, false)
                                              : amount_cells(it->reported, it->recalculated, true);
        }
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, data.replaced.size()) + "</section>\n";
}

// The files the check before the conversion left out: all they hold is
// missing from the export.
string left_out_table(const ReportData& data) {
    // An empty result lets skipped_section append the table without asking first.
    if (data.left_out.empty()) return {};
    string html = "<h3>Nicht gelesene Eingabedateien</h3>\n<table class=\"sortable\">\n" +
                  head_row({{"Datei", false}, {"Grund", false}}) + "<tbody>\n";
    const std::size_t shown = std::min(data.left_out.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i)
        html += "<tr>" + text_cell(data.left_out[i].name) + text_cell(data.left_out[i].reason) + "</tr>\n";
    return html + "</tbody>\n</table>\n" + capped_note(shown, data.left_out.size());
}

string skipped_section(const ReportData& data) {
    // The left-out files come before the checks below, so they are shown on each of the three ways
    // out of this function.
    string html = section_start("nicht-konvertiert", title_of("nicht-konvertiert")) + left_out_table(data);
    // The all-clear needs both lists empty: a file that was never read produces no skipped
    // entries, yet its receipts are missing.
    if (data.skipped.empty() && data.left_out.empty())
        return html + "<p class=\"ok\">Alle Belege und Zeilen wurden konvertiert.</p>\n</section>\n";
    if (data.skipped.empty()) return html + "</section>\n";
    html += "<table class=\"sortable\">\n" +
            head_row({{"Art", false}, {"Datei", false}, {"Abschluss", true}, {"Beleg-ID", false}, {"Zeile", false},
                      {"Grund", false}}) +
            "<tbody>\n";
    const std::size_t shown = std::min(data.skipped.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const SkippedEntry& s = data.skipped[i];
        html += "<tr>" + text_cell(s.kind) + text_cell(s.file) + z_cell(s.z_nr) + text_cell(s.transaction_id) +
                text_cell(s.line_id) + text_cell(s.reason) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, data.skipped.size()) + "</section>\n";
}

}  // namespace

// The calls follow the order of SECTIONS, so a section moved here has to move there too. Builders
// defined in other files get their title as an argument, because the table is local to this file.
string render_report_html(const ReportData& data) {
    string html = "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
    html += "<title>Bericht zum DSFinV-K-Export " + e(data.master.register_id) + "</title>\n";
    // The style sheet goes in unescaped, because browsers do not decode entities inside a style
    // element. It must not contain a closing style tag; the same holds for the script at the end
    // and its own closing tag.
    html += "<style>" + string(page_style()) + "</style>\n</head>\n<body>\n";
    html += "<header>\n<h1>Bericht zum DSFinV-K-Export</h1>\n";
    html += "<p class=\"sub\">" + e(data.master.company) + " &#8211; Kasse " + e(data.master.register_id) + ", " +
            e(german_date(data.first_date)) + " bis " + e(german_date(data.last_date)) + "</p>\n</header>\n";
    html += handover_section(data);
    html += summary(data);
    html += navigation();
    html += master_section(data);
    html += turnover_section(data);
    html += months_section(data, title_of("monate"));
    html += payments_section(data);
    html += cash_section(data);
    html += receipts_section(data, title_of("belege"));
    html += numbering_section(data, title_of("nummerierung"));
    html += replaced_section(data);
    html += skipped_section(data);
    html += validation_section(data, title_of("validierung"));
    html += tse_section_html(data, title_of("tse"));
    html += tse_export_section_html(data, title_of("tse-abgleich"));
    html += files_section(data, title_of("dateien"));
    // Placed at the end of the body, so the tables already exist in the page when the script runs.
    html += "<script>" + string(sort_script()) + "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace kfk::report
