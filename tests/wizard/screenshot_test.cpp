// Not a check: with KFK_WIZARD_SCREENSHOTS set to a folder, shows every page
// in turn for a screen grabber outside the process. For each page the test
// writes "<name>.ready" into the folder and keeps the window alive (and
// painted) until the grabber has removed that file, e.g. with
//   import -window root <name>.png && rm <name>.ready

#include "gui_support.hpp"
#include "wizard_ui/about_dialog.hpp"
#include "support/test_support.hpp"

namespace kfk::wizard::test {
namespace {

namespace fs = std::filesystem;
using P = JP_Action_Name;

TEST(Screens, EveryPage) {
    const char* folder = std::getenv("KFK_WIZARD_SCREENSHOTS");
    if (folder == nullptr) GTEST_SKIP() << "KFK_WIZARD_SCREENSHOTS not set";
    kfk::test::TempDir tmp;
    const fs::path dir = tmp / "Eingang Ü;1";
    kfk::test::write_file(dir / "json_1.json", "{}");
    kfk::test::write_file(dir / "CSVs" / "a.csv", "");
    kfk::test::write_file(dir / "a.csv", "");

    Wizard_Window w;
    w.frame->Move(0, 0);
    const auto shoot = [&](const std::string& name) {
        w.book()->do_Update();
        pump();
        offer_screenshot(name);
    };
    shoot("00_action");
    choose(w.page<SimpleBook_Page1>(P::action)->radio_box, 3);
    shoot("00_action_3");
    const int order[] = {P::jsonfile, P::jsondir, P::csvindir, P::csvoutdir, P::filter,  P::filterzno,
                         P::filterdate, P::filterdir, P::files,   P::convert};
    const char* names[] = {"01_jsonfile", "02_jsondir", "03_csvindir", "08_csvoutdir", "04_filter", "05_filterzno",
                           "06_filterdate", "07_filterdir", "09_files", "10_convert"};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        w.book()->ChangeSelection(static_cast<std::size_t>(order[i]));
        if (order[i] == P::jsonfile) type(w.page<SimpleBook_Page2>(P::jsonfile)->field, (dir / "fehlt").string());
        if (order[i] == P::jsondir) type(w.page<SimpleBook_Page3>(P::jsondir)->field, dir.string());
        if (order[i] == P::filter) choose(w.page<SimpleBook_Page5>(P::filter)->radio_box, 2);
        if (order[i] == P::filterzno) type(w.page<SimpleBook_Page6>(P::filterzno)->from_field, "0");
        shoot(names[i]);
    }
    JP_About_Dialog about(w.frame, w.info());
    about.Move(0, 0);
    about.Show();
    offer_screenshot("11_about");
}

}  // namespace
}  // namespace kfk::wizard::test
