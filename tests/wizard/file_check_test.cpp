#include "wizard/file_check.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/test_support.hpp"

namespace kfk::wizard {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(FileCheck, ShownPathNameCutsByCharactersAfterFifty) {
    const std::string fifty(50, 'a');
    EXPECT_EQ(shown_Path_Name(fifty), fifty);
    EXPECT_EQ(shown_Path_Name("b" + fifty), "..." + fifty);
    EXPECT_EQ(shown_Path_Name("x/y/" + fifty), "..." + fifty);
    // Umlauts are one character each, and never cut in half.
    const std::string umlauts = "/Ü" + std::string(47, 'u') + "ä";  // 50 characters, 52 bytes
    EXPECT_EQ(shown_Path_Name(umlauts), umlauts);
    EXPECT_EQ(shown_Path_Name("öö" + umlauts.substr(1)), "...ö" + umlauts.substr(1));
    EXPECT_EQ(progress_File_Message(2, 3, "/a/b.json"), "Prüfe Datei [2/3]: /a/b.json");
}

TEST(FileCheck, SortsGoodFromBrokenAndSurvivesThrowingChecks) {
    const std::vector<fs::path> todo = {"ok.json", "bad.json", "boom.json", "ok2.json"};
    std::vector<std::string> progress;
    const File_Check_Result r = check_Files(
        todo,
        [](const fs::path& p) {
            if (p == "boom.json") throw std::logic_error("rule list broken");
            return p == "bad.json" ? 1 : 0;
        },
        [&](std::size_t n, std::size_t total, const std::string& message) {
            EXPECT_EQ(total, 4U);
            progress.push_back(std::to_string(n) + ":" + message);
        });
    EXPECT_EQ(r.good, (std::vector<fs::path>{"ok.json", "ok2.json"}));
    EXPECT_EQ(r.broken, (std::vector<fs::path>{"bad.json", "boom.json"}));
    EXPECT_EQ(progress.front(), "1:Prüfe Datei [1/4]: ok.json");
    EXPECT_EQ(progress.back(), "4:Prüfe Datei [4/4]: ok2.json");
}

TEST(FileCheck, TextsOfTheBrokenFiles) {
    EXPECT_EQ(broken_Status_Text(2, 5), "Es sind 2 von 5 Dateien defekt! Diese wurden deaktiviert!");
    EXPECT_EQ(broken_Error_Text(2),
              "\n2 Datei(en) können nicht gelesen werden.\n"
              "Die defekten JSON-Dateien wurden deaktiviert.\n"
              "Wenn Dateien markiert blieben, kann mit diesen fortgefahren werden.\n"
              "Fortfahren ohne alle Dateien führt zu unvollständigen Daten!\n"
              "Die Liste der defekten JSON-Dateien sollte für den Support gespeichert werden.");
}

TEST(FileCheck, BrokenListIsReplacedOnePathPerLine) {
    test::TempDir tmp;
    const fs::path list = tmp / "Liste der defekten JSON Dateien.txt";
    write_file(list, "old content that is longer than the new one\n");
    const fs::path odd = tmp / "Ordner Ü;1" / "json 1.json";
    ASSERT_TRUE(save_broken_file_list(list, {odd, "/b.json"}));
    EXPECT_EQ(read_file(list), odd.string() + "\n/b.json\n");
    EXPECT_FALSE(save_broken_file_list(tmp / "fehlt" / "x.txt", {"/b.json"}));
}

TEST(FileCheck, RealEngineRepairsInPlaceAndRejectsTheHopeless) {
    test::TempDir tmp;
    const std::string repairable = "{\n\t\"a\": [\n\t\t{\n\t\t\t\"b\": 1\n\t\t},\n\t]\n}\n";
    const std::string hopeless = "{\n\t\"a\": [1, 2\n";
    write_file(tmp / "valid.json", "{\n\t\"a\": 1\n}\n");
    write_file(tmp / "repairable.json", repairable);
    write_file(tmp / "hopeless.json", hopeless);
    const File_Check_Result r =
        check_Files({tmp / "valid.json", tmp / "repairable.json", tmp / "hopeless.json"}, json_fixer_checker(), {});
    EXPECT_EQ(r.good, (std::vector<fs::path>{tmp / "valid.json", tmp / "repairable.json"}));
    EXPECT_EQ(r.broken, std::vector<fs::path>{tmp / "hopeless.json"});
    EXPECT_EQ(read_file(tmp / "repairable.json.broken"), repairable);
    EXPECT_EQ(read_file(tmp / "repairable.json"), "{\n\t\"a\": [\n\t\t{\n\t\t\t\"b\": 1\n\t\t}\n\t]\n}\n");
    EXPECT_EQ(read_file(tmp / "hopeless.json"), hopeless);
    EXPECT_FALSE(fs::exists(tmp / "valid.json.broken"));
}

}  // namespace
}  // namespace kfk::wizard
