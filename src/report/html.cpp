#include "report/html.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/charts.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

namespace {

using std::string;

string e(std::string_view text) { return escape_html(text); }

// A cell whose value sorts as a number.
string num_cell(double value) { return fmt::format("<td class=\"n\" data-v=\"{}\">{}</td>", decimal(value, 2), euro(value)); }
string count_cell(std::uint64_t n) { return fmt::format("<td class=\"n\" data-v=\"{}\">{}</td>", n, count_text(n)); }
string text_cell(std::string_view text) { return "<td>" + e(text) + "</td>"; }

string head_row(std::initializer_list<std::pair<std::string_view, bool>> columns) {
    string html = "<thead><tr>";
    for (const auto& [title, numeric] : columns) html += fmt::format("<th{}>{}</th>", numeric ? " class=\"n\"" : "", e(title));
    return html + "</tr></thead>\n";
}

string head_row(const std::vector<std::pair<string, bool>>& columns) {
    string html = "<thead><tr>";
    for (const auto& [title, numeric] : columns) html += fmt::format("<th{}>{}</th>", numeric ? " class=\"n\"" : "", e(title));
    return html + "</tr></thead>\n";
}

string capped_note(std::size_t shown, std::size_t total) {
    if (shown >= total) return {};
    return fmt::format("<p class=\"note\">Gezeigt werden die ersten {} von {} Einträgen.</p>\n", count_text(shown),
                       count_text(total));
}

string section_start(std::string_view id, std::string_view title) {
    return fmt::format("<section id=\"{}\">\n<h2>{}</h2>\n", id, e(title));
}

constexpr std::pair<std::string_view, std::string_view> SECTIONS[] = {
    {"stammdaten", "Kasse und Zeitraum"},
    {"umsatz", "Umsatz je Geschäftstag"},
    {"zahlarten", "Zahlarten je Geschäftstag"},
    {"barabgleich", "Barabgleich je Abschluss"},
    {"nummerierung", "Nummerierung"},
    {"ersetzte-summen", "Ersetzte Summen"},
    {"nicht-konvertiert", "Nicht konvertierte Einträge"},
    {"validierung", "Validierung"},
    {"tse", "TSE-Prüfung"},
    {"dateien", "Dateien und Prüfsummen"},
};

string navigation() {
    string html = "<nav>";
    for (const auto& [id, title] : SECTIONS) html += fmt::format("<a href=\"#{}\">{}</a>", id, e(title));
    return html + "</nav>\n";
}

std::string_view title_of(std::string_view id) {
    for (const auto& [i, title] : SECTIONS)
        if (i == id) return title;
    return id;
}

string summary(const ReportData& data) {
    const Assessment a = assess(data);
    const char* css = a.verdict == Verdict::green ? "v-green" : a.verdict == Verdict::yellow ? "v-yellow" : "v-red";
    const char* word = a.verdict == Verdict::green    ? "Grün: keine Auffälligkeiten"
                       : a.verdict == Verdict::yellow ? "Gelb: bitte die Hinweise prüfen"
                                                      : "Rot: der Export hat Fehler";
    string html = fmt::format("<section id=\"zusammenfassung\" class=\"summary {}\" data-verdict=\"{}\">\n"
                              "<div class=\"light\"></div><div>\n<h2>Ergebnis &#8211; {}</h2>\n<ul>\n",
                              css, css + 2, word);
    for (const string& reason : a.reasons) html += "<li>" + e(reason) + "</li>\n";
    html += "</ul>\n";
    double gross = 0;
    for (const DayFigures& d : data.days) gross += d.gross_total();
    html += fmt::format("<p>{} Abschlüsse, {} Belege, {} Zeilen, Umsatz brutto {} €.</p>\n",
                        count_text(data.closings), count_text(data.receipts), count_text(data.lines), euro(gross));
    return html + "</div>\n</section>\n";
}

string fact_row(std::string_view name, std::string_view value) {
    return "<tr><th>" + e(name) + "</th><td>" + e(value) + "</td></tr>\n";
}

string master_section(const ReportData& data) {
    const MasterInfo& m = data.master;
    string html = section_start("stammdaten", title_of("stammdaten"));
    html += "<table class=\"facts\">\n<tbody>\n";
    html += fact_row("Unternehmen", m.company);
    html += fact_row("Standort", m.location + (m.address.empty() ? "" : ", " + m.address));
    html += fact_row("Kasse (Z_KASSE_ID)", m.register_id);
    html += fact_row("Kassenmodell", m.register_model);
    html += fact_row("Seriennummer", m.register_serial);
    html += fact_row("Kassensoftware", m.software);
    html += fact_row("Erster Abschluss", "Nr. " + data.first_z_nr + " vom " + data.first_date);
    html += fact_row("Letzter Abschluss", "Nr. " + data.last_z_nr + " vom " + data.last_date);
    html += fact_row("Abschlüsse", count_text(data.closings));
    html += fact_row("Geschäftstage", count_text(data.days.size()));
    html += fact_row("Belege (davon storniert / Training)",
                     count_text(data.receipts) + " (" + count_text(data.cancelled) + " / " + count_text(data.training) + ")");
    html += fact_row("Zeilen", count_text(data.lines));
    html += fact_row("Programm", data.program_version);
    html += fact_row("Bericht erstellt", data.created);
    return html + "</tbody>\n</table>\n</section>\n";
}

string turnover_section(const ReportData& data) {
    string html = section_start("umsatz", title_of("umsatz"));
    html += "<p class=\"note\">Bruttoumsätze der Belege (Belegtyp „Beleg“) je Steuersatz, "
            "nach dem Geschäftstag des Abschlusses.</p>\n";
    std::vector<StackedBar> bars;
    for (const DayFigures& d : data.days) bars.push_back({d.day, d.gross_by_rate});
    html += stacked_bar_chart("Umsatz je Geschäftstag nach Steuersatz", data.rates, bars);
    html += chart_legend(data.rates);
    std::vector<std::pair<string, bool>> columns{{"Tag", false}};
    for (const string& rate : data.rates) columns.emplace_back(rate, true);
    for (const char* c : {"Summe", "Abschlüsse", "Belege", "Storniert", "Training", "Zeilen"}) columns.emplace_back(c, true);
    html += "<table class=\"sortable\" id=\"tabelle-umsatz\">\n" + head_row(columns) + "<tbody>\n";
    std::vector<double> totals(data.rates.size(), 0.0);
    for (const DayFigures& d : data.days) {
        html += "<tr>" + text_cell(d.day);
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
    html += num_cell(all) + count_cell(data.closings) + count_cell(data.receipts) + count_cell(data.cancelled) +
            count_cell(data.training) + count_cell(data.lines) + "</tr></tfoot>\n</table>\n";
    return html + "</section>\n";
}

string payments_section(const ReportData& data) {
    string html = section_start("zahlarten", title_of("zahlarten"));
    html += "<p class=\"note\">Zahlungen der Belege je Zahlart: „Bar“ für Bargeld, jede "
            "andere Zahlart unter ihrem Namen (ZAHLART_NAME).</p>\n";
    std::vector<StackedBar> bars;
    for (const DayFigures& d : data.days) bars.push_back({d.day, d.takings_by_payment});
    html += stacked_bar_chart("Zahlungen je Geschäftstag nach Zahlart", data.payment_types, bars);
    html += chart_legend(data.payment_types);
    std::vector<std::pair<string, bool>> columns{{"Tag", false}};
    for (const string& type : data.payment_types) columns.emplace_back(type, true);
    columns.emplace_back("Summe", true);
    html += "<table class=\"sortable\" id=\"tabelle-zahlarten\">\n" + head_row(columns) + "<tbody>\n";
    std::vector<double> totals(data.payment_types.size(), 0.0);
    for (const DayFigures& d : data.days) {
        html += "<tr>" + text_cell(d.day);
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
    const std::size_t differing = static_cast<std::size_t>(std::count_if(
        data.cash_checks.begin(), data.cash_checks.end(), [](const CashCheck& c) { return c.differs(); }));
    html += fmt::format("<p>Gemeldeter Barbetrag (cash_amount, vor jeder Ersetzung) gegen die Summe der "
                        "Barzahlungen der Belege: {} von {} Abschlüssen weichen ab{}.</p>\n",
                        count_text(differing), count_text(data.cash_checks.size()),
                        differing ? " (rot markiert)" : "");
    html += "<table class=\"sortable\" id=\"tabelle-barabgleich\">\n" +
            head_row({{"Abschluss", true}, {"Tag", false}, {"Gemeldet", true}, {"Aus Belegen", true},
                      {"Differenz", true}, {"Datei", false}}) +
            "<tbody>\n";
    for (const CashCheck& c : data.cash_checks) {
        html += fmt::format("<tr{}>", c.differs() ? " class=\"bad\"" : "");
        html += fmt::format("<td class=\"n\">{}</td>", e(c.z_nr)) + text_cell(c.day);
        html += c.reported ? num_cell(*c.reported) : string("<td class=\"n\">fehlt</td>");
        html += num_cell(c.receipts) + num_cell(c.difference()) + text_cell(c.file) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

string number_cell(std::int64_t n) { return fmt::format("<td class=\"n\" data-v=\"{}\">{}</td>", n, count_text(n)); }

// A closing number sorts by its value where it has one.
string z_cell(std::string_view z_nr) {
    std::int64_t n = 0;
    const auto result = std::from_chars(z_nr.data(), z_nr.data() + z_nr.size(), n);
    if (z_nr.empty() || result.ec != std::errc() || result.ptr != z_nr.data() + z_nr.size())
        return "<td class=\"n\">" + e(z_nr) + "</td>";
    return number_cell(n);
}

string day_cell(std::string_view day) {
    const string key = day_sort_key(day);
    if (key.empty()) return text_cell(day);
    return fmt::format("<td data-v=\"{}\">{}</td>", key, e(german_date(day)));
}

string z_list(const std::vector<string>& z_nrs) {
    string text;
    for (const string& z : z_nrs) {
        if (!text.empty()) text += ", ";
        text += z;
    }
    return text;
}

string gap_table(const SequenceCheck& s, bool closings) {
    string html = "<table class=\"sortable\">\n";
    html += closings ? head_row({{"Fehlt von", true}, {"bis", true}, {"Anzahl", true}, {"vorher am", false},
                                 {"danach Abschluss", true}, {"am", false}})
                     : head_row({{"Fehlt von", true}, {"bis", true}, {"Anzahl", true}, {"danach in Abschluss", true},
                                 {"am", false}});
    html += "<tbody>\n";
    const std::size_t shown = std::min(s.gaps.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const NumberGap& g = s.gaps[i];
        html += "<tr>" + number_cell(g.from) + number_cell(g.to) + count_cell(g.size()) +
                (closings ? day_cell(g.from_date) : string()) + z_cell(g.z_nr) + day_cell(g.date) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, s.gaps.size());
}

string repeat_table(const SequenceCheck& s) {
    string html = "<table class=\"sortable\">\n" +
                  head_row({{"Nummer", true}, {"vergeben", true}, {"in Abschluss", false}, {"nach höherer Nummer", true}}) +
                  "<tbody>\n";
    const std::size_t shown = std::min(s.repeats.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const RepeatedNumber& r = s.repeats[i];
        html += "<tr>" + number_cell(r.number) +
                fmt::format("<td class=\"n\" data-v=\"{0}\">{1}</td>", r.times, e(counted(r.times, "mal", "mal"))) +
                text_cell(z_list(r.z_nrs)) +
                (r.fall_from ? number_cell(*r.fall_from) : string("<td class=\"n\"></td>")) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, s.repeats.size());
}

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

string sequence_block(const SequenceCheck& s, bool closings) {
    string html = "<h3>" + e(s.name) + "</h3>\n";
    if (!s.counted())
        return html + "<p class=\"note\">" + e(counted(s.not_whole, "Nummer ist", "Nummern sind")) +
               " keine ganzen Zahlen: diese Reihe wird nicht gezählt.</p>\n";
    if (s.count == 0) return html + "<p class=\"note\">Keine Nummern.</p>\n";
    html += fmt::format("<p>{} von {} bis {}", e(counted(s.count, "Nummer", "Nummern")), count_text(s.lowest),
                        count_text(s.highest));
    if (!s.restarts.empty()) html += ", " + e(counted(s.restarts.size(), "Neubeginn", "Neubeginne"));
    html += ": ";
    if (s.clean()) html += "<span class=\"ok\">lückenlos, keine Wiederholung.</span></p>\n";
    else
        html += "<span class=\"err\">" + e(counted(s.missing, "fehlende Nummer", "fehlende Nummern")) + " in " +
                e(counted(s.gaps.size(), "Lücke", "Lücken")) + "</span>, <span class=\"warn\">" +
                e(counted(s.repeats.size(), "mehrfach vergebene Nummer", "mehrfach vergebene Nummern")) +
                "</span>.</p>\n";
    if (s.not_whole > 0)
        html += "<p class=\"note\">Dazu " + e(counted(s.not_whole, "Nummer, die keine ganze Zahl ist", "Nummern, die keine ganzen Zahlen sind")) +
                " (unten aufgeführt).</p>\n";
    html += numbering_strip(s);
    if (!s.gaps.empty()) html += gap_table(s, closings);
    if (!s.repeats.empty()) html += repeat_table(s);
    if (!s.restarts.empty()) html += restart_table(s);
    return html;
}

string numbering_section(const ReportData& data) {
    string html = section_start("nummerierung", title_of("nummerierung"));
    html += "<p class=\"note\">Der Bericht liest die Nummern je Kasse (Z_KASSE_ID) über Belege aller Typen, in der "
            "Reihenfolge der Abschlüsse (Z_ERSTELLUNG) und ihrer Zeilen; die Prüfung mit parser_console -f "
            "folgt eigenen Regeln und kann daher andere Nummern nennen.</p>\n"
            "<p class=\"note\">Fällt eine Nummer von einem Abschluss zum nächsten, beginnt die Reihe neu; das ist "
            "keine Lücke. Der Streifen zeigt den Nummernbereich: rot fehlende, orange mehrfach vergebene "
            "Nummern.</p>\n";
    for (const SequenceCheck& s : data.closing_numbers) html += sequence_block(s, true);
    for (const SequenceCheck& s : data.receipt_numbers) html += sequence_block(s, false);
    for (const SequenceCheck& s : data.receipt_ids) html += sequence_block(s, false);
    html += "<h3>Leere oder nicht numerische Nummern</h3>\n";
    if (data.numbering_findings.empty()) return html + "<p class=\"ok\">Keine.</p>\n</section>\n";
    html += "<table class=\"sortable\">\n" +
            head_row({{"Art", false}, {"Feld", false}, {"Abschluss", true}, {"Kasse", false}, {"Beleg-ID", false},
                      {"Nummer", false}, {"Datei", false}}) +
            "<tbody>\n";
    const std::size_t shown = std::min(data.numbering_findings.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const NumberingFinding& f = data.numbering_findings[i];
        html += "<tr>" + text_cell(f.what) + text_cell(f.field) + z_cell(f.z_nr) + text_cell(f.register_id) +
                text_cell(f.transaction_id) + text_cell(f.value.empty() ? "(leer)" : f.value) + text_cell(f.file) +
                "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, data.numbering_findings.size()) + "</section>\n";
}

string replaced_section(const ReportData& data) {
    string html = section_start("ersetzte-summen", title_of("ersetzte-summen"));
    if (data.replaced.empty())
        return html + "<p class=\"ok\">Keine: alle gemeldeten Summen stimmen mit der Nachrechnung ü"
                      "berein.</p>\n</section>\n";
    html += fmt::format("<p>{} gemeldete Summen wurden durch die aus den Belegen nachgerechneten ersetzt "
                        "(bei Listen: die Summe ihrer Beträge).</p>\n",
                        count_text(data.replaced.size()));
    html += "<table class=\"sortable\">\n" +
            head_row({{"Abschluss", true}, {"Tag", false}, {"Summe", false}, {"Gemeldet", true},
                      {"Nachgerechnet", true}, {"Differenz", true}}) +
            "<tbody>\n";
    const std::size_t shown = std::min(data.replaced.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const ReplacedTotal& r = data.replaced[i];
        html += fmt::format("<tr><td class=\"n\">{}</td>", e(r.z_nr)) + text_cell(r.day) + text_cell(r.total);
        html += r.reported ? num_cell(*r.reported) : string("<td class=\"n\">fehlte</td>");
        html += num_cell(r.recalculated) + num_cell(r.recalculated - r.reported.value_or(0.0)) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, data.replaced.size()) + "</section>\n";
}

string skipped_section(const ReportData& data) {
    string html = section_start("nicht-konvertiert", title_of("nicht-konvertiert"));
    if (data.skipped.empty()) return html + "<p class=\"ok\">Alle Belege und Zeilen wurden konvertiert.</p>\n</section>\n";
    html += "<table class=\"sortable\">\n" +
            head_row({{"Art", false}, {"Datei", false}, {"Abschluss", false}, {"Beleg-ID", false}, {"Zeile", false},
                      {"Grund", false}}) +
            "<tbody>\n";
    const std::size_t shown = std::min(data.skipped.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const SkippedEntry& s = data.skipped[i];
        html += "<tr>" + text_cell(s.kind) + text_cell(s.file) + text_cell(s.z_nr) + text_cell(s.transaction_id) +
                text_cell(s.line_id) + text_cell(s.reason) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n" + capped_note(shown, data.skipped.size()) + "</section>\n";
}

string validation_section(const ReportData& data) {
    string html = section_start("validierung", title_of("validierung"));
    const ValidationSection& v = data.validation;
    if (!v.ran)
        return html + "<p class=\"warn\">Die Validierung wurde nicht ausgeführt (parser_console --validate).</p>\n"
                      "</section>\n";
    html += fmt::format("<p class=\"{}\">{} Zeilen geprüft: {} Fehler, {} Warnungen.</p>\n",
                        v.errors ? "err" : v.warnings ? "warn" : "ok", count_text(v.rows), count_text(v.errors),
                        count_text(v.warnings));
    if (!v.report_file.empty()) html += "<p class=\"note\">Vollständige Liste: " + e(v.report_file) + "</p>\n";
    if (v.rules.empty()) return html + "</section>\n";
    html += "<table>\n" + head_row({{"Regel", false}, {"Art", false}, {"Anzahl", true}, {"Erste Fälle", false}}) +
            "<tbody>\n";
    for (const RuleCount& rule : v.rules) {
        html += "<tr>" + text_cell(rule.title) + text_cell(rule.error ? "Fehler" : "Warnung") + count_cell(rule.count) + "<td>";
        for (const string& c : rule.first) html += e(c) + "<br/>";
        html += "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

string tse_section_html(const ReportData& data) {
    string html = section_start("tse", title_of("tse"));
    const TseSection& t = data.tse;
    if (!t.ran)
        return html + "<p class=\"note\">Die TSE-Signaturen wurden nicht geprüft (parser_console --verify-tse "
                      "oder „TSE-Signaturen prüfen“ im Assistenten).</p>\n</section>\n";
    html += fmt::format("<p>{} gültig, <span class=\"err\">{} ungültig</span>, <span class=\"warn\">{} "
                        "nicht prüfbar</span>.</p>\n",
                        count_text(t.valid), count_text(t.invalid), count_text(t.not_checkable));
    if (!t.log_file.empty()) html += "<p class=\"note\">Vollständige Liste: " + e(t.log_file) + "</p>\n";
    if (t.flagged.empty()) return html + "</section>\n";
    html += "<table class=\"sortable\">\n" +
            head_row({{"Ergebnis", false}, {"Abschluss", false}, {"Beleg-ID", false}, {"Grund", false}, {"Datei", false}}) +
            "<tbody>\n";
    for (const FlaggedSignature& f : t.flagged)
        html += "<tr>" + text_cell(f.verdict) + text_cell(f.z_nr) + text_cell(f.bon_id) + text_cell(f.detail) +
                text_cell(f.file) + "</tr>\n";
    return html + "</tbody>\n</table>\n" + capped_note(t.flagged.size(), t.flagged_total) + "</section>\n";
}

string file_table(const std::vector<FileEntry>& files) {
    string html = "<table class=\"sortable\">\n" + head_row({{"Datei", false}, {"Bytes", true}, {"SHA-256", false}}) + "<tbody>\n";
    for (const FileEntry& f : files)
        html += "<tr>" + text_cell(f.name) + count_cell(f.size) + "<td class=\"hash\">" + e(f.sha256) + "</td></tr>\n";
    return html + "</tbody>\n</table>\n";
}

string files_section(const ReportData& data) {
    string html = section_start("dateien", title_of("dateien"));
    html += "<h3>Eingabedateien</h3>\n" + file_table(data.inputs);
    html += "<h3>Dateien des Exports</h3>\n<p class=\"note\">Mit diesen Prüfsummen lässt sich zeigen, "
            "dass der übergebene Export unverändert ist.</p>\n" +
            file_table(data.set_files);
    return html + "</section>\n";
}

}  // namespace

string render_report_html(const ReportData& data) {
    string html = "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
    html += "<title>Bericht zum DSFinV-K-Export " + e(data.master.register_id) + "</title>\n";
    html += "<style>" + string(page_style()) + "</style>\n</head>\n<body>\n";
    html += "<header>\n<h1>Bericht zum DSFinV-K-Export</h1>\n";
    html += "<p class=\"sub\">" + e(data.master.company) + " &#8211; Kasse " + e(data.master.register_id) + ", " +
            e(data.first_date) + " bis " + e(data.last_date) + "</p>\n</header>\n";
    html += summary(data);
    html += navigation();
    html += master_section(data);
    html += turnover_section(data);
    html += payments_section(data);
    html += cash_section(data);
    html += numbering_section(data);
    html += replaced_section(data);
    html += skipped_section(data);
    html += validation_section(data);
    html += tse_section_html(data);
    html += files_section(data);
    html += "<script>" + string(sort_script()) + "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace kfk::report
