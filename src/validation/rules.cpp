/*
 * Supplies the German wording of the validation: a constant table with severity, kind, title and
 * advice for the rules, and the functions that turn a Finding into one line of text. A Rule value
 * is the index into that table, so enumeration and table must keep the same order.
 * describe_finding looks up the row, puts the severity word and the title in front and lets
 * describe_case say where the problem lies. The value, Z_NR and BON_ID of a finding pass through
 * shown_value first, which bounds their length and keeps line ends out of the text. Nothing here
 * changes after start-up, so the functions need no order of calls.
 */
#include "validation/rules.hpp"

#include <fmt/format.h>

namespace kfk::validation {

namespace {

// IDX rows concern index.xml and how the files match it, LNK rows the keys that tie the tables
// together, CNT rows single values, completeness and sums. The position of a row in the table
// below must equal the number of its Rule: a row inserted without an enumerator at the same place
// gives the rules after it the title and advice of a neighbour.
constexpr RuleKind IDX = RuleKind::index;
constexpr RuleKind LNK = RuleKind::links;
constexpr RuleKind CNT = RuleKind::content;
// The array type does not prove the table complete: with fewer rows than RULE_COUNT the rest would
// be filled with empty texts, and only a surplus row stops the build.
constexpr Severity E = Severity::error;
// The rows titled "nicht prüfbar" are warnings: they report that a check could not run, not that
// the data is wrong.
constexpr Severity W = Severity::warning;

// Relations and content rules are DSFinV-K's own: index.xml declares no keys
// and no sums, so their advice says where the rule comes from.
constexpr std::array<RuleInfo, RULE_COUNT> RULES{{
    {E, IDX, "index.xml fehlt", "Den Export vollständig neu erstellen oder index.xml aus dem Original ergänzen."},
    {E, IDX, "index.xml ist nicht wohlgeformt", "index.xml vom erzeugenden Programm neu schreiben lassen; nicht von Hand flicken."},
    {E, IDX, "Die in index.xml genannte DTD fehlt", "Die genannte DTD-Datei (gdpdu-01-09-2004.dtd) neben index.xml legen."},
    {E, IDX, "index.xml entspricht nicht der DTD", "index.xml vom erzeugenden Programm nach der GDPdU-DTD neu schreiben lassen."},
    {E, IDX, "Tabellendatei aus index.xml fehlt", "Die fehlende Datei aus dem Export ergänzen oder den Export neu erstellen."},
    {W, IDX, "CSV-Datei ist nicht in index.xml aufgeführt", "Die Datei aus dem Export entfernen oder in index.xml beschreiben."},
    {E, IDX, "Erklärte Schreibweise wird nicht unterstützt", "Die Tabelle in der Schreibweise der DSFinV-K (Semikolon, CR LF, UTF-8) ausgeben lassen."},
    {E, IDX, "Externer Verweis wird nicht gelesen", "Den Verweis aus index.xml bzw. der DTD entfernen; ein Export verweist nur auf eigene Dateien."},
    {E, IDX, "Keine gewöhnliche Datei, nicht gelesen", "Die Verknüpfung, das Gerät oder die Pipe durch die Tabellendatei selbst ersetzen."},
    {W, IDX, "Tabelle in index.xml mehrfach aufgeführt", "Die doppelten Table-Einträge aus index.xml entfernen."},
    {E, IDX, "Datensatz länger als 16 MiB, nicht geprüft", "Den Datensatz beim erzeugenden Programm prüfen: so lange Sätze sind fast immer ein Schreibfehler."},
    {E, IDX, "Kein gültiges UTF-8", "Die Tabelle in UTF-8 neu ausgeben lassen; die Quelle der Zeichen prüfen."},
    {E, IDX, "UTF-8-Zeichen, aber index.xml erklärt kein UTF-8", "In index.xml UTF8 erklären oder die Tabelle im erklärten Zeichensatz ausgeben."},
    {W, IDX, "Byte-Order-Mark am Dateianfang", "Die Datei ohne Byte-Order-Mark speichern."},
    {E, IDX, "Satzende entspricht nicht dem RecordDelimiter", "Die Datei mit dem erklärten Satzende ausgeben; nicht mit einem Editor umspeichern."},
    {E, IDX, "Kopfzeile entspricht nicht den erklärten Spalten", "Kopfzeile und Spalten in index.xml angleichen (Namen und Reihenfolge)."},
    {E, IDX, "Datenbereich (Range) passt nicht zur Datei", "Range in index.xml an die Datei anpassen."},
    {E, IDX, "Feldanzahl entspricht nicht den erklärten Spalten", "Die Zeile beim erzeugenden Programm prüfen: meist ein Trennzeichen im Text ohne Textbegrenzer."},
    {E, IDX, "Textbegrenzer am Dateiende nicht geschlossen", "Das offene Anführungszeichen suchen (erste genannte Zeile) und den Text richtig begrenzen."},
    {E, IDX, "Text länger als MaxLength", "Den Text kürzen oder MaxLength in index.xml erhöhen."},
    {E, IDX, "Keine Zahl in der erklärten Schreibweise", "Den Wert mit dem erklärten Dezimal- und Tausendertrennzeichen schreiben."},
    {E, IDX, "Mehr Nachkommastellen als Accuracy", "Den Wert auf Accuracy Stellen runden oder Accuracy in index.xml erhöhen."},
    {E, IDX, "Datum passt nicht zum erklärten Format", "Das Datum im in index.xml erklärten Format schreiben."},
    {E, IDX, "Schlüsselfeld ist leer", "Den Schlüssel füllen: ohne ihn ist die Zeile keinem Abschluss oder Beleg zuzuordnen."},
    {E, IDX, "Zeitstempel nicht im Format ISO 8601", "Den Zeitstempel als JJJJ-MM-TTThh:mm:ss (mit Zeitzone) schreiben."},
    {E, LNK, "Kassenabschluss fehlt in cashpointclosing.csv", "Den Abschluss in cashpointclosing.csv ergänzen oder die Zeile entfernen (Beziehung der DSFinV-K, nicht in index.xml erklärt)."},
    {E, LNK, "BON_ID fehlt in transactions.csv desselben Abschlusses", "Den Beleg in transactions.csv ergänzen (Beziehung der DSFinV-K, nicht in index.xml erklärt)."},
    {E, LNK, "POS_ZEILE fehlt in lines.csv desselben Belegs", "Die Position in lines.csv ergänzen oder die Zeile entfernen (Beziehung der DSFinV-K, nicht in index.xml erklärt)."},
    {E, LNK, "USt-Schlüssel fehlt in vat.csv desselben Abschlusses", "Den USt-Schlüssel in vat.csv des Abschlusses ergänzen (Beziehung der DSFinV-K)."},
    {E, LNK, "TSE_ID fehlt in tse.csv", "Die TSE in tse.csv ergänzen (Beziehung der DSFinV-K)."},
    {E, LNK, "Schlüssel ist nicht eindeutig", "Die doppelte Zeile entfernen oder zusammenfassen (Schlüssel der DSFinV-K, nicht in index.xml erklärt)."},
    {W, LNK, "Verknüpfung nicht prüfbar", "Die genannte Zieltabelle mit ihren Schlüsselspalten in den Export aufnehmen."},
    {E, LNK, "AGENTUR_ID fehlt in pa.csv desselben Abschlusses", "Die Agentur in pa.csv des Abschlusses ergänzen (Beziehung der DSFinV-K)."},
    {E, LNK, "Terminal fehlt in slaves.csv desselben Abschlusses", "Das Terminal in slaves.csv des Abschlusses ergänzen (Beziehung der DSFinV-K)."},
    {E, CNT, "BON_TYP nicht in der Werteliste der DSFinV-K", "Den Belegtyp auf einen der DSFinV-K (Beleg, AVTransfer, AVBestellung, ...) abbilden."},
    {W, CNT, "BON_TYP ist leer", "Den Belegtyp in der Kasse nachtragen; ohne ihn zählt der Beleg in keiner Summe."},
    {E, CNT, "GV_TYP nicht in der Werteliste der DSFinV-K", "Den Geschäftsvorfall auf einen der 25 Typen der DSFinV-K abbilden."},
    {E, CNT, "ZAHLART_TYP nicht in der Werteliste der DSFinV-K", "Die Zahlart auf Bar, Unbar, ECKarte, Kreditkarte, ElZahlungsdienstleister, GuthabenKarte oder Keine abbilden."},
    {E, CNT, "Kennzeichen weder 0 noch 1", "Das Kennzeichen als 0 oder 1 schreiben."},
    {E, CNT, "Währungscode nicht nach ISO 4217", "Den Währungscode mit drei Großbuchstaben schreiben (z. B. EUR)."},
    {E, CNT, "Ländercode nicht nach ISO 3166 (alpha-3)", "Den Ländercode mit drei Großbuchstaben schreiben (z. B. DEU)."},
    {E, CNT, "Fester USt-Schlüssel mit anderem Steuersatz", "Den Steuersatz des Schlüssels in vat.csv berichtigen; feste Schlüssel haben den Satz der DSFinV-K."},
    {E, CNT, "Z_BUCHUNGSTAG ist kein gültiges Datum", "Den Buchungstag als JJJJ-MM-TT schreiben."},
    {E, CNT, "AVSonstige ohne BON_NAME", "Für Belege vom Typ AVSonstige die Art des Vorgangs in BON_NAME angeben."},
    {E, CNT, "Netto + USt ergibt nicht Brutto", "Netto, USt und Brutto der Zeile beim erzeugenden Programm neu berechnen lassen (Definition der DSFinV-K)."},
    {E, CNT, "Kassenabschluss ohne Zeilen in einer Pflichttabelle", "Die Stammdaten des Abschlusses (Standort, Kasse, USt-Schlüssel) in der genannten Tabelle ergänzen lassen."},
    {E, CNT, "businesscases, payment und cash_per_currency nur zum Teil gefüllt", "Den Abschluss vollständig neu ausgeben lassen; fehlen payment-Zeilen, fehlten ihm meist die Zahlarten (payment_types)."},
    {E, CNT, "Beleg ohne Positionen oder Zahlungen", "Positionen (lines.csv) und Zahlungen (datapayment.csv) des Belegs vom erzeugenden Programm ausgeben lassen: ohne sie ist der Umsatz des Belegs nicht nachzuvollziehen (Definition der DSFinV-K)."},
    {E, CNT, "Kassenabschluss ohne Stammdaten", "Meist fehlten dem Abschluss die Zahlarten (cash_statement.payment.payment_types): ohne sie schreibt die Konvertierung nur USt-Schlüssel, Geschäftsvorfälle und Bargeld je Währung. Die Zahlarten in der JSON-Datei ergänzen lassen und neu konvertieren."},
    {W, CNT, "Vollständigkeit je Abschluss nicht prüfbar", "Die genannte Tabelle mit ihren Schlüsselspalten in den Export aufnehmen."},
    {E, CNT, "UMS_BRUTTO des Belegs weicht von seinen USt-Zeilen ab", "Beleg und transactions_vat.csv beim erzeugenden Programm neu berechnen lassen (Summe der DSFinV-K, nicht in index.xml erklärt)."},
    {W, CNT, "Summe je Beleg nicht prüfbar", "Die Zeilen jedes Belegs beieinander ausgeben lassen."},
    {E, CNT, "Zahlungssumme des Abschlusses weicht von den Zahlungen der Belege ab", "Abschluss und Zahlungen der Belege (Typ Beleg) beim erzeugenden Programm abgleichen lassen (Summe der DSFinV-K, nicht in index.xml erklärt)."},
    {E, CNT, "Geschäftsvorfälle je USt-Schlüssel weichen von den Belegen ab", "businesscases.csv und transactions_vat.csv des Abschlusses beim erzeugenden Programm abgleichen lassen (Summe der DSFinV-K, nicht in index.xml erklärt)."},
    {W, CNT, "Summe nicht prüfbar", "Die genannte Tabelle mit den genannten Spalten in den Export aufnehmen (Summe der DSFinV-K, nicht in index.xml erklärt)."},
    {W, CNT, "Inhaltsregel nicht prüfbar", "Die genannten Spalten in die Tabelle und ihre Beschreibung in index.xml aufnehmen (Pflichtspalten der DSFinV-K)."},
    {E, CNT, "Öffentlicher Schlüssel der TSE ungültig", "Den Schlüssel aus dem Zertifikat der TSE übernehmen lassen; ohne gültigen Schlüssel ist keine Signatur prüfbar."},
    {E, CNT, "Öffentlicher Schlüssel der TSE ist nicht der Schlüssel ihres Zertifikats", "TSE_PUBLIC_KEY und TSE_ZERTIFIKAT_I/II aus derselben TSE übernehmen lassen."},
    {E, CNT, "TSE-Seriennummer ist nicht der SHA-256 des öffentlichen Schlüssels", "TSE_SERIAL als SHA-256 (hexadezimal) des öffentlichen Schlüssels ausgeben lassen, wie die TSE ihn meldet."},
}};

// A value as the report shows it: line ends and tabs made visible, and cut
// after 200 bytes (at a character boundary) with "..." appended.
std::string shown_value(std::string_view value) {
    // Counted in bytes of the input, before escaping: 200 tabs are not cut and come out as 400
    // characters.
    constexpr std::size_t LIMIT = 200;
    // Kept apart from the text, because after the cut the length no longer tells whether something
    // was dropped.
    bool cut = false;
    if (value.size() > LIMIT) {
        // Reading value[end] below is within bounds, since this branch runs only when the value
        // has more than 200 bytes. The loop steps back while the first dropped byte is a UTF-8
        // continuation byte. With a two-byte character at offsets 199 and 200, end goes from 200
        // to 199 and the whole character is left out. Invalid input made of continuation bytes
        // alone ends at 0 and shows just the dots.
        std::size_t end = LIMIT;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
        // Only the view is narrowed; the caller's string stays as it is.
        value = value.substr(0, end);
        cut = true;
    }
    std::string shown;
    // A lower bound: each escaped character takes two bytes, so the string may still grow.
    shown.reserve(value.size());
    for (const char c : value) {
        // Working byte by byte is fine for UTF-8, as the bytes of a multi-byte character are all
        // 0x80 or above and cannot equal one of these three. A backslash already in the value is
        // not doubled, so the result is for reading and cannot be turned back.
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else shown += c;
    }
    // Added after the loop, so a shown value can exceed the limit by these three bytes as well as
    // by its escapes.
    if (cut) shown += "...";
    return shown;
}

}  // namespace

// The index is not checked, so the argument must be a real enumerator below RULE_COUNT. The
// reference points into a constant table and stays valid for the whole run.
const RuleInfo& rule_info(Rule rule) { return RULES[static_cast<std::size_t>(rule)]; }

// Anything other than error reads as a warning, so a third severity would need its own case here.
std::string_view severity_word(Severity severity) { return severity == Severity::error ? "FEHLER" : "WARNUNG"; }

std::string describe_case(const Finding& f) {
    // The reference is the point of the finding: it names the file it stands in.
    if (f.rule == Rule::external_reference) return fmt::format("{}: {}", f.file, shown_value(f.value));
    std::string text = f.file;
    if (f.line) text += fmt::format(", Zeile {}", f.line);
    // The keys come from the checked data and may hold line ends or be very long, hence the same
    // treatment as the value.
    if (!f.z_nr.empty()) text += fmt::format(", Z_NR {}", shown_value(f.z_nr));
    if (!f.bon_id.empty()) text += fmt::format(", BON_ID {}", shown_value(f.bon_id));
    if (!f.column.empty()) text += fmt::format(", Spalte {}", f.column);
    // An empty value is still shown when a column is named, because the emptiness is then the
    // point: an empty key field reads Wert "". With neither column nor value the part is left out.
    if (!f.value.empty() || !f.column.empty()) text += fmt::format(", Wert \"{}\"", shown_value(f.value));
    // The detail goes in as it stands, without cut or escapes.
    if (!f.detail.empty()) text += fmt::format(" ({})", f.detail);
    return text;
}

// Gives the complete line: severity word, title and place, as in "WARNUNG: Byte-Order-Mark am
// Dateianfang: lines.csv".
std::string describe_finding(const Finding& f) {
    const RuleInfo& info = rule_info(f.rule);
    // The file name belongs inside the sentence here, so the title from the table is not used. A
    // change to the wording of that row has to be repeated in this text.
    if (f.rule == Rule::external_reference)
        return fmt::format("{}: Externer Verweis in {} wird nicht gelesen: {}", severity_word(info.severity), f.file,
                           shown_value(f.value));
    return fmt::format("{}: {}: {}", severity_word(info.severity), info.title, describe_case(f));
}

}  // namespace kfk::validation
