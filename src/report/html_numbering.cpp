// The numbering section: per register the closing numbers, the receipt
// numbers and the receipt ids, each with its gaps, repeats and new starts.
#include <algorithm>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/charts.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

using std::string;

namespace {

// The separator goes in only once there is text before it, so three numbers read "1, 2, 5" with no
// comma at either end. An empty list gives an empty cell text.
string z_list(const std::vector<string>& z_nrs) {
    string text;
    for (const string& z : z_nrs) {
        if (!text.empty()) text += ", ";
        text += z;
    }
    return text;
}

// The flag `closings` picks the columns: closing numbers also show the day before the gap, which
// makes six columns instead of five. The head and the rows both branch on it and must change
// together, or the cells slip under the wrong headings.
string gap_table(const SequenceCheck& s, bool closings) {
    string html = "<table class=\"sortable\">\n";
    html += closings ? head_row({{"Fehlt von", true}, {"bis", true}, {"Anzahl", true}, {"vorher am", false},
                                 {"danach Abschluss", true}, {"am", false}})
                     : head_row({{"Fehlt von", true}, {"bis", true}, {"Anzahl", true}, {"danach in Abschluss", true},
                                 {"am", false}});
    html += "<tbody>\n";
    // At most LIST_CAP rows are written, in the order the check found them. The full number of
    // gaps goes to capped_note below, so that a cut list says so.
    const std::size_t shown = std::min(s.gaps.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const NumberGap& g = s.gaps[i];
        html += "<tr>" + number_cell(g.from) + number_cell(g.to) + count_cell(g.size()) +
                (closings ? day_cell(g.from_date) : string()) + z_cell(g.z_nr) + day_cell(g.date) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, s.gaps.size());
}

// One row per number given out more than once, with the closings it appeared in joined into a
// single cell by z_list.
string repeat_table(const SequenceCheck& s) {
    string html = "<table class=\"sortable\">\n" +
                  head_row({{"Nummer", true}, {"vergeben", true}, {"in Abschluss", false}, {"nach höherer Nummer", true}}) +
                  "<tbody>\n";
    const std::size_t shown = std::min(s.repeats.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const RepeatedNumber& r = s.repeats[i];
        // data-v carries the bare count, so the column sorts by 3 and not by the text "3 mal".
        // Where there is no fall_from, an empty cell is still written to keep the row at four
        // columns.
        html += "<tr>" + number_cell(r.number) +
                fmt::format("<td class=\"n\" data-v=\"{0}\">{1}</td>", r.times, e(counted(r.times, "mal", "mal"))) +
                text_cell(z_list(r.z_nrs)) +
                (r.fall_from ? number_cell(*r.fall_from) : string("<td class=\"n\"></td>")) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, s.repeats.size());
}

// Each row sets the number a series began again with beside the one before it. Restarts have a
// table of their own because the section does not count them as gaps.
string restart_table(const SequenceCheck& s) {
    string html = "<table class=\"sortable\">\n" +
                  head_row({{"Neubeginn bei", true}, {"nach", true}, {"Abschluss", true}, {"am", false}}) + "<tbody>\n";
    const std::size_t shown = std::min(s.restarts.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const Restart& r = s.restarts[i];
        html += "<tr>" + number_cell(r.number) + number_cell(r.previous) + z_cell(r.z_nr) + day_cell(r.date) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, s.restarts.size());
}

// Writes one series: heading, a sentence with the verdict, the strip, then a table for each kind
// of finding that has entries. A series that cannot be counted, or has no numbers, ends early with
// a note and gets neither strip nor tables.
string sequence_block(const SequenceCheck& s, bool closings) {
    string html = "<h3>" + e(s.name) + "</h3>\n";
    // Two different things share a name here: s.counted() asks whether the series can be counted
    // at all, while the free counted() puts a number before its singular or plural noun.
    if (!s.counted())
        return html + "<p class=\"note\">" + e(counted(s.not_whole, "Nummer ist", "Nummern sind")) +
               " keine ganzen Zahlen: diese Reihe wird nicht gezählt.</p>\n";
    // Has to come before the next sentence, which prints the lowest and highest number; an empty
    // series has neither.
    if (s.count == 0) return html + "<p class=\"note\">Keine Nummern.</p>\n";
    html += fmt::format("<p>{} von {} bis {}", e(counted(s.count, "Nummer", "Nummern")), count_text(s.lowest),
                        count_text(s.highest));
    // Restarts are told before the verdict and outside its coloured spans, so they read as a fact
    // about the series and not as an error.
    if (!s.restarts.empty()) html += ", " + e(counted(s.restarts.size(), "Neubeginn", "Neubeginne"));
    html += ": ";
    // Any series that is not clean prints both counts, even where one is zero: with repeats alone
    // it reads "0 fehlende Nummern in 0 Lücken" before the number of repeats.
    if (s.clean()) html += "<span class=\"ok\">lückenlos, keine Wiederholung.</span></p>\n";
    else
        html += "<span class=\"err\">" + e(counted(s.missing, "fehlende Nummer", "fehlende Nummern")) + " in " +
                e(counted(s.gaps.size(), "Lücke", "Lücken")) + "</span>, <span class=\"warn\">" +
                e(counted(s.repeats.size(), "mehrfach vergebene Nummer", "mehrfach vergebene Nummern")) +
                "</span>.</p>\n";
    // Reached only by a series that is counted in spite of some values that are no whole numbers;
    // one not counted has already returned above with its own note.
    if (s.not_whole > 0)
        html += "<p class=\"note\">Dazu " + e(counted(s.not_whole, "Nummer, die keine ganze Zahl ist", "Nummern, die keine ganzen Zahlen sind")) +
                " (unten aufgeführt).</p>\n";
    html += numbering_strip(s);
    if (!s.gaps.empty()) html += gap_table(s, closings);
    if (!s.repeats.empty()) html += repeat_table(s);
    if (!s.restarts.empty()) html += restart_table(s);
    return html;
}

// What the fold shows closed: the counts over every series.
string numbering_summary(const ReportData& data) {
    // `missing` adds up single numbers and `gaps` adds up ranges, so one gap from 5 to 7 is meant
    // to show as three missing numbers in one gap.
    std::uint64_t missing = 0;
    std::size_t gaps = 0;
    std::size_t repeats = 0;
    std::size_t restarts = 0;
    std::size_t series = 0;
    // The loop goes over pointers, so none of the three lists is copied. They must keep the same
    // type, or the braces no longer deduce one.
    for (const auto* list : {&data.closing_numbers, &data.receipt_numbers, &data.receipt_ids})
        for (const SequenceCheck& s : *list) {
            ++series;
            missing += s.missing;
            gaps += s.gaps.size();
            repeats += s.repeats.size();
            restarts += s.restarts.size();
        }
    return counted(series, "Nummernreihe", "Nummernreihen") + ": " +
           counted(missing, "fehlende Nummer", "fehlende Nummern") + " in " + counted(gaps, "Lücke", "Lücken") + ", " +
           counted(repeats, "Wiederholung", "Wiederholungen") + ", " + counted(restarts, "Neubeginn", "Neubeginne") +
           "; " + counted(data.numbering_findings.size(), "Nummer ist", "Nummern sind") + " keine Zahl";
}

}  // namespace

// The two notes stay visible above the fold; everything from the series blocks to the list of
// findings lies inside it.
string numbering_section(const ReportData& data, std::string_view title) {
    string html = section_start("nummerierung", title);
    html += "<p class=\"note\">Der Bericht liest die Nummern je Kasse (Z_KASSE_ID) über Belege aller Typen, in der "
            "Reihenfolge der Abschlüsse (Z_ERSTELLUNG) und ihrer Zeilen; die Prüfung mit parser_console -f "
            "folgt eigenen Regeln und kann daher andere Nummern nennen.</p>\n"
            "<p class=\"note\">Fällt eine Nummer von einem Abschluss zum nächsten, beginnt die Reihe neu; das ist "
            "keine Lücke. Der Streifen zeigt den Nummernbereich: rot fehlende, blau mehrfach vergebene "
            "Nummern.</p>\n";
    // Opens the fold that both returns below close with DETAILS_END before they close the section.
    // A further return must do the same, or the rest of the page ends up inside the fold.
    html += details_start(numbering_summary(data));
    // Only this list passes true, which gives its gap tables the extra day column.
    for (const SequenceCheck& s : data.closing_numbers) html += sequence_block(s, true);
    for (const SequenceCheck& s : data.receipt_numbers) html += sequence_block(s, false);
    for (const SequenceCheck& s : data.receipt_ids) html += sequence_block(s, false);
    html += "<h3>Leere oder nicht numerische Nummern</h3>\n";
    // Without findings the section ends here with a short line instead of an empty table.
    if (data.numbering_findings.empty())
        return html + "<p class=\"ok\">Keine.</p>\n" + string(DETAILS_END) + "</section>\n";
    html += "<table class=\"sortable\">\n" +
            head_row({{"Art", false}, {"Feld", false}, {"Abschluss", true}, {"Kasse", false}, {"Beleg-ID", false},
                      {"Nummer", false}, {"Datei", false}}) +
            "<tbody>\n";
    const std::size_t shown = std::min(data.numbering_findings.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const NumberingFinding& f = data.numbering_findings[i];
        // An empty value is written as "(leer)", since a blank cell would not show that the number
        // itself is what is missing.
        html += "<tr>" + text_cell(f.what) + text_cell(f.field) + z_cell(f.z_nr) + text_cell(f.register_id) +
                text_cell(f.transaction_id) + text_cell(f.value.empty() ? "(leer)" : f.value) + text_cell(f.file) +
                "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, data.numbering_findings.size()) + string(DETAILS_END) +
           "</section>\n";
}

}  // namespace kfk::report
