// The conversion page's field for the TSE's own TAR exports: each press adds
// the export the user picks, once, and the page names what it will compare
// the set with.
#include "gui_support.hpp"

namespace kfk::wizard::test {
namespace {

using P = JP_Action_Name;

TEST(Tse_Export_Field, EachPressAddsTheChosenExportOnce) {
    Dialog_Answers answers;
    Wizard_Window w;
    w.data.selected_action = convert_many;
    auto* page = w.show<SimpleBook_Page11>(P::convert);
    EXPECT_EQ(utf8(page->tse_export_label->GetLabel()), "Kein TSE-Export gewählt.");

    struct Step {
        std::optional<wxString> answer;  // none: the user cancels the dialog
        std::vector<std::filesystem::path> exports;
        std::string label;
    };
    const std::vector<Step> steps{
        {wxString::FromUTF8("/kasse/TSE Łódź/voll.tar"), {"/kasse/TSE Łódź/voll.tar"}, "TSE-Export: voll.tar"},
        {std::nullopt, {"/kasse/TSE Łódź/voll.tar"}, "TSE-Export: voll.tar"},
        {wxString::FromUTF8("/kasse/TSE Łódź/voll.tar"), {"/kasse/TSE Łódź/voll.tar"}, "TSE-Export: voll.tar"},
        {wxString::FromUTF8("/kasse/maerz.tar"), {"/kasse/TSE Łódź/voll.tar", "/kasse/maerz.tar"},
         "TSE-Export: voll.tar, maerz.tar"},
    };
    for (const Step& step : steps) {
        answers.file_answer = step.answer;
        click(page->tse_export_button);
        EXPECT_EQ(w.data.tse_exports, step.exports);
        EXPECT_EQ(utf8(page->tse_export_label->GetLabel()), step.label);
    }
    // The dialog starts where the last export was picked.
    ASSERT_EQ(answers.file_requests.size(), 4u);
    EXPECT_EQ(utf8(answers.file_requests.back().start_dir), "/kasse/TSE Łódź");
}

}  // namespace
}  // namespace kfk::wizard::test
