#include "validation/rules.hpp"

#include <fmt/format.h>

namespace kfk::validation {

namespace {

constexpr std::array<RuleInfo, RULE_COUNT> RULES{{
    {Severity::error, "index.xml fehlt"},
    {Severity::error, "index.xml ist nicht wohlgeformt"},
    {Severity::error, "Die in index.xml genannte DTD fehlt"},
    {Severity::error, "index.xml entspricht nicht der DTD"},
    {Severity::error, "Tabellendatei aus index.xml fehlt"},
    {Severity::warning, "CSV-Datei ist nicht in index.xml aufgeführt"},
    {Severity::error, "Erklärte Schreibweise wird nicht unterstützt"},
    {Severity::error, "Externer Verweis wird nicht gelesen"},
    {Severity::error, "Keine gewöhnliche Datei, nicht gelesen"},
    {Severity::warning, "Tabelle in index.xml mehrfach aufgeführt"},
    {Severity::error, "Datensatz länger als 16 MiB, nicht geprüft"},
    {Severity::error, "Kein gültiges UTF-8"},
    {Severity::error, "UTF-8-Zeichen, aber index.xml erklärt kein UTF-8"},
    {Severity::warning, "Byte-Order-Mark am Dateianfang"},
    {Severity::error, "Satzende entspricht nicht dem RecordDelimiter"},
    {Severity::error, "Kopfzeile entspricht nicht den erklärten Spalten"},
    {Severity::error, "Datenbereich (Range) passt nicht zur Datei"},
    {Severity::error, "Feldanzahl entspricht nicht den erklärten Spalten"},
    {Severity::error, "Textbegrenzer am Dateiende nicht geschlossen"},
    {Severity::error, "Text länger als MaxLength"},
    {Severity::error, "Keine Zahl in der erklärten Schreibweise"},
    {Severity::error, "Mehr Nachkommastellen als Accuracy"},
    {Severity::error, "Datum passt nicht zum erklärten Format"},
    {Severity::error, "Schlüsselfeld ist leer"},
    {Severity::warning, "Zeitstempel nicht im Format ISO 8601"},
    {Severity::error, "Kassenabschluss fehlt in cashpointclosing.csv"},
    {Severity::error, "BON_ID fehlt in transactions.csv desselben Abschlusses"},
    {Severity::error, "POS_ZEILE fehlt in lines.csv desselben Belegs"},
    {Severity::error, "USt-Schlüssel fehlt in vat.csv desselben Abschlusses"},
    {Severity::error, "TSE_ID fehlt in tse.csv"},
    {Severity::error, "Schlüssel ist nicht eindeutig"},
    {Severity::warning, "Verknüpfung nicht prüfbar"},
}};

// A value as the report shows it: line ends and tabs made visible, and cut
// after 200 bytes (at a character boundary) with "..." appended.
std::string shown_value(std::string_view value) {
    constexpr std::size_t LIMIT = 200;
    bool cut = false;
    if (value.size() > LIMIT) {
        std::size_t end = LIMIT;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
        value = value.substr(0, end);
        cut = true;
    }
    std::string shown;
    shown.reserve(value.size());
    for (const char c : value) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else shown += c;
    }
    if (cut) shown += "...";
    return shown;
}

}  // namespace

const RuleInfo& rule_info(Rule rule) { return RULES[static_cast<std::size_t>(rule)]; }

std::string_view severity_word(Severity severity) { return severity == Severity::error ? "FEHLER" : "WARNUNG"; }

std::string describe_case(const Finding& f) {
    // The reference is the point of the finding: it names the file it stands in.
    if (f.rule == Rule::external_reference) return fmt::format("{}: {}", f.file, shown_value(f.value));
    std::string text = f.file;
    if (f.line) text += fmt::format(", Zeile {}", f.line);
    if (!f.column.empty()) text += fmt::format(", Spalte {}", f.column);
    if (!f.value.empty() || !f.column.empty()) text += fmt::format(", Wert \"{}\"", shown_value(f.value));
    if (!f.detail.empty()) text += fmt::format(" ({})", f.detail);
    return text;
}

std::string describe_finding(const Finding& f) {
    const RuleInfo& info = rule_info(f.rule);
    if (f.rule == Rule::external_reference)
        return fmt::format("{}: Externer Verweis in {} wird nicht gelesen: {}", severity_word(info.severity), f.file,
                           shown_value(f.value));
    return fmt::format("{}: {}: {}", severity_word(info.severity), info.title, describe_case(f));
}

}  // namespace kfk::validation
