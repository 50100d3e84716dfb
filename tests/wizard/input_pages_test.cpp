/*
 * Each test types into the fields of one or more wizard pages, clicks their buttons or picks
 * calendar dates, then compares the page's status text and colour, the state of the Next button
 * and the values stored in w.data. File and folder choosers take their reply from answers, which
 * also records each request so that its start folder, message and style can be checked. The pages
 * of one test share w.data, so the order in which they are shown matters: a source page supplies
 * what an output page presets.
 */
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "gui_support.hpp"
#include "support/test_support.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard::test {
namespace {

namespace fs = std::filesystem;
using P = JP_Action_Name;
using kfk::test::write_file;

const JP_Color_Name colours;

// GoogleTest builds a new fixture for each test, so no page state carries over. Members are
// initialised in the order they are declared: tmp has to come before dir, and dir before file.
struct Pages : ::testing::Test {
    kfk::test::TempDir tmp;
    // The umlaut, the spaces and the semicolon are deliberate test data. A page that split the
    // field at ";" or lost the UTF-8 encoding would fail the comparisons with json_inlist further
    // down.
    fs::path dir = tmp / "Eingang Ü;1";
    fs::path file = dir / "json_1.json";
    Dialog_Answers answers;
    Wizard_Window w;
    // Nothing else creates dir, so this write also has to make the folder. Tests that type dir as
    // an existing directory depend on it.
    void SetUp() override { write_file(file, "{}"); }

    // The caller has to name the page class that belongs to the index; the pairing is written out
    // at each call.
    template <typename Page>
    Page* show(int index) { return w.show<Page>(index); }
};

TEST_F(Pages, JsonfileMessagesColoursAndNext) {
    auto* page = show<SimpleBook_Page2>(P::jsonfile);
    EXPECT_EQ(utf8(page->status->raw_Text()), "");
    EXPECT_FALSE(w.next_enabled());

    // A path that does not exist and a path of the wrong kind get different messages, and both
    // keep the Next button closed.
    type(page->field, (dir / "fehlt.json").string());
    EXPECT_EQ(utf8(page->status->raw_Text()), "Fehler, die Datei existiert nicht oder kann nicht gelesen werden.\n");
    EXPECT_EQ(page->status->GetForegroundColour(), colours.error);
    EXPECT_FALSE(w.next_enabled());

    type(page->field, dir.string());
    EXPECT_EQ(utf8(page->status->raw_Text()), "Fehler, es wurde ein Verzeichnis ausgewählt und keine Datei.\n");
    EXPECT_FALSE(w.next_enabled());

    // The next file dialog starts in that folder; its answer fills the field.
    answers.file_answer = wxString::FromUTF8(file.string());
    click(page->button);
    // ASSERT rather than EXPECT, because the next line takes element 0 and must not run on an
    // empty list.
    ASSERT_EQ(answers.file_requests.size(), 1U);
    const File_Chooser_Request& r = answers.file_requests[0];
    EXPECT_EQ(utf8(r.start_dir), dir.string());
    // The field held only a folder when the button was clicked, so there is no file name to
    // propose yet.
    EXPECT_EQ(utf8(r.start_file), "");
    EXPECT_EQ(utf8(r.message), "JSON-Datei auswählen");
    EXPECT_EQ(utf8(r.wildcard), "JSON-Datei (*.json)|*.json|Alle Dateien (*)|*");
    EXPECT_EQ(r.style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    EXPECT_EQ(utf8(page->field->GetValue()), file.string());
    EXPECT_EQ(utf8(page->status->raw_Text()), "");
    EXPECT_TRUE(w.next_enabled());
    EXPECT_EQ(w.data.json_inlist, std::vector<fs::path>{file});

    // Cancelling changes nothing; the dialog now proposes the chosen file.
    answers.file_answer.reset();
    click(page->button);
    EXPECT_EQ(utf8(answers.file_requests[1].start_file), "json_1.json");
    EXPECT_EQ(utf8(page->field->GetValue()), file.string());

    // Emptying a field that was valid closes the Next button again; the earlier valid choice does
    // not keep it open.
    type(page->field, "");
    EXPECT_FALSE(w.next_enabled());
}

TEST_F(Pages, JsondirMessagesAndChooser) {
    auto* page = show<SimpleBook_Page3>(P::jsondir);
    // The only JSON file lies one level down, in leer/sub, and the page still reports that the
    // folder holds none: subfolders are not searched.
    fs::create_directories(tmp / "leer" / "sub");
    write_file(tmp / "leer" / "sub" / "c.json", "{}");
    type(page->field, (tmp / "leer").string());
    EXPECT_EQ(utf8(page->status->raw_Text()), "Fehler, das Verzeichnis enthält keine JSON-Dateien.");
    EXPECT_EQ(page->status->GetForegroundColour(), colours.error);
    EXPECT_FALSE(w.next_enabled());
    type(page->field, file.string());
    EXPECT_EQ(utf8(page->status->raw_Text()), "Fehler, es wurde eine Datei gewählt und kein Verzeichnis.");

    answers.dir_answer = wxString::FromUTF8(dir.string());
    click(page->button);
    ASSERT_EQ(answers.dir_requests.size(), 1U);
    EXPECT_EQ(utf8(answers.dir_requests[0].message), "Verzeichnis mit JSON-Datei(en) auswählen");
    // The field holds a file's path at this moment, and the request is expected to carry no start
    // folder.
    EXPECT_EQ(utf8(answers.dir_requests[0].start_dir), "");
    EXPECT_TRUE(answers.dir_requests[0].style & wxDD_DIR_MUST_EXIST);
    EXPECT_EQ(utf8(page->field->GetValue()), dir.string());
    EXPECT_TRUE(w.next_enabled());
    EXPECT_EQ(w.data.json_inlist, std::vector<fs::path>{file});
    // Choosing the input folder also sets the output folder to the same place.
    EXPECT_EQ(w.data.csv_outdir, dir.string());
}

// Nothing typed yet, nothing to complain about; a field emptied again is.
TEST_F(Pages, FilterznoComplainsOnlyAfterInput) {
    auto* page = show<SimpleBook_Page6>(P::filterzno);
    EXPECT_EQ(utf8(page->message->raw_Text()), "");
    EXPECT_FALSE(w.next_enabled());
    // One bound alone is not an error, yet the Next button needs both.
    type(page->from_field, "5");
    EXPECT_EQ(utf8(page->message->raw_Text()), "");
    EXPECT_FALSE(w.next_enabled());
    type(page->from_field, "");
    EXPECT_EQ(utf8(page->message->raw_Text()), "Die Z-Nr. von ist ungültig!\n");
    EXPECT_EQ(page->message->GetForegroundColour(), colours.error);
    type(page->from_field, "5");
    type(page->to_field, "3");
    EXPECT_EQ(utf8(page->message->raw_Text()), "Die Z-Nr. bis muss größer als die Z-Nr. von sein!\n");
    EXPECT_FALSE(w.next_enabled());
    // Leading zeros are accepted and stored as typed: w.data keeps "007", not "7". Only the state
    // after both fields are filled is checked, since "007" is compared with the old "3" in
    // between.
    type(page->from_field, "007");
    type(page->to_field, "9");
    EXPECT_EQ(utf8(page->message->raw_Text()), "");
    EXPECT_TRUE(w.next_enabled());
    EXPECT_EQ(w.data.filter_zno_start, "007");
    EXPECT_EQ(w.data.filter_zno_end, "9");
}

std::string label_date(const wxDateTime& d) { return utf8(d.Format("%d.%m.%Y")); }

// Sets the date and then hands the page the selection event itself, so that its handler runs as it
// would after a user's pick. The pump() call comes before the caller reads any label.
void select_date(wxCalendarCtrl* calendar, const wxDateTime& date) {
    calendar->SetDate(date);
    wxCalendarEvent event(calendar, date, wxEVT_CALENDAR_SEL_CHANGED);
    calendar->GetEventHandler()->ProcessEvent(event);
    pump();
}

TEST_F(Pages, FilterdateLabelsYearButtonsAndReversedRange) {
    auto* page = show<SimpleBook_Page7>(P::filterdate);
    const wxDateTime today = wxDateTime::Today();
    // Both ends start on the current day, from its first second to its last, which is a valid
    // range without any input.
    EXPECT_EQ(utf8(page->from_label->GetLabel()), "Datum von: " + label_date(today) + " (00:00:00)");
    EXPECT_EQ(utf8(page->to_label->GetLabel()), "Datum bis: " + label_date(today) + " (23:59:59)");
    EXPECT_TRUE(w.next_enabled());

    // The expected years come from the page's own creation_year. Button i shows creation_year - i,
    // so with 2025 button 0 reads 2025 and button 5 reads 2020.
    const int last_year = page->creation_year - 1;
    EXPECT_EQ(utf8(page->year_buttons[0]->GetLabel()), std::to_string(page->creation_year));
    EXPECT_EQ(utf8(page->year_buttons[5]->GetLabel()), std::to_string(page->creation_year - 5));
    click(page->year_buttons[1]);
    EXPECT_EQ(utf8(page->from_label->GetLabel()), "Datum von: 01.01." + std::to_string(last_year) + " (00:00:00)");
    EXPECT_EQ(utf8(page->to_label->GetLabel()), "Datum bis: 31.12." + std::to_string(last_year) + " (23:59:59)");
    EXPECT_EQ(format_label_date(*w.data.filter_date_start), "01.01." + std::to_string(last_year) + " (00:00:00)");

    // The end is still 31.12. of last_year, so this start lies just one day after it, the smallest
    // step that reverses the range.
    select_date(page->from_calendar, wxDateTime(1, wxDateTime::Jan, page->creation_year));
    EXPECT_EQ(utf8(page->error_text->raw_Text()),
              "Das von/Start Datum muss vor dem bis/End Datum liegen oder gleich sein!");
    EXPECT_FALSE(w.next_enabled());
    // The end takes the start's date. A single day is a valid range because it runs from 00:00:00
    // to 23:59:59.
    click(page->copy_to);
    EXPECT_EQ(utf8(page->error_text->raw_Text()), "");
    EXPECT_TRUE(w.next_enabled());
    EXPECT_EQ(label_date(page->to_calendar->GetDate()), "01.01." + std::to_string(page->creation_year));

    click(page->to_today);
    EXPECT_EQ(utf8(page->to_label->GetLabel()), "Datum bis: " + label_date(today) + " (23:59:59)");
    select_date(page->to_calendar, wxDateTime(2, wxDateTime::Jan, last_year));
    click(page->copy_from);
    EXPECT_EQ(utf8(page->from_label->GetLabel()), "Datum von: 02.01." + std::to_string(last_year) + " (00:00:00)");
    // The end is still 02.01. of last_year, so the range is reversed again here; only the label is
    // of interest.
    click(page->from_today);
    EXPECT_EQ(utf8(page->from_label->GetLabel()), "Datum von: " + label_date(today) + " (00:00:00)");
}

TEST_F(Pages, CsvoutdirFollowsTheSourcePageAndWarns) {
    auto* source = show<SimpleBook_Page2>(P::jsonfile);
    type(source->field, file.string());
    auto* page = show<SimpleBook_Page9>(P::csvoutdir);
    // Nothing was typed on this page: the preset is the folder that contains the chosen input
    // file.
    EXPECT_EQ(utf8(page->field->GetValue()), dir.string());
    EXPECT_TRUE(w.next_enabled());

    write_file(dir / "CSVs" / "a.csv", "");
    // The text is the same as before. Typing it again makes the page look at the folder once more
    // and find the CSV file written meanwhile. That is a warning only, so the Next button stays
    // open.
    type(page->field, dir.string());
    EXPECT_EQ(utf8(page->status->raw_Text()), texts::outdir::csv_warning);
    EXPECT_EQ(page->status->GetForegroundColour(), colours.warn);
    EXPECT_TRUE(w.next_enabled());

    type(page->field, file.string());
    EXPECT_EQ(utf8(page->status->raw_Text()), "Fehler, es wurde eine Datei ausgewählt und kein Verzeichnis.\n");
    EXPECT_FALSE(w.next_enabled());

    fs::create_directories(tmp / "Ausgabe");
    answers.dir_answer = wxString::FromUTF8((tmp / "Ausgabe").string());
    click(page->button);
    EXPECT_EQ(w.data.csv_outdir, (tmp / "Ausgabe").string());
    EXPECT_EQ(utf8(page->field->GetValue()), (tmp / "Ausgabe").string());
    EXPECT_FALSE(answers.dir_requests[0].style & wxDD_DIR_MUST_EXIST);  // a new folder may be made
    EXPECT_EQ(utf8(answers.dir_requests[0].message), "Verzeichnis zum Speichern der CSVs auswählen");

    // Back on the source page and forward again: the chosen folder stays;
    // another input file presets the input's folder again.
    show<SimpleBook_Page2>(P::jsonfile);
    show<SimpleBook_Page9>(P::csvoutdir);
    EXPECT_EQ(utf8(page->field->GetValue()), (tmp / "Ausgabe").string());
    EXPECT_TRUE(w.next_enabled());
    // The file has to exist before its path is typed, or the source page would reject it and have
    // no new input to preset from.
    write_file(dir / "json_2.json", "{}");
    type(show<SimpleBook_Page2>(P::jsonfile)->field, (dir / "json_2.json").string());
    show<SimpleBook_Page9>(P::csvoutdir);
    EXPECT_EQ(utf8(page->field->GetValue()), dir.string());

    // A dialog opened while no output folder is set starts in the input folder.
    w.data.csv_outdir.clear();
    answers.dir_answer.reset();
    click(page->button);
    EXPECT_EQ(utf8(answers.dir_requests.back().start_dir), dir.string());
}

// A folder nobody may create folders in is an error of its page, with the
// folder and the system's reason; "Weiter" stays closed.
TEST_F(Pages, OutputPagesRefuseAFolderThatTakesNothing) {
    // On Linux a folder cannot be created in /proc even by root, so the result does not depend on
    // the account that runs the tests.
    const std::string refused = "Fehler, in das Verzeichnis \"/proc\" kann nicht geschrieben werden: nicht vorhanden.\n";
    // Set before the page is shown, so the check has to run on a preset value too, not only on
    // typed text.
    w.data.csv_outdir = "/proc";
    auto* out = show<SimpleBook_Page9>(P::csvoutdir);
    EXPECT_EQ(utf8(out->status->raw_Text()), refused);
    EXPECT_EQ(out->status->GetForegroundColour(), colours.error);
    EXPECT_FALSE(w.next_enabled());
    offer_screenshot("21_csvoutdir_not_writable");
    type(out->field, dir.string());
    EXPECT_EQ(utf8(out->status->raw_Text()), "");
    EXPECT_TRUE(w.next_enabled());

    auto* filter = show<SimpleBook_Page8>(P::filterdir);
    type(filter->field, "/proc");
    EXPECT_EQ(utf8(filter->status->raw_Text()), refused);
    EXPECT_FALSE(w.next_enabled());
}

TEST_F(Pages, FilterdirNoticeWarningAndEmptying) {
    w.data.csv_outdir = dir.string();
    w.data.csv_filterdir = dir.string();
    auto* page = show<SimpleBook_Page8>(P::filterdir);
    EXPECT_EQ(utf8(page->status->raw_Text()), texts::filterdir::same_as_csv);
    EXPECT_EQ(page->status->GetForegroundColour(), colours.info);
    EXPECT_TRUE(w.next_enabled());

    // The two folders are still the same, but the warning about existing CSV files now takes the
    // place of that notice. Here the file lies directly in the folder, not in a CSVs subfolder.
    write_file(dir / "a.csv", "");
    type(page->field, dir.string());
    EXPECT_EQ(utf8(page->status->raw_Text()), texts::outdir::csv_warning);
    EXPECT_EQ(page->status->GetForegroundColour(), colours.warn);

    // Emptying the field also clears the stored folder, so no old path is left behind in w.data.
    type(page->field, "");
    EXPECT_EQ(w.data.csv_filterdir, "");
    EXPECT_FALSE(w.next_enabled());

    answers.dir_answer = wxString::FromUTF8(tmp.path().string());
    click(page->button);
    EXPECT_EQ(utf8(answers.dir_requests[0].start_dir), "");
    EXPECT_EQ(utf8(answers.dir_requests[0].message), "Verzeichnis für die gefilterten CSV-Dateien wählen");
    EXPECT_EQ(w.data.csv_filterdir, tmp.path().string());
    EXPECT_TRUE(w.next_enabled());
}

}  // namespace
}  // namespace kfk::wizard::test
