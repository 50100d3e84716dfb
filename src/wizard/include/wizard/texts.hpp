// Every German text the wizard shows, grouped by the window or page that shows
// it. The texts are UTF-8; the GUI turns them into wxString through wxs()
// (wx_text.hpp), never through the narrow-literal conversion, which loses
// umlauts under wxGTK.
#pragma once

#include <array>
#include <string_view>

namespace kfk::wizard::texts {

using Text = std::string_view;

namespace app {
inline constexpr Text name = "KorvantFiskalKonverter";
inline constexpr Text desc = "Konvertiert Korvant-JSON-Dateien ins CSV-Format";
inline constexpr Text copyright = "Copyright © 2019-2026 Korvant GmbH";
inline constexpr Text version = "1.2.20.0";
// This text and debug_option_help are in English although the rest of the header is German; they
// describe command-line options, not a window or page.
inline constexpr Text version_option_help = "show program version and exit";
inline constexpr Text debug_option_help = "set debug level 1-50, lesser show more";
}  // namespace app

namespace menu {
// In a wxWidgets label the ampersand is not shown but marks the next letter as the access key,
// here Alt+D. A literal ampersand would have to be written twice.
inline constexpr Text file = "&Datei";
// The tab splits the menu label from its keyboard shortcut: wxWidgets reads the part after it, so
// Ctrl+Q works only as long as the tab and the key name stay in this form.
inline constexpr Text quit = "&Beenden\tCtrl+Q";
inline constexpr Text quit_help = "Programm beenden";
inline constexpr Text help = "&Hilfe";
inline constexpr Text about = "Über";
inline constexpr Text about_help = "Über das Programm";
inline constexpr Text manual = "PDF: Konverter-Anleitung";
inline constexpr Text manual_help = "Zeigt die Anleitung für dieses Programm an.";
inline constexpr Text other = "PDF: Verfahrensdokumentation";
inline constexpr Text other_help = "Zeigt die Verfahrensdokumentation an.";
// The certificate number stands in the identifier, the label and the help text. All three have to
// change together, or the menu announces a different document from the one its status text
// describes.
inline constexpr Text cert_0362 = "PDF: Zertifikat BSI-K-TR-0362-2019";
inline constexpr Text cert_0362_help = "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0362-2019 an.";
inline constexpr Text cert_0412 = "PDF: Zertifikat BSI-K-TR-0412-2020";
inline constexpr Text cert_0412_help = "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0412-2020 an.";
inline constexpr Text cert_0620 = "PDF: Zertifikat BSI-K-TR-0620-2025";
inline constexpr Text cert_0620_help = "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0620-2025 an.";
}  // namespace menu

namespace panel {
// Same word as menu::quit but without the tab and shortcut, which belong in menu items only.
// Together with "&Zurück" and "&Weiter" this takes the access keys B, Z and W, so page controls
// shown beside these buttons need other letters.
inline constexpr Text quit = "&Beenden";
inline constexpr Text back = "&Zurück";
inline constexpr Text next = "&Weiter";
}  // namespace panel

namespace action {
inline constexpr Text box = "Bitte eine Aktion wählen";
inline constexpr Text radio = "Was möchten Sie tun?";
// The position is the meaning: it matches selected_action, which also indexes the four sequences
// of jp_action_page_list(). Index 2, for example, is one file with filtering. Since
// Remembered_Settings keeps the action as a plain number, reordering the entries would also change
// what a kept value selects.
inline constexpr std::array<Text, 4> choices = {
    "Eine JSON-Datei nach CSV konvertieren",
    "Mehrere JSON-Dateien nach CSV konvertieren",
    "Eine JSON-Datei nach CSV konvertieren und filtern",
    "Mehrere JSON-Dateien nach CSV konvertieren und filtern",
};
// Runs parallel to choices, entry by entry. Adjacent literals are joined by the compiler, so the
// space before a closing quote is needed between words. A forgotten comma between two entries
// would still compile: it would merge them and leave the last element empty.
inline constexpr std::array<Text, 4> descriptions = {
    "Hiermit kann eine JSON-Datei gewählt werden, welche nach CSV konvertiert wird. Es werden keine Daten "
    "gefiltert.",
    "Hiermit können mehrere JSON-Dateien gewählt werden, welche nach CSV konvertiert werden. Es werden keine Daten "
    "gefiltert.",
    "Hiermit kann eine JSON-Datei gewählt werden, welche nach CSV konvertiert wird. Die Daten können nach der "
    "Z-Nummer oder dem Datum gefiltert werden.",
    "Hiermit können mehrere JSON-Dateien gewählt werden, welche nach CSV konvertiert werden. Die Daten können nach "
    "der Z-Nummer oder dem Datum gefiltert werden.",
};
}  // namespace action

namespace jsonfile {
inline constexpr Text box = "Eine JSON-Datei auswählen";
inline constexpr Text intro = "Bitte eine einzelne JSON-Datei zum Konvertieren auswählen.";
inline constexpr Text button = "JSON-Datei auswählen";
inline constexpr Text dialog = "JSON-Datei auswählen";
// wxWidgets reads this as pairs of description and pattern separated by bars. The pattern in
// parentheses is only shown to the user; the one after the bar does the filtering. The second pair
// lets the user pick a file without the ".json" ending.
inline constexpr Text wildcard = "JSON-Datei (*.json)|*.json|Alle Dateien (*)|*";
inline constexpr Text no_file = "Fehler, die Datei existiert nicht oder kann nicht gelesen werden.\n";
inline constexpr Text is_folder = "Fehler, es wurde ein Verzeichnis ausgewählt und keine Datei.\n";
}  // namespace jsonfile

namespace jsondir {
inline constexpr Text box = "Mehrere JSON-Dateien auswählen";
inline constexpr Text intro = "Bitte wählen Sie ein Verzeichnis, in welchem JSON-Dateien gespeichert sind.";
inline constexpr Text button = "JSON-Verzeichnis auswählen";
inline constexpr Text dialog = "Verzeichnis mit JSON-Datei(en) auswählen";
// Same words as outdir::no_folder but without the final newline, so the two are not
// interchangeable where further text is appended.
inline constexpr Text no_folder = "Fehler, das Verzeichnis existiert nicht oder ist nicht lesbar.";
inline constexpr Text is_file = "Fehler, es wurde eine Datei gewählt und kein Verzeichnis.";
// Only files directly in the folder count, as matching_files() describes: JSON files in
// subfolders, names that begin with a dot or a folder called "x.json" do not prevent this message.
inline constexpr Text no_json = "Fehler, das Verzeichnis enthält keine JSON-Dateien.";
}  // namespace jsondir

namespace csvindir {
inline constexpr Text box = "CSV-Dateien zum Filtern wählen";
inline constexpr Text intro =
    "Bitte ein Verzeichnis wählen, welches die CSV-Dateien enthält, welche gefiltert werden sollen.";
inline constexpr Text button = "Verzeichnis wählen";
}  // namespace csvindir

namespace filter {
inline constexpr Text box = "Filter auswählen";
inline constexpr Text radio = "Welcher Filter soll verwendet werden?";
// The position matches selected_filter, which indexes jp_filter_page_list(): 0 is no filter, 1 the
// Z number range, 2 the date range. A new choice needs an entry here, in descriptions and in that
// list, at the same index.
inline constexpr std::array<Text, 3> choices = {
    "Keinen Filter benutzen",
    "Filter nur nach Z-Nummern-Bereich",
    "Filter nur nach Datum Bereich",
};
// Parallel to choices, so both arrays have to be reordered together.
inline constexpr std::array<Text, 3> descriptions = {
    "Hiermit wird kein Filter auf die CSV Dateien angewendet.",
    "Hiermit kann eine Start und End Z-Nummer gewählt werden, nach der die CSV-Dateien gefiltert werden.",
    "Hiermit kann ein Start und End Datum gewählt werden, nach dem die CSV-Dateien gefiltert werden.",
};
}  // namespace filter

namespace filterzno {
inline constexpr Text box = "Bereich für Z-Nummer auswählen";
inline constexpr Text intro = "Der Z-Nummer Filter ist gewählt.\nBitte die erste und letzte Z-Nummer eingeben.";
inline constexpr Text from = "Z-Nr. von";
inline constexpr Text to = "Z-Nr. bis";
// Each field has two complaints: this one for text that is no Z number, and the "zero" one for a
// number below 1, such as "0". Keeping them per field tells the user which of the two inputs to
// correct.
inline constexpr Text from_invalid = "Die Z-Nr. von ist ungültig!";
inline constexpr Text from_zero = "Der Wert für Z-Nr. von muss größer 0 sein!";
inline constexpr Text to_invalid = "Die Z-Nr. bis ist ungültig!";
inline constexpr Text to_zero = "Der Wert für Z-Nr. bis muss größer 0 sein!";
inline constexpr Text reversed = "Die Z-Nr. bis muss größer als die Z-Nr. von sein!";
}  // namespace filterzno

namespace filterdate {
inline constexpr Text box = "Bereich für Datum auswählen";
inline constexpr Text intro = "Der Datum Filter ist gewählt.\nBitte Start und End Datum wählen.";
inline constexpr Text from = "Datum von";
inline constexpr Text to = "Datum bis";
// The trailing space matters because the date follows directly. With the format of
// format_label_date() the label reads "Datum von: 01.01.2024 (00:00:00)".
inline constexpr Text from_prefix = "Datum von: ";
inline constexpr Text to_prefix = "Datum bis: ";
inline constexpr Text today = "HEUTE";
inline constexpr Text copy_to = " -> ";
inline constexpr Text copy_from = " <- ";
// Equal days are allowed, as the text says: the start is stored at 00:00:00 and the end at
// 23:59:59, so choosing the same day twice covers that whole day.
inline constexpr Text reversed = "Das von/Start Datum muss vor dem bis/End Datum liegen oder gleich sein!";
}  // namespace filterdate

namespace outdir {
// The warning shared by the two output folder pages.
inline constexpr Text csv_warning =
    "WARNUNG!\n"
    "Im gewählten Verzeichnis sind bereits CSV-Dateien vorhanden!\n"
    "Wenn fortgefahren wird, werden die vorhandenen CSV-Dateien überschrieben!\n";
// Ends in a newline, unlike jsondir::no_folder, so that another message can follow on its own
// line.
inline constexpr Text no_folder = "Fehler, das Verzeichnis existiert nicht oder ist nicht lesbar.\n";
}  // namespace outdir

namespace csvoutdir {
inline constexpr Text box = "CSV-Verzeichnis wählen";
// The subfolder names "CSVs" and "Dokumente" are written out here and have to match the folders a
// run creates. "CSVs" also appears in run::ask_quit and run::ask_cancel, so a rename touches those
// texts too.
inline constexpr Text intro =
    "Es ist die Konvertierung nach CSV ausgewählt.\n"
    "Bitte ein Verzeichnis auswählen, in welchem die CSV-Dateien gespeichert werden sollen.\n"
    "\n"
    "In dem gewählten Verzeichnis wird ein Unterverzeichnis mit dem Namen \"CSVs\" erstellt.\n"
    "Alle CSV-Dateien werden in diesem Unterverzeichnis gespeichert.\n"
    "Zusätzlich wird ein Unterverzeichnis \"Dokumente\" erstellt, dieses enthält zusätzliche Dateien.\n";
inline constexpr Text button = "CSV-Verzeichnis auswählen";
inline constexpr Text dialog = "Verzeichnis zum Speichern der CSVs auswählen";
inline constexpr Text is_file = "Fehler, es wurde eine Datei ausgewählt und kein Verzeichnis.\n";
}  // namespace csvoutdir

namespace filterdir {
inline constexpr Text box = "Verzeichnis für gefilterte CSV-Dateien wählen";
inline constexpr Text intro =
    "Es wurden Filter ausgewählt.\n"
    "Bitte ein Verzeichnis auswählen, in welchem die gefilterten CSV-Dateien gespeichert werden sollen.";
inline constexpr Text button = "Verzeichnis für gefilterte CSV-Dateien wählen";
inline constexpr Text dialog = "Verzeichnis für die gefilterten CSV-Dateien wählen";
inline constexpr Text is_file = "Fehler, es wurde eine Datei und kein Verzeichnis ausgewählt.\n";
// A notice, not an error. It describes the normal starting state, since set_csv_outdir() lets the
// filter folder follow the output folder until the user chooses another one.
inline constexpr Text same_as_csv =
    "Info! Das CSV-Verzeichnis ist das gleiche wie das Verzeichnis für die gefilterten CSV-Dateien!\n"
    "Das ist OK, da ein Unterverzeichnis für die gefilterten Dateien angelegt wird!\n";
}  // namespace filterdir

namespace files {
inline constexpr Text box = "JSON-Dateien überprüfen";
// Quotes the label of the check button word for word; if check is reworded, this sentence has to
// follow, or it sends the user to a button that does not exist.
inline constexpr Text intro =
    "Datei(en) auswählen, welche konvertiert werden sollen.\n"
    "Zum Fortfahren muss zuerst \"Datei(en) prüfen\" gedrückt werden.\n";
inline constexpr Text select_all = "Alle wählen";
inline constexpr Text select_none = "Keine wählen";
inline constexpr Text save_broken = "Defektliste sichern";
inline constexpr Text check = "Datei(en) prüfen";
inline constexpr Text status_bar_checking = "Prüfe Dateien";
inline constexpr Text progress_title = "Prüfe Dateien ...";
inline constexpr Text progress_message = "Prüfe Dateien ... Bitte warten ...";
inline constexpr Text progress_cancel = "&Abbrechen";
// Filled in the order position, total, name, for example "Datei 3 von 12: Z 2.json".
// run::progress_file has the same wording for the conversion, so a change to one usually belongs
// in both.
inline constexpr Text progress_file = "Datei {} von {}: {}";
// The broken count comes first, the total second: 2 broken files out of 12 give "2 von 12".
inline constexpr Text status_broken = "Es sind {} von {} Dateien defekt! Diese wurden deaktiviert!";
inline constexpr Text status_all_good = "Alle Dateien sind in Ordnung!";
inline constexpr Text error_title = "Datei-Lesefehler!";
// The newlines at both ends set the count apart from what stands before it and let error_rest
// start on a line of its own.
inline constexpr Text error_count = "\n{} Datei(en) können nicht gelesen werden.\n";
inline constexpr Text error_rest =
    "Die defekten JSON-Dateien wurden deaktiviert.\n"
    "Wenn Dateien markiert blieben, kann mit diesen fortgefahren werden.\n"
    "Fortfahren ohne alle Dateien führt zu unvollständigen Daten!\n"
    "Die Liste der defekten JSON-Dateien sollte für den Support gespeichert werden.";
inline constexpr Text save_dialog = "Datei für die Liste der defekten JSON-Dateien wählen.";
// The ending fits the first pattern of save_wildcard, so the suggested name stays visible under
// the filter that is selected first.
inline constexpr Text save_file_name = "Liste der defekten JSON Dateien.txt";
inline constexpr Text save_wildcard = "Textdatei (*.txt)|*.txt|Alle Dateien (*)|*";
}  // namespace files

namespace convert {
// Box title, first line and button each exist in two variants, without and with filtering. The
// three have to be switched together, or the page would announce one kind of run and offer a
// button for the other.
inline constexpr Text box_convert = "Datei(en) konvertieren";
inline constexpr Text box_convert_filter = "Datei(en) konvertieren und filtern";
inline constexpr Text first_line_convert = "Hier wird der Status der Konvertierung angezeigt ...\n";
inline constexpr Text first_line_convert_filter =
    "Hier wird der Status der Konvertierung und Filterung angezeigt ...\n";
inline constexpr Text button_convert = "&Konvertieren";
inline constexpr Text button_convert_filter = "&Konvertieren und Filtern";
inline constexpr Text check_tse = "&TSE-Signaturen prüfen";
inline constexpr Text write_zip = "Übergabe-Archiv (Z&IP) schreiben";
// The access key is X because T is taken by "&TSE-Signaturen prüfen" on the same page. The
// trailing dots follow the usual convention for a button that opens a dialog.
inline constexpr Text add_tse_export = "TSE-E&xport (TAR) hinzufügen ...";
inline constexpr Text tse_export_dialog = "TAR-Export der TSE wählen";
// The semicolon joins two patterns in one filter entry. Both spellings are listed because file
// names are case-sensitive on Linux, where "*.tar" alone would hide "EXPORT.TAR".
inline constexpr Text tse_export_pattern = "TAR-Export (*.tar)|*.tar;*.TAR|Alle Dateien (*)|*";
inline constexpr Text tse_exports_none = "Kein TSE-Export gewählt.";
inline constexpr Text tse_exports_chosen = "TSE-Export: {}";
}  // namespace convert

// The report lines of the conversion worker.
namespace worker {
inline constexpr Text msg_start = "Bearbeitung wurde gestartet...\n";
// States only that the work is over, not that it succeeded; success and failure have their own
// lines.
inline constexpr Text msg_ended = "Bearbeitung ist beendet!\n";
inline constexpr Text convert_started = "Konvertieren wurde gestartet...\n";
// Has no placeholder: the path is appended after the final space, and the line break after it has
// to be added as well. filter_success is built the same way, while zip_written carries both
// itself.
inline constexpr Text convert_success = "Konvertierung erfolgreich abgeschlossen!\nAlle Dateien erstellt unter: ";
inline constexpr Text checking_csvs = "Prüfe erstellte CSV-Dateien...\n";
inline constexpr Text convert_problem = "Folgendes Problem ist aufgetreten:\n";
// The three texts that name a parser_console step differ only in that name, which lets support
// tell from the message which step failed.
inline constexpr Text unexpected_run_parser =
    "Unerwarteter Laufzeitfehler bei parser_console.run_parser, wenden Sie sich an den Support!\n";
inline constexpr Text unexpected_check_csvs =
    "Unerwarteter Laufzeitfehler bei parser_console.check_csvs, wenden Sie sich an den Support!\n";
inline constexpr Text unexpected_run_sub_parser =
    "Unerwarteter Laufzeitfehler bei parser_console.run_sub_parser, wenden Sie sich an den Support!\n";
inline constexpr Text failure_detail = "Laufzeitfehlermeldung:\n";
inline constexpr Text tse_started = "TSE-Signaturen werden geprüft ...\n";
// Filled in the order valid, invalid, not checkable, path of the list. Swapped counts would still
// read as a plausible result, so the order needs care when the sentence is reworded.
inline constexpr Text tse_result =
    "TSE-Prüfung: {} Signatur(en) gültig, {} ungültig, {} nicht prüfbar. Vollständige Liste: {}\n";
inline constexpr Text unexpected_tse_check =
    "Unerwarteter Laufzeitfehler bei der TSE-Prüfung, wenden Sie sich an den Support!\n";
inline constexpr Text tse_export_started = "Der Satz wird mit dem TAR-Export der TSE abgeglichen ...\n";
// Takes two values, the message count and the list's path. The failing variant takes a third, the
// number of findings, between them, so the choice of text also decides the arguments.
inline constexpr Text tse_export_result_equal =
    "TSE-Abgleich: {} Protokollnachricht(en) gelesen, Satz und TSE-Export stimmen überein. Vollständige Liste: {}\n";
inline constexpr Text tse_export_result_failing =
    "TSE-Abgleich: {} Protokollnachricht(en) gelesen, {} Befund(e) lassen den Abgleich scheitern. "
    "Vollständige Liste: {}\n";
inline constexpr Text unexpected_tse_export =
    "Der TSE-Export konnte nicht abgeglichen werden:\n";
inline constexpr Text filter_zno_started = "Filterung wurde gestartet, Filter von Z-Nr. {} bis Z-Nr. {} ...\n";
inline constexpr Text filter_date_started = "Filterung wurde gestartet, Filter nach Datum von {} bis {} ...\n";
// The quotes around the placeholder keep an empty or blank mode visible in the message.
inline constexpr Text filter_mode_invalid =
    "Unerwarteter Laufzeitfehler, ungültiger Filtermodus \"{}\" genutzt, wenden Sie sich an den Support!\n";
inline constexpr Text filter_success =
    "Filterung erfolgreich abgeschlossen!\nAlle gefilterten CSV-Dateien wurden erstellt in: ";
inline constexpr Text checking_filtered = "Prüfe gefilterte CSV-Dateien ...\n";
inline constexpr Text filter_problem =
    "Während der Filterung ist ein Fehler aufgetreten:\n"
    "Prüfen Sie das Verzeichnis mit den gefilterten CSV-Dateien.\n"
    "Stellen Sie sicher, dass die Filtereinstellungen gültig sind!\n";
inline constexpr Text validation_clean = "Export entspricht index.xml ({} Zeilen geprüft)\n";
// Here the checked rows come first, then the warnings, then the report's path. validation_errors
// starts with errors and warnings and names the rows third, so the arguments of one text do not
// fit the other.
inline constexpr Text validation_warnings =
    "Export entspricht index.xml ({} Zeilen geprüft), {} Warnung(en)\nVollständiger Bericht: {}\n";
inline constexpr Text validation_errors =
    "Export verletzt index.xml: {} Fehler, {} Warnung(en) ({} Zeilen geprüft)\nVollständiger Bericht: {}\n";
// For a set that matches its index.xml but breaks rules of the DSFinV-K beyond it. The
// placeholders have the same order as in validation_errors: errors, warnings, rows, path.
inline constexpr Text validation_rule_errors =
    "Export entspricht index.xml, verletzt aber Regeln der DSFinV-K: {} Fehler, {} Warnung(en) ({} Zeilen "
    "geprüft)\nVollständiger Bericht: {}\n";
inline constexpr Text unexpected_report =
    "Unerwarteter Laufzeitfehler beim Schreiben des Berichts, wenden Sie sich an den Support!\n";
inline constexpr Text zip_started = "Das Übergabe-Archiv (ZIP) wird geschrieben ...\n";
inline constexpr Text zip_written = "Übergabe-Archiv geschrieben: {}\n";
inline constexpr Text unexpected_zip =
    "Unerwarteter Laufzeitfehler beim Schreiben des Übergabe-Archivs, wenden Sie sich an den Support!\n";
inline constexpr Text unexpected_validation =
    "Unerwarteter Laufzeitfehler bei der Prüfung gegen index.xml, wenden Sie sich an den Support!\n";
// Unlike the arrays of choices, these are three consecutive lines of one notice: the files are
// damaged, they were not converted, and the CSV files therefore lack their content. The order
// carries the argument.
inline constexpr std::array<Text, 3> broken_intro = {
    "Die folgenden Datei(en) sind beschädigt und nicht lesbar!\n",
    "Die defekten Datei(en) wurden nicht konvertiert, wenden Sie sich an den Support!\n",
    "Die konvertierten CSV-Dateien sind unvollständig, da der Inhalt der defekten JSON-Dateien fehlt!\n",
};
}  // namespace worker

// The file check's report, the output folders' write check and file-system
// failures of a run, in German with the path and the system's reason.
namespace folders {
// Takes the folder and then the system's reason. The full stop and newline are part of this text,
// whereas filesystem_failure has neither and leaves the end of the line to its user.
inline constexpr Text not_writable = "Fehler, in das Verzeichnis \"{}\" kann nicht geschrieben werden: {}.\n";
inline constexpr Text filesystem_failure = "Dateisystemfehler bei {}: {}";
}  // namespace folders

namespace check_report {
inline constexpr Text repaired_count = "{} von {} Dateien wurden repariert.";
inline constexpr Text all_good_repaired = "Alle Dateien sind in Ordnung! {} von {} Dateien wurden repariert.";
inline constexpr Text repaired_file = "{}: repariert, Original gesichert als {}";
// Joins a file name and a reason. The reasons below begin in lower case and do not name the file
// because they continue this line, as in "Z 2.json: ungültiges JSON, das nicht repariert werden
// kann".
inline constexpr Text broken_file = "{}: {}";
// Closes a shortened list; the number is that of the files left out, not the total.
inline constexpr Text more_files = "... und {} weitere";
inline constexpr Text cannot_read = "kann nicht gelesen werden: {}";
inline constexpr Text not_repairable = "ungültiges JSON, das nicht repariert werden kann";
inline constexpr Text repair_no_write =
    "kann nicht repariert werden, da in das Verzeichnis \"{}\" nicht geschrieben werden kann: {}";
// An existing backup stops the repair, since writing a new one under the same name would replace
// the original kept there.
inline constexpr Text backup_exists =
    "kann nicht repariert werden, da die Sicherungskopie \"{}\" bereits existiert";
inline constexpr Text repaired_then = "{} (repariert, Original gesichert als {})";
// For a file that is gone from its own name while its original lies at the path given here. The
// path has to be shown because it is where the user finds the data again.
inline constexpr Text interrupted_repair =
    "fehlt: eine unterbrochene Reparatur kann nicht abgeschlossen werden, das Original liegt in \"{}\"";
inline constexpr Text check_failed = "Prüfung fehlgeschlagen: {}";
inline constexpr Text unreadable = "kann nicht gelesen werden";
inline constexpr Text not_regular = "keine reguläre Datei";
// Checked files first, then the total. Files the check did not reach count as not convertible, so
// cancelling narrows the run instead of letting unchecked input through.
inline constexpr Text cancelled =
    "Die Prüfung wurde abgebrochen: {} von {} Dateien geprüft, die übrigen werden nicht konvertiert.";
}  // namespace check_report

// Progress, cancel and end of a run: the conversion page's progress and its
// last lines, the questions before a running conversion is given up, the
// buttons that open the results, and the main window's texts around them.
namespace run {
inline constexpr Text progress_file = "Datei {} von {}: {}";
inline constexpr Text progress_starting = "Die Konvertierung wird vorbereitet ...";
inline constexpr Text progress_after_files = "Alle {} Dateien sind konvertiert, die weiteren Schritte laufen ...";
inline constexpr Text progress_elapsed = "Verstrichene Zeit: {}";
inline constexpr Text progress_cancel = "&Abbrechen";
// Cancelling takes effect between files, not within one; this text covers the wait until the
// current file is done.
inline constexpr Text progress_cancelling = "Wird nach der aktuellen Datei abgebrochen ...";
// From here on cancelling means something else: the new export is complete and stays, and only the
// checks end. progress_checks_stopping is the matching answer, while progress_cancelling belongs
// to the phase in which files are still converted.
inline constexpr Text progress_checks_go_on =
    "Der neue Export ist vollständig; er wird noch geprüft. Abbrechen beendet die Prüfungen.";
inline constexpr Text progress_checks_stopping = "Die Prüfungen werden nach dem laufenden Schritt beendet ...";
inline constexpr Text open_folder = "&Ordner öffnen";
inline constexpr Text open_log = "&Protokoll öffnen";
// The access key is R because B belongs to "&Beenden" in the button panel.
inline constexpr Text open_report = "Be&richt öffnen";
inline constexpr Text cannot_open_title = "Öffnen nicht möglich";
// The first placeholder opens the sentence and takes one of the what_ texts, the second is the
// path on its own line.
inline constexpr Text cannot_open = "{} konnte nicht geöffnet werden, es ist kein passendes Programm eingerichtet "
                                    "oder die Datei fehlt.\nEs liegt hier:\n{}";
// The what_ texts carry a capitalised article because they stand at the start of a sentence in the
// cannot_open texts.
inline constexpr Text what_folder = "Der Ordner";
inline constexpr Text what_log = "Das Protokoll";
inline constexpr Text what_report = "Der Bericht";
// The last sentence says "Er", so the subject has to be masculine, as what_report is;
// what_document would need a different pronoun.
inline constexpr Text cannot_open_browser =
    "{} konnte nicht geöffnet werden, es ist kein Webbrowser eingerichtet oder die Datei fehlt.\n"
    "Er liegt hier:\n{}";
inline constexpr Text what_document = "Das Dokument";
inline constexpr Text running_title = "Konvertierung läuft";
// Promises that the current file is finished first and that "CSVs" stays unchanged. ask_cancel
// promises the same, and incomplete_set repeats it at the end, so a change in how a run writes its
// folders affects all of these texts.
inline constexpr Text ask_quit =
    "Die Konvertierung läuft noch.\n"
    "Soll sie nach der aktuellen Datei abgebrochen und das Programm danach beendet werden?\n"
    "Der unvollständige Satz darf nicht weitergegeben werden, \"CSVs\" bleibt unverändert.";
inline constexpr Text ask_cancel =
    "Soll die Konvertierung nach der aktuellen Datei abgebrochen werden?\n"
    "Der unvollständige Satz darf nicht weitergegeben werden, \"CSVs\" bleibt unverändert.";
// Shares the access key A with answer_cancel, so the two cannot be told apart by key in one
// dialog; each fits its own question, beside "&Weiterlaufen lassen" with W.
inline constexpr Text answer_quit = "&Abbrechen und beenden";
inline constexpr Text answer_cancel = "&Abbrechen";
inline constexpr Text answer_go_on = "&Weiterlaufen lassen";
inline constexpr Text about_title = "Über";
inline constexpr Text about_close = "&Schließen";
// Worker lines.
inline constexpr Text cancelled = "{}\n";
// The same as the run's last record says of the folders.
inline constexpr Text incomplete_set =
    "Der Satz in {} ist unvollständig und darf nicht weitergegeben werden. Die Tabellen in {} sind unverändert.\n";
// Four texts cover the end of a stopped run: a set was begun or not, and an earlier export existed
// or not. Where two folders are named, the incomplete set comes first and the tables' folder
// second; swapped, the text would warn against the wrong folder.
inline constexpr Text incomplete_first_set =
    "Der Satz in {} ist unvollständig und darf nicht weitergegeben werden. In {} gab es keinen vorherigen Export.\n";
inline constexpr Text no_set = "Es wurde kein Satz geschrieben. Die Tabellen in {} sind unverändert.\n";
inline constexpr Text no_first_set = "Es wurde kein Satz geschrieben. In {} gab es keinen vorherigen Export.\n";
// States the rule behind the skipped step: filtering needs a complete new set, because a filtered
// set made from old or partial tables would look valid without being so.
inline constexpr Text filter_skipped =
    "Die Filterung wurde übersprungen: aus einem alten oder unvollständigen Satz wird kein gefilterter Satz "
    "erstellt.\n";
inline constexpr Text steps_cancelled = "Abgebrochen: die weiteren Schritte wurden nicht ausgeführt.\n";
// For a cancel that arrives after the new export is complete: nothing is undone, unlike the cases
// reported by incomplete_set and no_set.
inline constexpr Text cancel_too_late = "Abbrechen kam zu spät: der neue Export ist vollständig.\n";
// The same as the log says of a side file that the commit could not remove.
inline constexpr Text side_file_stays = "{} gehört zu einem früheren Satz und konnte nicht entfernt werden: {}\n";
// An empty result is reported, not treated as a failure. The input page can accept a range such as
// Z 500 to Z 600 that no closing falls into, since it compares only the two ends with each other.
inline constexpr Text filter_empty =
    "Kein Kassenabschluss liegt im gewählten Bereich, der gefilterte Satz enthält nur Kopfzeilen.\n";
inline constexpr Text log_clean = "Protokoll: keine Warnungen und keine Fehler.\n";
// The second placeholder takes warning_one or warning_many to agree with the first: 1 warning and
// 0 errors give "Protokoll: 1 Warnung, 0 Fehler." "Fehler" needs no such pair because its singular
// and plural are the same.
inline constexpr Text log_counts = "Protokoll: {} {}, {} Fehler.\n";
inline constexpr Text warning_one = "Warnung";
inline constexpr Text warning_many = "Warnungen";
// The singular has its number written out and takes no value, while replaced_many takes the count.
inline constexpr Text replaced_one = "1 gemeldete Summe wurde durch die nachgerechnete ersetzt.\n";
inline constexpr Text replaced_many = "{} gemeldete Summen wurden durch nachgerechnete ersetzt.\n";
}  // namespace run

// The end of a run that wrote its report: what the report's summary says.
namespace end {
inline constexpr Text verdict = "Bericht: {}\n";
inline constexpr Text reason = "  – {}\n";
// Inside the parentheses the Z numbers come before the dates, each pair with its start first.
inline constexpr Text closing_range = "{} (Z {} bis Z {}, {} bis {})";
inline constexpr Text figures = "Konvertiert: {}, {}. Laufzeit: {}\n";
inline constexpr Text replaced = "Ersetzte Summen: {}";
// Begins with a comma because it continues a line, for example "Ersetzte Summen: 3, Warnungen: 2,
// Fehler: 0". Neither this text nor replaced ends the line.
inline constexpr Text validation_counts = ", Warnungen: {}, Fehler: {}";
}  // namespace end

// The filtered set's own validation line, and the folder the file list's
// names lie in, shown once above the list.
namespace desktop {
// Wraps a complete validation line, so the result for the filtered set can be told from the one
// for the full set. It adds no newline because the worker's validation texts bring their own.
inline constexpr Text filtered_validation = "Gefilterter Satz: {}";
inline constexpr Text files_folder = "Verzeichnis: {}";
}  // namespace desktop

}  // namespace kfk::wizard::texts
