// The sections of the checks that ran after the conversion (validation and
// TSE) and of the files' digests.
#include <algorithm>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

using std::string;

string validation_section(const ReportData& data, std::string_view title) {
    string html = section_start("validierung", title);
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
    if (t.flagged.empty()) return html + "</section>\n";
    html += "<table class=\"sortable\">\n" +
            head_row({{"Ergebnis", false}, {"Abschluss", false}, {"Beleg-ID", false}, {"Grund", false}, {"Datei", false}}) +
            "<tbody>\n";
    for (const FlaggedSignature& f : t.flagged)
        html += "<tr>" + text_cell(f.verdict) + text_cell(f.z_nr) + text_cell(f.bon_id) + text_cell(f.detail) +
                text_cell(f.file) + "</tr>\n";
    return html + "</tbody>\n</table>\n" + capped_note(t.flagged.size(), t.flagged_total) + "</section>\n";
}

namespace {

string file_table(const std::vector<FileEntry>& files) {
    string html = "<table class=\"sortable\">\n" + head_row({{"Datei", false}, {"Bytes", true}, {"SHA-256", false}}) + "<tbody>\n";
    for (const FileEntry& f : files)
        html += "<tr>" + text_cell(f.name) + count_cell(f.size) + "<td class=\"hash\">" + e(f.sha256) + "</td></tr>\n";
    return html + "</tbody>\n</table>\n";
}

}  // namespace

string files_section(const ReportData& data, std::string_view title) {
    string html = section_start("dateien", title);
    html += "<h3>Eingabedateien</h3>\n" + file_table(data.inputs);
    html += "<h3>Dateien des Exports</h3>\n<p class=\"note\">Mit diesen Prüfsummen lässt sich zeigen, "
            "dass der übergebene Export unverändert ist.</p>\n" +
            file_table(data.set_files);
    return html + "</section>\n";
}

}  // namespace kfk::report
