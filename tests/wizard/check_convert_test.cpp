// The last two pages under a real wx event loop: the file check over files on
// disk with the repair engine, and a conversion of the bundled examples
// through the worker thread, driven until its end message has arrived.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/testing.h>

#include <atomic>
#include <thread>

#include "conversion/run_parser.hpp"
#include "core/console.hpp"
#include "gui_support.hpp"
#include "support/test_support.hpp"

namespace kfk::wizard::test {
namespace {

namespace fs = std::filesystem;
using P = JP_Action_Name;
using kfk::test::read_file;
using kfk::test::write_file;

// Expected colours are taken by role, such as error, warn, success and info, so the checks below
// compare against this object and no test spells out a colour value.
const JP_Color_Name colours;

// Answers the error box and keeps what it showed.
struct Shown_Box {
    // Title, message and style are overwritten by each box, while count adds up. One Shown_Box
    // handed to two expectations therefore ends at 2 and holds the text of the second box.
    std::string title;
    std::string message;
    long style = 0;
    int count = 0;
};
// Works inside wxTEST_DIALOG, which hands the modal dialog to OnInvoked instead of showing it to a
// user, and fails the test if the expected dialog does not come. OnInvoked is const, so the
// findings go out through a pointer. The Shown_Box is not owned and must outlive the expectation.
class Expect_Error_Box : public wxExpectModal<wxMessageDialog> {
public:
    explicit Expect_Error_Box(Shown_Box* shown) : wxExpectModal<wxMessageDialog>(wxID_OK), shown_(shown) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        shown_->title = utf8(dialog->GetTitle());
        shown_->message = utf8(dialog->GetMessage());
        shown_->style = dialog->GetMessageDialogStyle();
        ++shown_->count;
        return wxID_OK;
    }

private:
    Shown_Box* shown_;
};

// Each test gets a fresh fixture, so nothing carries over from one window to the next. Members are
// destroyed in reverse order: the window goes first, then the recorded answers, and the temporary
// folder last. Keep that order, because the window works with both of the others.
struct Last_Pages : ::testing::Test {
    kfk::test::TempDir tmp;
    Dialog_Answers answers;
    Wizard_Window w;

    template <typename Page>
    Page* show(int index) { return w.show<Page>(index); }
    std::string status_bar() const { return utf8(w.frame->GetStatusBar()->GetStatusText()); }
};

// The check also dry-runs the conversion: the valid and the repairable file
// are real closings, the repairable one with a comma after a list's last entry.
const std::string REPAIRED = read_file(kfk::test::source_dir() / "examples" / "json_Z0041_2024-03-11.json");
// Built from REPAIRED, so it must stay below it: constants in one source file are initialised from
// top to bottom. The search finds a closing brace followed by a line break, six tabs and a closing
// bracket, and the + 1 puts the comma right behind the brace. Apart from that one character the
// two texts are equal, which lets the test compare the repaired file with REPAIRED byte for byte.
const std::string REPAIRABLE = [] {
    std::string text = REPAIRED;
    text.insert(text.find("}\n\t\t\t\t\t\t]") + 1, ",");
    return text;
}();
// Both the list and the object are left open at the end of the text, and the file check is
// expected to give it up as beyond repair.
const std::string HOPELESS = "{\n\t\"a\": [1, 2\n";

// Walks one page through three checks in a row: a mixed selection, the same selection with the
// broken file ticked again, and good files alone. Each stage builds on the ticks and on the files
// that the stage before left behind, so the order of the blocks matters.
TEST_F(Last_Pages, FileCheckRepairsUnticksTheBrokenAndSavesTheirList) {
    // The folder name holds a space, an umlaut and a semicolon, so the label and path comparisons
    // below also cover names beyond plain ASCII.
    const fs::path dir = tmp / "Eingang Ü;1";
    const fs::path valid = dir / "json_a.json", repairable = dir / "json_b.json", hopeless = dir / "json_c.json",
                   skipped = dir / "json_d.json";
    write_file(valid, REPAIRED);
    write_file(repairable, REPAIRABLE);
    write_file(hopeless, HOPELESS);
    write_file(skipped, HOPELESS);
    // The four entries keep this order in the list box. The indexes used further down rest on it:
    // 0 valid, 1 repairable, 2 hopeless, 3 skipped.
    w.data.json_inlist = {valid, repairable, hopeless, skipped};
    w.data.csv_outdir = tmp.path().string();
    auto* page = show<SimpleBook_Page10>(P::files);
    // An ASSERT rather than an EXPECT, since the lines after it address entries by index and make
    // no sense with a shorter list.
    ASSERT_EQ(page->file_list->GetCount(), 4U);
    // The names, with their folder once above them.
    EXPECT_EQ(utf8(page->file_list->GetString(1)), "json_b.json");
    EXPECT_EQ(utf8(page->folder_label->GetLabel()), "Verzeichnis: " + dir.string());
    EXPECT_TRUE(page->folder_label->IsShown());
    EXPECT_TRUE(page->check_files->IsEnabled());
    EXPECT_FALSE(page->save_broken->IsEnabled());
    // Until a check has run, the next page is locked and there is no list of broken files to save.
    // The same two controls are looked at again after every check.
    EXPECT_FALSE(w.next_enabled());

    // An entry unticked before the check is neither checked nor counted.
    page->file_list->Check(3, false);
    // Check() changes the tick without sending an event, unlike a click by a user. The page has to
    // be told by hand, and the same event object is sent again after each later change of the
    // ticks.
    wxCommandEvent tick(wxEVT_CHECKLISTBOX, page->file_list->GetId());
    page->file_list->GetEventHandler()->ProcessEvent(tick);
    pump();

    // The pumping has to happen inside wxTEST_DIALOG as well, not just the click: the error box
    // can come up while the event loop runs, and the expectation answers dialogs only for the
    // length of that macro.
    Shown_Box box;
    wxTEST_DIALOG(
        {
            click(page->check_files);
            EXPECT_TRUE(pump_until([&] { return page->selected_checked; }));
        },
        Expect_Error_Box(&box));
    EXPECT_EQ(box.count, 1);
    EXPECT_EQ(box.title, "Datei-Lesefehler!");
    // One file, not two: the skipped entry has the same hopeless content as json_c.json, but it
    // was unticked before the check and so does not count here, nor in the "1 von 3" of the status
    // text.
    EXPECT_EQ(box.message, "\n1 Datei(en) können nicht gelesen werden.\n"
                           "Die defekten JSON-Dateien wurden deaktiviert.\n"
                           "Wenn Dateien markiert blieben, kann mit diesen fortgefahren werden.\n"
                           "Fortfahren ohne alle Dateien führt zu unvollständigen Daten!\n"
                           "Die Liste der defekten JSON-Dateien sollte für den Support gespeichert werden.");
    EXPECT_TRUE(box.style & wxICON_ERROR);
    pump();

    EXPECT_TRUE(page->file_list->IsChecked(0));
    EXPECT_TRUE(page->file_list->IsChecked(1));
    EXPECT_FALSE(page->file_list->IsChecked(2));
    EXPECT_FALSE(page->file_list->IsChecked(3));
    EXPECT_EQ(w.data.json_todo, (std::vector<fs::path>{valid, repairable}));
    EXPECT_EQ(w.data.json_broken, std::vector<fs::path>{hopeless});
    // The broken file in red, the repaired one apart in the warning colour.
    EXPECT_EQ(utf8(page->status->raw_Text()),
              "Es sind 1 von 3 Dateien defekt! Diese wurden deaktiviert!\n"
              "json_c.json: ungültiges JSON, das nicht repariert werden kann");
    EXPECT_EQ(page->status->GetForegroundColour(), colours.error);
    EXPECT_EQ(utf8(page->repaired_status->raw_Text()),
              "1 von 3 Dateien wurden repariert.\n"
              "json_b.json: repariert, Original gesichert als json_b.json.broken");
    EXPECT_EQ(page->repaired_status->GetForegroundColour(), colours.warn);
    EXPECT_EQ(status_bar(), "");
    EXPECT_TRUE(w.next_enabled());
    EXPECT_FALSE(page->check_files->IsEnabled());
    EXPECT_TRUE(page->save_broken->IsEnabled());
    // The repair took out exactly the inserted comma and left the rest of the text alone. The
    // damaged text lives on in the .broken copy, while a file that cannot be repaired keeps its
    // content.
    EXPECT_EQ(read_file(repairable), REPAIRED);
    EXPECT_EQ(read_file(repairable.string() + ".broken"), REPAIRABLE);
    EXPECT_EQ(read_file(hopeless), HOPELESS);
    EXPECT_FALSE(fs::exists(skipped.string() + ".broken"));
    offer_screenshot("20_files_checked");

    // The list goes where the user says, replacing an older one.
    const fs::path list = tmp / "Liste der defekten JSON Dateien.txt";
    // Three old lines are put in place first. The exact comparison after saving would fail if the
    // new list were appended to them or if any of them were left over.
    write_file(list, "alt\nalt\nalt\n");
    // The answer has to be set before the click, because the button asks for the file name while
    // its handler runs.
    answers.file_answer = wxString::FromUTF8(list.string());
    click(page->save_broken);
    // Guards the access to the first request below. The request also shows what the page proposes:
    // the CSV output folder as the start, a fixed file name, and a prompt before an existing file
    // is replaced.
    ASSERT_EQ(answers.file_requests.size(), 1U);
    const File_Chooser_Request& r = answers.file_requests[0];
    EXPECT_EQ(utf8(r.message), "Datei für die Liste der defekten JSON-Dateien wählen.");
    EXPECT_EQ(utf8(r.start_dir), tmp.path().string());
    EXPECT_EQ(utf8(r.start_file), "Liste der defekten JSON Dateien.txt");
    EXPECT_EQ(utf8(r.wildcard), "Textdatei (*.txt)|*.txt|Alle Dateien (*)|*");
    EXPECT_EQ(r.style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(read_file(list), hopeless.string() + "\n");

    // Ticking the broken file again asks for a new check; the repaired file
    // passes untouched this time.
    page->file_list->Check(2, true);
    page->file_list->GetEventHandler()->ProcessEvent(tick);
    pump();
    EXPECT_FALSE(w.next_enabled());
    EXPECT_TRUE(page->check_files->IsEnabled());
    wxTEST_DIALOG(
        {
            click(page->check_files);
            EXPECT_TRUE(pump_until([&] { return page->selected_checked; }));
        },
        Expect_Error_Box(&box));
    // The box was filled once before, so the count goes from 1 to 2.
    EXPECT_EQ(box.count, 2);
    // The backup must still hold the damaged text. Had the second check saved the file again, the
    // copy would now contain the repaired text and the original would be lost.
    EXPECT_EQ(read_file(repairable.string() + ".broken"), REPAIRABLE);
    EXPECT_EQ(w.data.json_todo, (std::vector<fs::path>{valid, repairable}));

    // Only good files: a green all-clear and no error box.
    page->file_list->Check(2, false);
    page->file_list->GetEventHandler()->ProcessEvent(tick);
    // No wxTEST_DIALOG surrounds this click, as no box is expected. json_b.json was repaired by
    // the first check, so the repair text is empty this time and the list of broken files is
    // cleared.
    click(page->check_files);
    EXPECT_TRUE(pump_until([&] { return page->selected_checked; }));
    EXPECT_EQ(utf8(page->status->raw_Text()), "Alle Dateien sind in Ordnung!");
    EXPECT_EQ(page->status->GetForegroundColour(), colours.success);
    EXPECT_EQ(utf8(page->repaired_status->raw_Text()), "");
    EXPECT_FALSE(page->save_broken->IsEnabled());
    EXPECT_TRUE(w.data.json_broken.empty());

    // Shown again, the page lists every source file ticked and wants a check.
    show<SimpleBook_Page10>(P::files);
    for (unsigned i = 0; i < 4; ++i) EXPECT_TRUE(page->file_list->IsChecked(i)) << i;
    EXPECT_FALSE(w.next_enabled());
    EXPECT_EQ(utf8(page->status->raw_Text()), "");
}

// The view's text split after each line end, with the colour of each line.
std::vector<std::pair<std::string, wxColour>> report_lines(wxRichTextCtrl* view) {
    std::vector<std::pair<std::string, wxColour>> lines;
    const wxString text = view->GetValue();
    long start = 0;
    for (long i = 0; i < static_cast<long>(text.length()); ++i) {
        if (text[static_cast<std::size_t>(i)] != '\n') continue;
        wxRichTextAttr attr;
        view->GetStyle(start, attr);
        lines.emplace_back(utf8(text.Mid(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start))),
                           attr.GetTextColour());
        start = i + 1;
    }
    return lines;
}

// Starts a run by the button and then reads the finished report from both ends: a fixed head, the
// filter block found by its first line, and a fixed tail counted back from the last line. The
// number of warnings in between may vary, and so they are checked by colour alone.
TEST_F(Last_Pages, ConversionWithZNumberFilterReportsInOrderAndWritesBothSets) {
    const fs::path out = tmp / "Ausgabe Ü;1";
    const fs::path filtered = tmp / "Gefiltert";
    fs::create_directories(out);
    fs::create_directories(filtered);
    for (const char* name : {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json", "json_Z0043_2024-03-13.json"})
        w.data.json_todo.push_back(kfk::test::source_dir() / "examples" / name);
    // This file is never written to disk. The page is expected to name it at the end of its
    // report, which needs just the path.
    w.data.json_broken = {tmp / "kaputt.json"};
    w.data.selected_action = convert_many_filter;
    w.data.selected_filter = filter_zno;
    // The input holds closings 41 to 43 and the filter takes 42 to 43, so the filtered set is
    // smaller than the full one and its folder is named after the range.
    w.data.filter_zno_start = "42";
    w.data.filter_zno_end = "43";
    w.data.csv_outdir = out.string();
    w.data.csv_filterdir = filtered.string();
    auto* page = show<SimpleBook_Page11>(P::convert);
    EXPECT_EQ(utf8(page->convert_button->GetLabelText()), "Konvertieren und Filtern");
    EXPECT_FALSE(page->open_folder_button->IsEnabled());
    EXPECT_FALSE(page->open_log_button->IsEnabled());
    EXPECT_EQ(utf8(page->view->GetValue()), "Hier wird der Status der Konvertierung und Filterung angezeigt ...\n");
    EXPECT_FALSE(w.next_enabled());
    EXPECT_EQ(utf8(page->tse_checkbox->GetLabelText()), "TSE-Signaturen prüfen");
    page->tse_checkbox->SetValue(true);
    // SetValue() does not send an event either. The handler learns the new state from the event,
    // where the 1 stands for ticked.
    wxCommandEvent tick(wxEVT_CHECKBOX, page->tse_checkbox->GetId());
    tick.SetInt(1);
    page->tse_checkbox->GetEventHandler()->ProcessEvent(tick);
    EXPECT_TRUE(w.data.verify_tse);

    // Switched off before the worker starts and on again after it has ended, so that the setting
    // does not change in the middle of a run.
    set_console_lines_enabled(false);
    // The handler alone, without pumping: the run may be over within one pump.
    wxCommandEvent press(wxEVT_BUTTON, page->convert_button->GetId());
    page->convert_button->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(page->thread_running);
    EXPECT_TRUE(page->progress->IsShown());
    EXPECT_TRUE(page->progress->running());
    EXPECT_EQ(utf8(page->progress->message->GetLabel()), "Datei 1 von 3: json_Z0041_2024-03-11.json");
    EXPECT_EQ(page->progress->gauge->GetRange(), 3);
    EXPECT_FALSE(page->convert_button->IsEnabled());
    // The second condition keeps a fast run from failing here: if the run is over before the
    // status text is seen, the wait ends all the same.
    EXPECT_TRUE(pump_until([&] { return status_bar() == "Bearbeitung wurde gestartet...\n" || !page->thread_running; },
                           std::chrono::seconds(20)));
    // The broken files are the last lines.
    const std::string last = (tmp / "kaputt.json").string() + "\n";
    // Both conditions are needed. The report is read from its end further down, so the thread
    // being done is not enough; the last line must have reached the view too.
    EXPECT_TRUE(pump_until([&] { return !page->thread_running && utf8(page->view->GetValue()).ends_with(last); },
                           std::chrono::seconds(60)));
    set_console_lines_enabled(true);
    pump();
    EXPECT_FALSE(page->progress->IsShown());
    EXPECT_FALSE(page->progress->running());
    EXPECT_EQ(status_bar(), "");
    EXPECT_TRUE(w.back_enabled());
    EXPECT_TRUE(page->convert_button->IsEnabled());
    offer_screenshot("22_convert_done");

    const auto lines = report_lines(page->view);
    const std::vector<std::pair<std::string, wxColour>> head = {
        {"Bearbeitung wurde gestartet...", colours.info},
        {"Konvertieren wurde gestartet...", colours.info},
        {"Konvertierung erfolgreich abgeschlossen!", colours.success},
        {"Alle Dateien erstellt unter: " + (out / "CSVs").string(), colours.success},
        {"Prüfe erstellte CSV-Dateien...", colours.info}};
    // Makes the indexing in the loop valid and ensures that the later start at head.size() does
    // not lie beyond the end.
    ASSERT_GE(lines.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(lines[i].first, head[i].first) << i;
        EXPECT_EQ(lines[i].second, head[i].second) << i;
    }
    const std::vector<std::pair<std::string, wxColour>> tail = {
        {"Filterung wurde gestartet, Filter von Z-Nr. 42 bis Z-Nr. 43 ...", colours.info},
        {"Filterung erfolgreich abgeschlossen!", colours.success},
        {"Alle gefilterten CSV-Dateien wurden erstellt in: " + (filtered / "CSVs_Z42-Z43").string(), colours.success},
        {"Prüfe gefilterte CSV-Dateien ...", colours.info}};
    const auto filter_at = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == tail[0].first; });
    ASSERT_NE(filter_at, lines.end());
    // Before the filter: the signature check; the example closings' TSE log
    // their times in a form that cannot be checked.
    const auto tse_at = filter_at - 2;
    EXPECT_EQ(tse_at[0].first, "TSE-Signaturen werden geprüft ...");
    EXPECT_TRUE(tse_at[1].first.starts_with("TSE-Prüfung: 0 Signatur(en) gültig, 0 ungültig, "))
        << tse_at[1].first;
    // With no valid and no invalid signature there is nothing to praise and nothing to condemn, so
    // the result is shown as a warning.
    EXPECT_EQ(tse_at[1].second, colours.warn);
    EXPECT_TRUE(fs::exists(out / "_TSE-Pruefung.log"));
    // Between the two: the completeness verdict on the full set, in warn.
    for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(head.size()); it != tse_at; ++it)
        EXPECT_EQ(it->second, colours.warn) << it->first;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(filter_at[static_cast<std::ptrdiff_t>(i)].first, tail[i].first) << i;
        EXPECT_EQ(filter_at[static_cast<std::ptrdiff_t>(i)].second, tail[i].second) << i;
    }
    // The last lines: validation, the report's verdict with its reasons and
    // figures (those of Bericht.json), the end, the broken files. The run
    // time is the clock's.
    const std::string facts = read_file(out / "Bericht.json");
    for (const char* reason : {"19 TSE-Signaturen waren nicht prüfbar.",
                               "8 gemeldete Summen wurden durch nachgerechnete ersetzt.",
                               "1 Abschluss weicht im Barabgleich ab."})
        EXPECT_NE(facts.find(std::string("    \"") + reason + "\""), std::string::npos) << reason;
    EXPECT_NE(facts.find("\"verdict\": \"yellow\""), std::string::npos);
    // Ends where the measured time begins. The loop below recognises this entry and compares it by
    // its start, while the other lines must match in full.
    const std::string run_time_line = "Konvertiert: 3 Abschlüsse (Z 41 bis Z 43, 11.03.2024 bis 13.03.2024), "
                                      "19 Belege. Laufzeit: ";
    const std::vector<std::pair<std::string, wxColour>> end = {
        {"Bericht: Gelb: bitte die Hinweise prüfen", colours.warn},
        {"  – 19 TSE-Signaturen waren nicht prüfbar.", colours.warn},
        {"  – 8 gemeldete Summen wurden durch nachgerechnete ersetzt.", colours.warn},
        {"  – 1 Abschluss weicht im Barabgleich ab.", colours.warn},
        {run_time_line, colours.info},
        {"Ersetzte Summen: 8, Warnungen: 0, Fehler: 0.", colours.warn},
        {"Bearbeitung ist beendet!", colours.info},
        {"Die folgenden Datei(en) sind beschädigt und nicht lesbar!", colours.error},
        {"Die defekten Datei(en) wurden nicht konvertiert, wenden Sie sich an den Support!", colours.error},
        {"Die konvertierten CSV-Dateien sind unvollständig, da der Inhalt der defekten JSON-Dateien fehlt!",
         colours.error},
        {(tmp / "kaputt.json").string(), colours.error}};
    // The indexes below are differences of unsigned numbers, so a report that is too short has to
    // stop the test here. The tail has 11 entries with two validation lines before it: in a report
    // of 30 lines the full set's validation is at 17, the filtered set's at 18, and the tail runs
    // from 19 to 29.
    ASSERT_GE(lines.size(), end.size() + 2);
    const auto& validation_line = lines[lines.size() - 2 - end.size()];
    EXPECT_TRUE(validation_line.first.starts_with("Export entspricht index.xml (")) << validation_line.first;
    EXPECT_EQ(validation_line.second, colours.success);
    // The filtered set is validated like the full one.
    const auto& filtered_line = lines[lines.size() - 1 - end.size()];
    EXPECT_TRUE(filtered_line.first.starts_with("Gefilterter Satz: Export entspricht index.xml (")) << filtered_line.first;
    EXPECT_EQ(filtered_line.second, colours.success);
    EXPECT_TRUE(fs::exists(filtered / "_Validierung_CSVs_Z42-Z43.log"));
    for (std::size_t i = 0; i < end.size(); ++i) {
        const std::string& shown = lines[lines.size() - end.size() + i].first;
        if (end[i].first == run_time_line) EXPECT_TRUE(shown.starts_with(run_time_line)) << shown;
        else EXPECT_EQ(shown, end[i].first) << i;
        EXPECT_EQ(lines[lines.size() - end.size() + i].second, end[i].second) << i;
    }

    // The buttons open the new set and its log.
    EXPECT_TRUE(page->open_folder_button->IsEnabled());
    EXPECT_TRUE(page->open_log_button->IsEnabled());
    click(page->open_folder_button);
    click(page->open_log_button);
    // Opening is recorded in answers, in the order of the clicks, so folder and log can be told
    // apart by their index.
    ASSERT_EQ(answers.opened.size(), 2U);
    EXPECT_EQ(utf8(answers.opened[0]), (out / "CSVs").string());
    EXPECT_EQ(utf8(answers.opened[1]), (out / "CSVs" / "_Parsing.log").string());
    EXPECT_TRUE(fs::exists(out / "CSVs" / "transactions.csv"));
    EXPECT_TRUE(fs::exists(out / "_Parsing.log") || fs::exists(out / "CSVs" / "_Parsing.log"));
    EXPECT_TRUE(fs::exists(filtered / "CSVs_Z42-Z43" / "transactions.csv"));

    // The report lies beside the set, never in it, and opens in the browser;
    // when no browser starts, the user is told where it lies.
    EXPECT_TRUE(page->open_report_button->IsEnabled());
    EXPECT_FALSE(fs::exists(out / "CSVs" / "Bericht.html"));
    click(page->open_report_button);
    ASSERT_EQ(answers.browsed.size(), 1U);
    EXPECT_EQ(utf8(answers.browsed[0]), (out / "Bericht.html").string());
    const std::string report = read_file(out / "Bericht.html");
    EXPECT_NE(report.find("data-verdict=\"yellow\""), std::string::npos);
    // The wizard always validates; the report shows its result.
    EXPECT_NE(report.find("Zeilen geprüft: 0 Fehler"), std::string::npos);
    // Replaces the launcher with one that reports failure by returning false. The click then has
    // to bring up an error box that ends with the path, and it therefore runs inside
    // wxTEST_DIALOG.
    wizard_dialogs().open_in_browser = [](const wxString&, const Launch_Failed&) { return false; };
    {
        Shown_Box box;
        wxTEST_DIALOG(click(page->open_report_button), Expect_Error_Box(&box));
        EXPECT_EQ(box.title, "Öffnen nicht möglich");
        EXPECT_TRUE(box.message.ends_with("Er liegt hier:\n" + (out / "Bericht.html").string())) << box.message;
    }

    // Shown again, the page starts over with its first line.
    show<SimpleBook_Page11>(P::convert);
    EXPECT_EQ(utf8(page->view->GetValue()), "Hier wird der Status der Konvertierung und Filterung angezeigt ...\n");
}

// Holds a run of the real engine after its k-th written file until the page
// asks it to stop (or a generous safety limit passes), so a test can act
// while the run stands at that closing boundary.
Convert_Engine holding_engine(std::size_t k) {
    Convert_Engine engine = real_convert_engine();
    engine.run_parser = [k](RunParserArgs args) {
        // Copied before the member is overwritten. Reading args.on_file_written inside the new
        // callback would make it call itself.
        const auto report = args.on_file_written;
        const std::atomic<bool>* cancel = args.cancel;
        args.on_file_written = [k, report, cancel](std::size_t index, const fs::path& file) {
            // Reported before the wait, so the page's gauge reaches k while the run stands still.
            // The tests wait for exactly that value to know that the run is being held.
            report(index, file);
            if (index + 1 != k) return;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The cancel flag is read through a pointer, which must be set and stay valid for the
            // whole run. The loop blocks the thread that runs the parser, not the event loop, so
            // the page can still take a click. After 30 seconds it gives up and the run goes on.
            while (!cancel->load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        return run_parser(args);
    };
    return engine;
}

// The Z numbers in a set's closing table, in row order.
std::vector<std::string> closing_numbers(const fs::path& set) {
    std::vector<std::string> numbers;
    const std::string table = read_file(set / "cashpointclosing.csv");
    for (std::size_t start = table.find("\r\n") + 2; start < table.size();) {
        const std::size_t end = table.find("\r\n", start);
        const std::string line = table.substr(start, end - start);
        const std::size_t second = line.find(';', line.find(';') + 1);
        numbers.push_back(line.substr(second + 1, line.find(';', second + 1) - second - 1));
        start = end + 2;
    }
    return numbers;
}

// Text and colour must match on the same line, and the text in full. It is given without a line
// end, as report_lines cuts that off.
bool has_line(const std::vector<std::pair<std::string, wxColour>>& lines, const std::string& text,
              const wxColour& colour) {
    return std::find(lines.begin(), lines.end(), std::make_pair(text, colour)) != lines.end();
}

// "Abbrechen" while the run stands after its second closing: the run stops
// there, the set in place stays as it was (its log and the report beside it
// included), the partial set is named in red and its log says why; no
// filtered set is made from it.
TEST_F(Last_Pages, CancelStopsAtAClosingBoundaryAndLeavesCSVsUnchanged) {
    const fs::path out = tmp / "Ausgabe";
    const fs::path filtered = tmp / "Gefiltert";
    fs::create_directories(filtered);
    set_console_lines_enabled(false);
    // A set from the third example is put in place first. The cancelled run gets as far as the
    // first two, so its tables differ from these and a replaced set would be noticed.
    ASSERT_TRUE(run_parser({.json_list = {kfk::test::example_paths()[2]}, .csv_dir = out}).status);
    const std::string previous = read_file(out / "CSVs" / "cashpointclosing.csv");
    const std::string previous_log = read_file(out / "CSVs" / "_Parsing.log");
    kfk::test::write_file(out / "Bericht.html", "der Bericht des vorigen Laufs");

    w.data.json_todo = kfk::test::example_paths();
    w.data.selected_action = convert_many_filter;
    w.data.selected_filter = filter_zno;
    w.data.filter_zno_start = "41";
    w.data.filter_zno_end = "43";
    w.data.csv_outdir = out.string();
    w.data.csv_filterdir = filtered.string();
    auto* page = show<SimpleBook_Page11>(P::convert);
    page->engine = holding_engine(2);
    wxCommandEvent press(wxEVT_BUTTON, page->convert_button->GetId());
    page->convert_button->GetEventHandler()->ProcessEvent(press);
    // A gauge value of 2 means that two files are written and the worker is being held. From here
    // until the click on cancel the state of the page cannot run away from the checks.
    ASSERT_TRUE(pump_until([&] { return page->progress->gauge->GetValue() == 2; }, std::chrono::seconds(30)));
    // Two files are done, and the message already names the third, the one that would come next.
    EXPECT_EQ(utf8(page->progress->message->GetLabel()), "Datei 3 von 3: json_Z0043_2024-03-13.json");
    // Nothing may change the job while it runs.
    EXPECT_FALSE(w.back_enabled());
    EXPECT_FALSE(w.next_enabled());
    EXPECT_FALSE(page->convert_button->IsEnabled());
    EXPECT_FALSE(page->tse_checkbox->IsEnabled());
    EXPECT_TRUE(utf8(page->progress->elapsed->GetLabel()).starts_with("Verstrichene Zeit: 0:0"));
    EXPECT_EQ(utf8(page->progress->cancel_button->GetLabelText()), "Abbrechen");
    offer_screenshot("21_convert_running");

    click(page->progress->cancel_button);
    // Checked right after the click, while the run may still be on its way to the end: the request
    // to stop cannot be given twice.
    EXPECT_FALSE(page->progress->cancel_button->IsEnabled());
    ASSERT_TRUE(pump_until([&] { return !page->thread_running; }, std::chrono::seconds(30)));
    pump();
    set_console_lines_enabled(true);

    const fs::path partial = kfk::test::unfinished_set(out);
    // The partial set ends at a whole closing: both finished ones are in it, and nothing of the
    // third.
    EXPECT_EQ(closing_numbers(partial), (std::vector<std::string>{"41", "42"}));
    EXPECT_EQ(read_file(out / "CSVs" / "cashpointclosing.csv"), previous);
    EXPECT_EQ(read_file(out / "CSVs" / "_Parsing.log"), previous_log);
    EXPECT_EQ(read_file(out / "Bericht.html"), "der Bericht des vorigen Laufs");
    EXPECT_FALSE(fs::exists(filtered / "CSVs_Z41-Z43"));
    const std::string reason = "Die Konvertierung wurde vom Benutzer abgebrochen: 2 von 3 Dateien sind konvertiert.";
    EXPECT_NE(read_file(partial / "_Parsing.log").find(" - ERROR: Export abgebrochen, der Satz in " + partial.string() +
                                                      " ist unvollständig und darf nicht weitergegeben werden. "
                                                      "Die Tabellen in " +
                                                      (out / "CSVs").string() +
                                                      " sind unverändert. Grund: " +
                                                      reason + "\n"),
              std::string::npos);

    const auto lines = report_lines(page->view);
    EXPECT_TRUE(has_line(lines, reason, colours.warn));
    EXPECT_TRUE(has_line(lines,
                         "Der Satz in " + partial.string() +
                             " ist unvollständig und darf nicht weitergegeben werden. Die Tabellen in " +
                             (out / "CSVs").string() + " sind unverändert.",
                         colours.error));
    EXPECT_TRUE(has_line(lines,
                         "Die Filterung wurde übersprungen: aus einem alten oder unvollständigen Satz wird kein "
                         "gefilterter Satz erstellt.",
                         colours.warn));
    // With no broken files in this job nothing follows the end message, unlike in the conversion
    // test above, where their list comes last.
    EXPECT_EQ(lines.back(), std::make_pair(std::string("Bearbeitung ist beendet!"), colours.info));
    offer_screenshot("23_convert_cancelled");

    click(page->open_folder_button);
    click(page->open_log_button);
    // A cancelled run writes no report: the previous one stands as it was.
    EXPECT_FALSE(page->open_report_button->IsEnabled());
    EXPECT_EQ(read_file(out / "Bericht.html"), "der Bericht des vorigen Laufs");
    // Both buttons lead to the partial set and its log, not to the older set in CSVs, which is
    // still there.
    ASSERT_EQ(answers.opened.size(), 2U);
    EXPECT_EQ(utf8(answers.opened[0]), partial.string());
    EXPECT_EQ(utf8(answers.opened[1]), (partial / "_Parsing.log").string());

    // When nothing opens, the user is told where the folder lies.
    wizard_dialogs().open_document = [](const wxString&, const Launch_Failed&) { return false; };
    Shown_Box box;
    wxTEST_DIALOG(click(page->open_folder_button), Expect_Error_Box(&box));
    EXPECT_EQ(box.title, "Öffnen nicht möglich");
    EXPECT_TRUE(box.message.ends_with("Es liegt hier:\n" + partial.string())) << box.message;
}

// A button label without its mnemonic mark ("&" as given, "_" as GTK keeps it).
std::string label_text(const wxString& label) {
    std::string text = utf8(label);
    std::erase_if(text, [](char c) { return c == '&' || c == '_'; });
    return text;
}

// Answers a question and keeps its labels.
struct Asked {
    std::string message, yes, no;
    int count = 0;
};
// The answer is kept here as well as passed to the base class, because overriding OnInvoked means
// that this class has to return it. Asked is not owned, and its count goes on over several
// expectations as in Shown_Box.
class Answer_Question : public wxExpectModal<wxMessageDialog> {
public:
    Answer_Question(int answer, Asked* asked) : wxExpectModal<wxMessageDialog>(answer), answer_(answer), asked_(asked) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        asked_->message = utf8(dialog->GetMessage());
        asked_->yes = label_text(dialog->GetYesLabel());
        asked_->no = label_text(dialog->GetNoLabel());
        ++asked_->count;
        return answer_;
    }

private:
    int answer_;
    Asked* asked_;
};

// Escape and closing the window during a run ask first. "Weiterlaufen
// lassen" changes nothing; "Abbrechen und beenden" stops the run at its
// closing boundary and closes the window once it has ended.
TEST_F(Last_Pages, EscapeAndClosingDuringARunAskWhetherToCancel) {
    const fs::path out = tmp / "aus";
    w.data.json_todo = kfk::test::example_paths();
    w.data.csv_outdir = out.string();
    auto* page = show<SimpleBook_Page11>(P::convert);
    // Held after the first file, so the run is certain to be still going while the three questions
    // are asked, provided they take less than the 30 seconds of the holding engine.
    page->engine = holding_engine(1);
    set_console_lines_enabled(false);
    wxCommandEvent press(wxEVT_BUTTON, page->convert_button->GetId());
    page->convert_button->GetEventHandler()->ProcessEvent(press);
    ASSERT_TRUE(pump_until([&] { return page->progress->gauge->GetValue() == 1; }, std::chrono::seconds(30)));

    Asked asked;
    // The key event is built by hand and given to the frame, where the window catches Escape
    // before any control sees it.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    wxTEST_DIALOG(w.frame->GetEventHandler()->ProcessEvent(escape), Answer_Question(wxID_NO, &asked));
    EXPECT_EQ(asked.count, 1);
    EXPECT_TRUE(asked.message.starts_with("Soll die Konvertierung nach der aktuellen Datei abgebrochen werden?"));
    EXPECT_EQ(asked.yes, "Abbrechen");
    EXPECT_EQ(asked.no, "Weiterlaufen lassen");
    pump();
    EXPECT_TRUE(page->thread_running);
    EXPECT_TRUE(page->progress->cancel_button->IsEnabled());

    // Close() returns false when the close is refused, which is how the answer "no" shows itself
    // here. The window and the run must both still be there afterwards.
    wxTEST_DIALOG(EXPECT_FALSE(w.frame->Close()), Answer_Question(wxID_NO, &asked));
    EXPECT_EQ(asked.count, 2);
    EXPECT_TRUE(asked.message.starts_with("Die Konvertierung läuft noch.")) << asked.message;
    pump();
    ASSERT_TRUE(w.frame);
    EXPECT_TRUE(page->thread_running);

    wxTEST_DIALOG(w.frame->Close(), Answer_Question(wxID_YES, &asked));
    EXPECT_EQ(asked.yes, "Abbrechen und beenden");
    // The window does not have to be gone when Close() returns, since the run has to end first.
    // w.frame turns null once it is destroyed, and the checks after that look at files alone.
    EXPECT_TRUE(pump_until([&] { return !w.frame; }, std::chrono::seconds(30)));
    pump(std::chrono::milliseconds(100));
    set_console_lines_enabled(true);
    EXPECT_EQ(closing_numbers(kfk::test::unfinished_set(out)), std::vector<std::string>{"41"});
    // No set existed in this folder before, and a cancelled run does not put its partial set in
    // that place.
    EXPECT_FALSE(fs::exists(out / "CSVs"));
}

TEST_F(Last_Pages, UnknownModeIsInfoAndClosingDuringARunLosesNothing) {
    auto* page = show<SimpleBook_Page11>(P::convert);
    // The line end belongs to the text: without it report_lines would not return this line, and
    // back() would give the one before.
    page->do_Update_Processing("Zeile\n", "anders");
    EXPECT_EQ(report_lines(page->view).back(), std::make_pair(std::string("Zeile"), colours.info));

    const fs::path out = tmp / "aus";
    fs::create_directories(out);
    w.data.json_todo = {kfk::test::source_dir() / "examples" / "json_Z0041_2024-03-11.json"};
    w.data.csv_outdir = out.string();
    set_console_lines_enabled(false);
    click(page->convert_button);
    // Closing the window waits for the worker; its late messages are dropped.
    w.frame->Destroy();
    EXPECT_TRUE(pump_until([&] { return !w.frame; }, std::chrono::seconds(60)));
    pump(std::chrono::milliseconds(100));
    set_console_lines_enabled(true);
    // The full set is in place, so the worker was allowed to finish its job although the window
    // was already closing.
    EXPECT_TRUE(fs::exists(out / "CSVs" / "transactions.csv"));
}

}  // namespace
}  // namespace kfk::wizard::test
