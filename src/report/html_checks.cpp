// The sections of the checks that ran after the conversion (validation and
// TSE) and of the files' digests.
#include <algorithm>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

using std::string;

// Shows less the less there is to tell: a notice if the check did not run, the counts alone if no
// rule was hit, otherwise a table with one row per rule. Each way out has to close the section
// itself.
string validation_section(const ReportData& data, std::string_view title) {
    string html = section_start("validierung", title);
    const ValidationSection& v = data.validation;
    // Without this branch a check that never ran would read like one with zero errors. It is
    // styled as a warning, whereas the TSE checks below use a plain note when they did not run.
    if (!v.ran)
        return html + "<p class=\"warn\">Die Validierung wurde nicht ausgeführt (parser_console --validate).</p>\n"
                      "</section>\n";
    // The worst result sets the colour: 2 errors and 5 warnings give "err", 0 and 5 give "warn", 0
    // and 0 give "ok".
    html += fmt::format("<p class=\"{}\">{} geprüft: {} Fehler, {}.</p>\n", v.errors ? "err" : v.warnings ? "warn" : "ok",
                        e(counted(v.rows, "Zeile", "Zeilen")), count_text(v.errors),
                        e(counted(v.warnings, "Warnung", "Warnungen")));
    if (!v.report_file.empty()) html += "<p class=\"note\">Vollständige Liste: " + e(v.report_file) + "</p>\n";
    if (v.rules.empty()) return html + "</section>\n";
    html += "<table>\n" +
            head_row({{"Regel", false}, {"Art", false}, {"Anzahl", true}, {"Erste Fälle", false}, {"Was tun", false}}) +
            "<tbody>\n";
    for (const RuleCount& rule : v.rules) {
        html += "<tr>" + text_cell(rule.title) + text_cell(rule.error ? "Fehler" : "Warnung") + count_cell(rule.count) + "<td>";
        // The cell is put together by hand because text_cell would escape the line breaks between
        // the sample cases. The cases themselves are still escaped one by one.
        for (const string& c : rule.first) html += e(c) + "<br/>";
        html += "</td>" + text_cell(rule.advice) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

// After the counts, the findings sit in a folded block in three parts: kinds of finding, counters,
// single cases. Kinds and cases are left out when empty, while the counters always get their
// heading and a result.
string tse_section_html(const ReportData& data, std::string_view title) {
    string html = section_start("tse", title);
    const TseSection& t = data.tse;
    if (!t.ran)
        return html + "<p class=\"note\">Die TSE-Signaturen wurden nicht geprüft (parser_console --verify-tse "
                      "oder „TSE-Signaturen prüfen“ im Assistenten).</p>\n</section>\n";
    html += fmt::format("<p>{} gültig, <span class=\"err\">{} ungültig</span>, <span class=\"warn\">{} "
                        "nicht prüfbar</span>.</p>\n",
                        count_text(t.valid), count_text(t.invalid), count_text(t.not_checkable));
    if (!t.log_file.empty()) html += "<p class=\"note\">Vollständige Liste: " + e(t.log_file) + "</p>\n";
    // The summary line stays visible while the block is folded, so it carries the two numbers a
    // reader needs to decide whether to open it. The block stays open across the code below, and
    // both later returns have to append DETAILS_END before they close the section.
    html += details_start(counted(t.kinds.size(), "Art von Befund", "Arten von Befunden") + ", " +
                          counted(t.breaks.size(), "Zähler fällt oder wiederholt sich", "Zähler fallen oder wiederholen sich"));
    if (!t.kinds.empty()) {
        // One line per kind of finding: a thousand signatures that fail for
        // one reason are one finding, not a thousand rows.
        html += "<table class=\"sortable\">\n" +
                head_row({{"Ergebnis", false}, {"Grund", false}, {"Anzahl", true}}) + "<tbody>\n";
        for (const TseFindingKind& k : t.kinds)
            html += "<tr>" + text_cell(k.verdict) + text_cell(k.reason) + count_cell(k.count) + "</tr>\n";
        html += "</tbody>\n</table>\n";
    }
    html += "<h3>Zähler der TSE</h3>\n<p class=\"note\">Signaturzähler steigen auch für Start-, Update- und "
            "Systemeinträge, Transaktionsnummern teilen sich alle Clients einer TSE: Sprünge sind daher kein "
            "Befund, nur fallende oder wiederholte Werte.</p>\n";
    // Having no breaks is stated as a result, so that the reader can tell it from a part that was
    // left out.
    if (t.breaks.empty()) html += "<p class=\"ok\">Alle Zähler steigen.</p>\n";
    else {
        html += "<table class=\"sortable\">\n" +
                head_row({{"TSE", false}, {"Zähler", false}, {"Abschluss", true}, {"Beleg-ID", false}, {"Wert", true},
                          {"davor Beleg-ID", false}, {"davor Wert", true}, {"Datei", false}}) +
                "<tbody>\n";
        // Each row sets the offending value beside the one before it, with both receipt ids, so
        // the fall or repeat can be seen without the log. The list is not cut.
        for (const TseCounterBreak& b : t.breaks)
            html += "<tr>" + text_cell(b.tse) + text_cell(b.counter) + z_cell(b.z_nr) + text_cell(b.bon_id) +
                    count_cell(b.value) + text_cell(b.previous_bon_id) + count_cell(b.previous_value) +
                    text_cell(b.file) + "</tr>\n";
        html += "</tbody>\n</table>\n";
    }
    // Without flagged signatures the heading and table are dropped, but the folded block still has
    // to be closed before the section.
    if (t.flagged.empty()) return html + string(DETAILS_END) + "</section>\n";
    html += "<h3>Die Fälle</h3>\n<table class=\"sortable\">\n" +
            head_row({{"Ergebnis", false}, {"Abschluss", true}, {"Beleg-ID", false}, {"Grund", false}, {"Datei", false}}) +
            "<tbody>\n";
    const std::size_t shown = std::min(t.flagged.size(), LIST_CAP);
    for (std::size_t i = 0; i < shown; ++i) {
        const FlaggedSignature& f = t.flagged[i];
        html += "<tr>" + text_cell(f.verdict) + z_cell(f.z_nr) + text_cell(f.bon_id) + text_cell(f.detail) +
                text_cell(f.file) + "</tr>\n";
    }
    // The stored list may hold fewer cases than were found, so the larger of its size and
    // flagged_total counts as the total. If 50 are stored and shown while flagged_total is 900,
    // the note says 50 of 900; comparing with the list alone would hide the other 850.
    return html + "</tbody>\n</table>\n" + capped_note(shown, std::max(t.flagged.size(), t.flagged_total)) +
           string(DETAILS_END) + "</section>\n";
}

// Reports the comparison in three steps: one sentence with the outcome, a table with a row per
// TSE, and a folded list of findings.
string tse_export_section_html(const ReportData& data, std::string_view title) {
    string html = section_start("tse-abgleich", title);
    const TseExportSection& x = data.tse_export;
    if (!x.ran)
        return html + "<p class=\"note\">Der Satz wurde nicht mit dem TAR-Export der TSE abgeglichen "
                      "(parser_console --tse-export).</p>\n</section>\n";
    // x.failing alone decides the colour and the end of the sentence. The findings below are a
    // separate list and are shown whenever there are some, even if none of them makes the
    // comparison fail.
    html += fmt::format("<p class=\"{}\">{} aus {} gelesen; {}.</p>\n", x.failing ? "err" : "ok",
                        e(counted(x.messages, "Protokollnachricht", "Protokollnachrichten")),
                        e(counted(x.tars, "TAR-Export", "TAR-Exporten")),
                        x.failing ? e(counted(x.failing, "Befund lässt den Abgleich scheitern",
                                              "Befunde lassen den Abgleich scheitern"))
                                  : "Satz und TSE-Export stimmen überein");
    if (!x.log_file.empty()) html += "<p class=\"note\">Vollständige Liste: " + e(x.log_file) + "</p>\n";
    // Eleven columns: the serial, four counts on the messages and their signatures, five on the
    // rows of the set, and the certificate chain.
    html += "<table>\n" +
            head_row({{"TSE", false}, {"Nachrichten", true}, {"Signaturen gültig", true}, {"ungültig", true},
                      {"nicht geprüft", true}, {"Zeilen des Satzes", true}, {"gleich", true}, {"abweichend", true},
                      {"ohne Protokoll", true}, {"Finish ohne Zeile", true}, {"Zertifikatskette", false}}) +
            "<tbody>\n";
    for (const TseExportSection::Tse& t : x.tses) {
        html += "<tr><td class=\"hash\">" + e(t.serial) + "</td>" + count_cell(t.messages) + count_cell(t.valid) +
                count_cell(t.invalid) + count_cell(t.unchecked);
        // The five counts on rows mean something only for a TSE that occurs in the set. For
        // another one a single cell spans those five columns, so the chain stays in the eleventh;
        // the colspan has to change along with the number of counts.
        if (t.in_set)
            html += count_cell(t.rows) + count_cell(t.equal) + count_cell(t.differing) + count_cell(t.without_log) +
                    count_cell(t.logs_without_row);
        else
            html += "<td colspan=\"5\">keine TSE des Satzes</td>";
        html += text_cell(t.chain) + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    // No findings means no folded block either, so this return has only the section to close.
    if (x.findings.empty()) return html + "</section>\n";
    html += details_start(counted(x.findings.size(), "Befund", "Befunde"));
    // The heading of the block names the full number of findings, while the list inside stops at
    // LIST_CAP and says so.
    const std::size_t shown = std::min(x.findings.size(), LIST_CAP);
    html += "<ul>\n";
    for (std::size_t i = 0; i < shown; ++i) html += "<li>" + e(x.findings[i]) + "</li>\n";
    return html + "</ul>\n" + capped_note(shown, x.findings.size()) + string(DETAILS_END) + "</section>\n";
}

namespace {

// Writes each digest in one piece. The helper of the same name for the hand-over page splits it
// into groups; both are local to their files and do not clash.
string file_table(const std::vector<FileEntry>& files) {
    string html = "<table class=\"sortable\">\n" + head_row({{"Datei", false}, {"Bytes", true}, {"SHA-256", false}}) + "<tbody>\n";
    for (const FileEntry& f : files)
        html += "<tr>" + text_cell(f.name) + count_cell(f.size) + "<td class=\"hash\">" + e(f.sha256) + "</td></tr>\n";
    return html + "</tbody>\n</table>\n";
}

// Each repaired input with the original the repair kept, so that the
// conversion can be traced to the file the register wrote.
string repaired_table(const ReportData& data) {
    // Without repaired files the heading goes too, and files_section can append the result as it
    // is.
    if (data.repaired_inputs.empty()) return {};
    string html = "<h3>Vor der Konvertierung reparierte Eingabedateien</h3>\n<table>\n" +
                  head_row({{"Datei", false}, {"SHA-256", false}, {"Original", false}, {"SHA-256 des Originals", false}}) +
                  "<tbody>\n";
    for (const RepairedFile& r : data.repaired_inputs)
        html += "<tr>" + text_cell(r.repaired.name) + "<td class=\"hash\">" + e(r.repaired.sha256) + "</td>" +
                text_cell(r.original.name) + "<td class=\"hash\">" + e(r.original.sha256) + "</td></tr>\n";
    return html + "</tbody>\n</table>\n";
}

}  // namespace

// Both file lists sit in one folded block whose summary gives their sizes. The repaired files
// follow the inputs directly, since they explain where some of those came from. None of the tables
// is cut, so that each listed file has its digest in the report.
string files_section(const ReportData& data, std::string_view title) {
    string html = section_start("dateien", title);
    html += details_start("SHA-256 von " + counted(data.inputs.size(), "Eingabedatei", "Eingabedateien") + " und " +
                          counted(data.set_files.size(), "Datei", "Dateien") + " des Exports");
    html += "<h3>Eingabedateien</h3>\n" + file_table(data.inputs);
    html += repaired_table(data);
    html += "<h3>Dateien des Exports</h3>\n<p class=\"note\">Mit diesen Prüfsummen lässt sich zeigen, "
            "dass der übergebene Export unverändert ist.</p>\n" +
            file_table(data.set_files);
    // Closes the block opened by details_start and then the section; the order matters because the
    // block lies inside the section.
    return html + string(DETAILS_END) + "</section>\n";
}

}  // namespace kfk::report
