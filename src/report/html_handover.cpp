// The hand-over page: the first printed page of the report, which a tax
// adviser gives the auditor with the data medium. It names the register(s),
// the period, the verdict and every file that goes with it, each with its
// digest, and one digest over that list that the auditor can take again.
#include <algorithm>

#include <fmt/format.h>

#include "html_parts.hpp"
#include "report/handover.hpp"
#include "report/html_text.hpp"

namespace kfk::report {

using std::string;

namespace {

string fact(std::string_view name, const string& value_html) {
    return "<tr><th>" + e(name) + "</th><td>" + value_html + "</td></tr>\n";
}

// Every register that wrote the data, in the order the ranges name them.
std::vector<string> registers_of(const ReportData& data) {
    std::vector<string> ids;
    for (const MasterRange& r : data.master_ranges)
        if (std::find(ids.begin(), ids.end(), r.register_id) == ids.end()) ids.push_back(r.register_id);
    if (ids.empty() && !data.master.register_id.empty()) ids.push_back(data.master.register_id);
    return ids;
}

string file_rows(const std::vector<FileEntry>& files) {
    string html;
    for (const FileEntry& f : files)
        html += "<tr>" + text_cell(f.name) + count_cell(f.size) + "<td class=\"hash\">" + hash_html(f.sha256) +
                "</td></tr>\n";
    return html;
}

string file_table(const std::vector<FileEntry>& files) {
    return "<table class=\"handover-files\">\n" + head_row({{"Datei", false}, {"Bytes", true}, {"SHA-256", false}}) +
           "<tbody>\n" + file_rows(files) + "</tbody>\n</table>\n";
}

string verdict_html(const ReportData& data) {
    const Assessment a = assess(data);
    const char* word = a.verdict == Verdict::green    ? "Grün: keine Auffälligkeiten"
                       : a.verdict == Verdict::yellow ? "Gelb: bitte die Hinweise prüfen"
                                                      : "Rot: der Export hat Fehler";
    string html = e(word);
    if (a.reasons.empty()) return html;
    html += "<ul>";
    for (const string& reason : a.reasons) html += "<li>" + e(reason) + "</li>";
    return html + "</ul>";
}

}  // namespace

string hash_html(std::string_view sha256) {
    // Groups of eight digits that never break inside; a line may end only
    // between them, and a copy of the text is still the digest in one piece.
    string html;
    for (std::size_t i = 0; i < sha256.size(); i += 8) {
        if (i) html += "<wbr/>";
        html += "<span class=\"hg\">" + e(sha256.substr(i, 8)) + "</span>";
    }
    return html;
}

string handover_section(const ReportData& data) {
    const HandoverFacts& h = data.handover;
    string html = "<section id=\"uebergabe\" class=\"handover\">\n<h2>Übergabeblatt</h2>\n";
    html += "<table class=\"facts\">\n<tbody>\n";
    html += fact("Unternehmen", e(data.master.company));
    const std::vector<string> registers = registers_of(data);
    string ids;
    for (const string& id : registers) ids += (ids.empty() ? "" : ", ") + id;
    html += fact(registers.size() == 1 ? "Kasse (Z_KASSE_ID)" : "Kassen (Z_KASSE_ID)", e(ids));
    html += fact("Zeitraum", e(german_date(data.first_date) + " bis " + german_date(data.last_date) + " (Abschluss Nr. " +
                               data.first_z_nr + " bis Nr. " + data.last_z_nr + ")"));
    html += fact("Ergebnis", verdict_html(data));
    html += fact("Umfang", e(counted(data.closings, "Abschluss", "Abschlüsse") + ", " +
                             counted(data.days.size(), "Geschäftstag", "Geschäftstage") + ", " +
                             counted(data.receipts, "Beleg", "Belege") + ", " + counted(data.lines, "Zeile", "Zeilen")));
    html += fact("Programm", e(data.program_version));
    html += fact("Bericht erstellt", e(data.created));
    html += "</tbody>\n</table>\n";

    html += "<h3>Dateien des Exports</h3>\n" + file_table(h.files);
    html += "<p class=\"combined\">Gesamt-Prüfsumme (SHA-256) der Liste: <span class=\"hash\">" +
            hash_html(h.list_sha256) + "</span></p>\n";
    html += "<p class=\"note\">" + e(HANDOVER_RULE) + "</p>\n";
    if (h.archive) {
        html += "<h3>Übergabearchiv</h3>\n" + file_table({*h.archive});
        html += "<p class=\"note\">Das Archiv enthält genau die Dateien der Liste, die Dokumente unter "
                "„Dokumente/“.</p>\n";
    }
    if (h.log) {
        html += "<h3>Protokoll (kein Teil des Exports)</h3>\n" + file_table({*h.log});
        html += "<p class=\"note\">" + e(PARSING_LOG_NAME) +
                " verzeichnet jeden Lauf in diesen Ordner; jeder spätere Lauf schreibt es fort, seine "
                "Prüfsumme gilt daher nur für den Stand dieses Berichts.</p>\n";
    }
    return html + "</section>\n";
}

}  // namespace kfk::report
