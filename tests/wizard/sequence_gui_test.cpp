/*
 * Steps through the wizard forwards and backwards and compares the pages shown with what
 * action_sequence and filter_sequence give. A walk chooses an action, fills the pages that need
 * input from a temporary folder and notes the page after each step until the convert page. The
 * other tests change choices on the way, or the wizard data directly, and check that the page
 * list, the data and the visible texts follow.
 */
#include "gui_support.hpp"
#include "support/test_support.hpp"

namespace kfk::wizard::test {
namespace {

namespace fs = std::filesystem;
using P = JP_Action_Name;

// Input folders with blanks, an umlaut and a semicolon.
struct Inputs {
    // Members are initialised in the order of their declaration, and each path is built from the
    // member above it, so this order must stay.
    kfk::test::TempDir tmp;
    fs::path dir = tmp / "Eingang Ü;1";
    fs::path file = dir / "json_1.json";
    Inputs() { kfk::test::write_file(file, "{}"); }
};

// Fills the shown page with valid input, so that "Weiter" opens as for a user.
void fill_shown_page(Wizard_Window& w, const Inputs& in) {
    switch (w.shown()) {
        case P::jsonfile: type(w.page<SimpleBook_Page2>(P::jsonfile)->field, in.file.string()); break;
        case P::jsondir: type(w.page<SimpleBook_Page3>(P::jsondir)->field, in.dir.string()); break;
        case P::filterzno: {
            auto* page = w.page<SimpleBook_Page6>(P::filterzno);
            type(page->from_field, "12");
            type(page->to_field, "15");
            break;
        }
        default: break;
    }
}

std::vector<int> walk(int action, int filter) {
    Inputs in;
    Wizard_Window w;
    choose(w.page<SimpleBook_Page1>(P::action)->radio_box, action);
    std::vector<int> visited{w.shown()};
    // The list starts with one page, so at most 19 steps are taken; a wizard that gets stuck ends
    // the loop and fails the comparison instead of hanging.
    while (w.shown() != P::convert && visited.size() < 20) {
        if (w.shown() == P::filter) choose(w.page<SimpleBook_Page5>(P::filter)->radio_box, filter);
        fill_shown_page(w, in);
        // The file check page opens "Weiter" only after its check, which is
        // not part of this walk; its button handler still posts the step.
        if (w.shown() != P::files) {
            // A fatal ASSERT_ macro returns without a value and would not compile in a function
            // that returns a vector.
            EXPECT_TRUE(w.next_enabled()) << "page " << w.shown();
        }
        w.next();
        visited.push_back(w.shown());
    }
    EXPECT_FALSE(w.next_enabled());
    EXPECT_TRUE(w.back_enabled());
    return visited;
}

TEST(Sequences, WalkingEveryActionAndFilterWithNext) {
    for (int action = 0; action < 4; ++action) {
        // Actions 0 and 1 are walked with filter 0 only, actions 2 and 3 with filters 0 to 2,
        // which makes 1 + 1 + 3 + 3 = 8 walks.
        for (int filter = 0; filter < (action >= 2 ? 3 : 1); ++filter) {
            EXPECT_EQ(walk(action, filter), filter_sequence(action, filter))
                << "action " << action << " filter " << filter;
        }
    }
}

TEST(Sequences, ChangingTheActionResetsTheFilterAndItsPages) {
    Inputs in;
    Wizard_Window w;
    choose(w.page<SimpleBook_Page1>(P::action)->radio_box, 2);
    EXPECT_EQ(w.data.selected_action, 2);
    w.next();
    fill_shown_page(w, in);
    w.next();
    w.next();
    ASSERT_EQ(w.shown(), P::filter);
    auto* filter = w.page<SimpleBook_Page5>(P::filter);
    // Going back and forth must leave only the pages of the last choice, with none added twice or
    // left over from choice 2.
    for (int choice : {1, 2, 1}) choose(filter->radio_box, choice);
    EXPECT_EQ(w.book()->jp_current_pages(), filter_sequence(2, 1));

    choose(filter->radio_box, 0);
    w.next();
    EXPECT_EQ(w.shown(), P::files);

    w.back();
    // A filter other than 0 has to be set before the action changes, else the reset to 0 checked
    // below would prove nothing.
    choose(filter->radio_box, 2);
    for (int i = 0; i < 3; ++i) w.back();
    ASSERT_EQ(w.shown(), P::action);
    auto* action = w.page<SimpleBook_Page1>(P::action);
    choose(action->radio_box, 3);
    EXPECT_EQ(w.data.selected_action, 3);
    EXPECT_EQ(w.data.selected_filter, 0);
    EXPECT_EQ(utf8(action->description->raw_Text()),
              "Hiermit können mehrere JSON-Dateien gewählt werden, welche nach CSV konvertiert werden. Die Daten "
              "können nach der Z-Nummer oder dem Datum gefiltert werden.");
    EXPECT_EQ(w.book()->jp_current_pages(), action_sequence(3));
    w.next();
    fill_shown_page(w, in);
    w.next();
    w.next();
    ASSERT_EQ(w.shown(), P::filter);
    // The reset must reach the controls of the existing page too, not just selected_filter.
    EXPECT_EQ(filter->radio_box->GetSelection(), 0);
    EXPECT_EQ(utf8(filter->description->raw_Text()), "Hiermit wird kein Filter auf die CSV Dateien angewendet.");
}

TEST(Sequences, ConvertPageTextsFollowTheAction) {
    Wizard_Window w;
    auto* convert = w.page<SimpleBook_Page11>(P::convert);
    EXPECT_EQ(utf8(convert->convert_button->GetLabelText()), "Konvertieren");
    // The data is set behind the radio box's back, so the page has to read the action anew in
    // do_Update.
    w.data.selected_action = 3;
    convert->do_Update();
    EXPECT_EQ(utf8(convert->box->GetLabel()), "Datei(en) konvertieren und filtern");
    EXPECT_EQ(utf8(convert->convert_button->GetLabelText()), "Konvertieren und Filtern");
    EXPECT_EQ(utf8(convert->view->GetValue()), "Hier wird der Status der Konvertierung und Filterung angezeigt ...\n");
}

}  // namespace
}  // namespace kfk::wizard::test
