// "Abbrechen" after the new set is committed: too late for the set, which the
// page says; the checks that describe it go on, the filtered export does not,
// and a second "Abbrechen" stops the checks, leaving no side file of another
// run beside the new set.
#include <atomic>
#include <chrono>
#include <thread>

#include "core/console.hpp"
#include "gui_support.hpp"
#include "support/test_support.hpp"

namespace kfk::wizard::test {
namespace {

namespace fs = std::filesystem;
using P = JP_Action_Name;

// The real engine, with its TSE check (1) and validation (2) each held at
// their start until the test lets them go on (or a generous safety limit
// passes), so that the test can press "Abbrechen" while they run.
struct Held_Checks {
    std::atomic<int> reached{0};
    std::atomic<int> released{0};

    void hold(int step) {
        reached = step;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (released.load() < step && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    Convert_Engine engine() {
        Convert_Engine real = real_convert_engine();
        real.verify_tse = [this, check = real.verify_tse](const std::vector<fs::path>& files, const fs::path& set) {
            hold(1);
            return check(files, set);
        };
        real.validate = [this, validate = real.validate](const fs::path& set) {
            hold(2);
            return validate(set);
        };
        return real;
    }
};

bool shows(wxRichTextCtrl* view, const std::string& text) {
    return utf8(view->GetValue()).find(text) != std::string::npos;
}

TEST(Late_Cancel, ComesTooLateForTheSetAndASecondOneStopsTheChecks) {
    const kfk::test::TempDir tmp;
    Dialog_Answers answers;
    Wizard_Window w;
    const fs::path out = tmp / "Ausgabe";
    const fs::path filtered = tmp / "Gefiltert";
    fs::create_directories(filtered);
    w.data.json_todo = kfk::test::example_paths();
    w.data.selected_action = convert_many_filter;
    w.data.selected_filter = filter_zno;
    w.data.filter_zno_start = "41";
    w.data.filter_zno_end = "43";
    w.data.csv_outdir = out.string();
    w.data.csv_filterdir = filtered.string();
    w.data.verify_tse = true;
    auto* page = w.show<SimpleBook_Page11>(P::convert);
    Held_Checks held;
    page->engine = held.engine();
    set_console_lines_enabled(false);
    wxCommandEvent press(wxEVT_BUTTON, page->convert_button->GetId());
    page->convert_button->GetEventHandler()->ProcessEvent(press);

    ASSERT_TRUE(pump_until([&] { return held.reached == 1; }, std::chrono::seconds(30)));
    click(page->progress->cancel_button);
    EXPECT_FALSE(page->progress->cancel_button->IsEnabled());
    held.released = 1;
    // The page offers to stop the checks while the validation runs.
    ASSERT_TRUE(pump_until([&] { return held.reached == 2 && page->progress->cancel_button->IsEnabled(); },
                           std::chrono::seconds(30)));
    EXPECT_EQ(utf8(page->progress->message->GetLabel()),
              "Der neue Export ist vollständig; er wird noch geprüft. Abbrechen beendet die Prüfungen.");
    EXPECT_TRUE(shows(page->view, "Abbrechen kam zu spät: der neue Export ist vollständig.\n"));
    click(page->progress->cancel_button);
    held.released = 2;
    ASSERT_TRUE(pump_until([&] { return !page->thread_running; }, std::chrono::seconds(30)));
    pump();
    set_console_lines_enabled(true);

    // The set stands whole; the checks that ended wrote their lists, the
    // report that did not run left no file, and no filtered set was made.
    EXPECT_TRUE(fs::exists(out / "CSVs" / "index.xml"));
    EXPECT_TRUE(fs::exists(out / "_TSE-Pruefung.log"));
    EXPECT_TRUE(fs::exists(out / "_Validierung.log"));
    EXPECT_FALSE(fs::exists(out / "Bericht.html"));
    EXPECT_FALSE(fs::exists(out / "Bericht.json"));
    EXPECT_TRUE(fs::is_empty(filtered));
    EXPECT_TRUE(shows(page->view, "Abgebrochen: die weiteren Schritte wurden nicht ausgeführt.\n"));
    EXPECT_FALSE(shows(page->view, "Filterung wurde gestartet"));
    EXPECT_FALSE(page->open_report_button->IsEnabled());
    offer_screenshot("24_convert_cancel_too_late");
}

}  // namespace
}  // namespace kfk::wizard::test
