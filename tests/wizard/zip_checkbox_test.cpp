// The conversion page's check box for the hand-over archive: off until the
// user ticks it, and then a real conversion writes the ZIP beside the set,
// names it in green and hands its digest to the report.
#include <wx/richtext/richtextctrl.h>

#include "conversion/run_parser.hpp"
#include "core/console.hpp"
#include "core/path_text.hpp"
#include "gui_support.hpp"
#include "support/test_support.hpp"

namespace kfk::wizard::test {
namespace {

namespace fs = std::filesystem;
using P = JP_Action_Name;

void tick(wxCheckBox* box, bool value) {
    box->SetValue(value);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetInt(value ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
}

std::vector<fs::path> archives_in(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".zip") found.push_back(entry.path());
    return found;
}

TEST(Zip_Checkbox, OffByDefaultAndTickedItWritesTheArchiveBesideTheSet) {
    kfk::test::TempDir tmp;
    Wizard_Window w;
    const fs::path out = tmp / "Ausgabe Ü;1";
    fs::create_directories(out);
    w.data.json_todo = {kfk::test::source_dir() / "examples" / "json_Z0041_2024-03-11.json"};
    w.data.selected_action = convert_one;
    w.data.csv_outdir = path_text(out);
    auto* page = w.show<SimpleBook_Page11>(P::convert);
    EXPECT_EQ(utf8(page->zip_checkbox->GetLabel()), "Übergabe-Archiv (Z&IP) schreiben");
    EXPECT_FALSE(page->zip_checkbox->GetValue());
    EXPECT_FALSE(w.data.write_zip);
    tick(page->zip_checkbox, true);
    EXPECT_TRUE(w.data.write_zip);
    offer_screenshot("23_convert_zip");

    set_console_lines_enabled(false);
    wxCommandEvent press(wxEVT_BUTTON, page->convert_button->GetId());
    page->convert_button->GetEventHandler()->ProcessEvent(press);
    EXPECT_FALSE(page->zip_checkbox->IsEnabled());
    EXPECT_TRUE(pump_until([&] { return !page->thread_running; }, std::chrono::seconds(60)));
    set_console_lines_enabled(true);
    pump();
    EXPECT_TRUE(page->zip_checkbox->IsEnabled());

    const std::vector<fs::path> archives = archives_in(out);
    ASSERT_EQ(archives.size(), 1u);
    const std::string line = "Übergabe-Archiv geschrieben: " + path_text(archives[0]);
    const std::string shown = utf8(page->view->GetValue());
    const std::size_t at = shown.find(line + "\n");
    ASSERT_NE(at, std::string::npos) << shown;
    wxRichTextAttr style;
    page->view->GetStyle(static_cast<long>(wxString::FromUTF8(shown.substr(0, at)).length()), style);
    EXPECT_EQ(style.GetTextColour(), JP_Color_Name().success);
    // The report beside the set carries the archive's digest.
    const std::string report = kfk::test::read_file(out / "Bericht.json");
    EXPECT_NE(report.find("\"name\": \"" + path_text(archives[0].filename()) + "\""), std::string::npos);

    // Unticked, the next run removes the old set's archive and writes none.
    tick(page->zip_checkbox, false);
    set_console_lines_enabled(false);
    page->convert_button->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(pump_until([&] { return !page->thread_running; }, std::chrono::seconds(60)));
    set_console_lines_enabled(true);
    pump();
    EXPECT_TRUE(archives_in(out).empty());
    EXPECT_EQ(utf8(page->view->GetValue()).find("Übergabe-Archiv"), std::string::npos);
}

}  // namespace
}  // namespace kfk::wizard::test
