// The months and the VAT of the period: what a tax adviser compares first
// with the advance VAT returns, gross beside net and VAT as the register
// itself split them on its receipts (never recomputed from the rate).
#include <array>
#include <numeric>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

using std::string;

namespace {

// Indexed by month number minus one, so the order must stay that of the calendar.
constexpr std::array<std::string_view, 12> MONTH_NAMES = {"Januar", "Februar", "März",     "April",
                                                          "Mai",    "Juni",    "Juli",     "August",
                                                          "September", "Oktober", "November", "Dezember"};

// The start value 0.0 makes accumulate add in double; an integer 0 would cut the cents off at
// every step. An empty list gives 0.
double sum_of(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

}  // namespace

// "2024-03" gives number 3, index 2 and so "März 2024". A text of another length, or without the
// dash in fifth place, comes back unchanged.
string month_text(std::string_view month) {
    if (month.size() != 7 || month[4] != '-') return string(month);
    const int number = (month[5] - '0') * 10 + (month[6] - '0');
    // Guards the array index below: "2024-13" gives 13 and is returned as it stands.
    if (number < 1 || number > 12) return string(month);
    return string(MONTH_NAMES[static_cast<std::size_t>(number - 1)]) + " " + string(month.substr(0, 4));
}

// Both tables are built from data.months: the first has one row per month, the second adds the
// same months up per tax rate.
string months_section(const ReportData& data, std::string_view title) {
    string html = section_start("monate", title);
    html += "<p class=\"note\">Brutto, Netto und Umsatzsteuer der Belege (Belegtyp „Beleg“), wie die Kasse sie je "
            "Beleg aufgeteilt hat, nach dem Geschäftstag des Abschlusses.</p>\n";
    html += "<table class=\"sortable\" id=\"tabelle-monate\">\n" +
            head_row({{"Monat", false}, {"Abschlüsse", true}, {"Belege", true}, {"Storniert", true},
                      {"Training", true}, {"Brutto", true}, {"Netto", true}, {"USt", true}, {"Zahlungen", true}}) +
            "<tbody>\n";
    for (const DayFigures& m : data.months) {
        // The sort script compares data-v as numbers, so "2024-03" becomes "202403". A text of any
        // other length gets an empty key, which the script reads as 0.
        const string key = m.day.size() == 7 ? m.day.substr(0, 4) + m.day.substr(5, 2) : string();
        html += fmt::format("<tr><td data-v=\"{}\">{}</td>", e(key), e(month_text(m.day))) + count_cell(m.closings) +
                count_cell(m.receipts) + count_cell(m.cancelled) + count_cell(m.training) +
                num_cell(m.gross_total()) + num_cell(sum_of(m.net_by_rate)) + num_cell(sum_of(m.vat_by_rate)) +
                num_cell(m.takings_total()) + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";

    html += "<h3>Umsatzsteuer je Steuersatz im Zeitraum</h3>\n<table class=\"sortable\" id=\"tabelle-ust\">\n" +
            head_row({{"Steuersatz", false}, {"Brutto", true}, {"Netto", true}, {"USt", true}}) + "<tbody>\n";
    // Slot r belongs to data.rates[r], here as in the lists of each month.
    std::vector<double> gross(data.rates.size(), 0.0);
    std::vector<double> net(data.rates.size(), 0.0);
    std::vector<double> vat(data.rates.size(), 0.0);
    for (const DayFigures& m : data.months)
        for (std::size_t r = 0; r < data.rates.size(); ++r) {
            // A month's list may be shorter than data.rates: with three rates and two values, r =
            // 2 adds nothing instead of reading past the end.
            if (r < m.gross_by_rate.size()) gross[r] += m.gross_by_rate[r];
            if (r < m.net_by_rate.size()) net[r] += m.net_by_rate[r];
            if (r < m.vat_by_rate.size()) vat[r] += m.vat_by_rate[r];
        }
    for (std::size_t r = 0; r < data.rates.size(); ++r)
        html += "<tr>" + text_cell(data.rates[r]) + num_cell(gross[r]) + num_cell(net[r]) + num_cell(vat[r]) + "</tr>\n";
    // The sum stands in tfoot because the script reorders only the first tbody; as a body row it
    // would be sorted in among the rates.
    html += "</tbody>\n<tfoot><tr class=\"sum\"><td>Summe</td>" + num_cell(sum_of(gross)) + num_cell(sum_of(net)) +
            num_cell(sum_of(vat)) + "</tr></tfoot>\n</table>\n";
    return html + "</section>\n";
}

}  // namespace kfk::report
