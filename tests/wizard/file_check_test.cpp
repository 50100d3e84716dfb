/*
 * Tests the check that sorts JSON files into good and broken ones, repairs what it can in place
 * and words the outcome for the user. The first tests pass small lambdas as checkers to fix the
 * order, stop and error rules; later ones run the real engine and the dry run on files in a
 * temporary folder and compare the bytes left on disk. Most of the real-engine tests derive their
 * input from one example closing, whose indentation and line numbers they depend on. The last
 * tests run the same check on several threads and hold it to the results of a single one.
 */
#include "wizard/file_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "conversion/dry_run.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"
#include "unprivileged.hpp"

namespace kfk::wizard {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

TEST(FileCheck, ShownPathNameCutsByCharactersAfterFifty) {
    const std::string fifty(50, 'a');
    EXPECT_EQ(shown_Path_Name(fifty), fifty);
    // 51 characters: the name keeps its last 50 and gets "..." in front, so the shown text may be
    // 53 long.
    EXPECT_EQ(shown_Path_Name("b" + fifty), "..." + fifty);
    // The cut counts characters from the end and takes no notice of the folder separators.
    EXPECT_EQ(shown_Path_Name("x/y/" + fifty), "..." + fifty);
    // Umlauts are one character each, and never cut in half.
    const std::string umlauts = "/Ü" + std::string(47, 'u') + "ä";  // 50 characters, 52 bytes
    EXPECT_EQ(shown_Path_Name(umlauts), umlauts);
    // substr(1) drops the one-byte "/" and leaves 49 characters, so two "ö" in front make 51. One
    // "ö" must go as a whole; a cut by bytes would split it or take too much.
    EXPECT_EQ(shown_Path_Name("öö" + umlauts.substr(1)), "...ö" + umlauts.substr(1));
    EXPECT_EQ(progress_File_Message(2, 3, "/a/b.json"), "Datei 2 von 3: /a/b.json");
}

// "Abbrechen" during the check: the files after it are neither good nor
// broken, so they are not converted, and the page says how far it got.
TEST(FileCheck, StopEndsTheCheckBeforeTheNextFile) {
    const std::vector<fs::path> todo = {"a.json", "b.json", "c.json", "d.json"};
    std::size_t asked = 0;
    // The checker returns 0 for a good file and another number for a broken one. The stop question
    // comes once before each file: the first two answers are no, the third is yes, so a.json and
    // b.json are checked and c.json is not begun.
    const File_Check_Result r = check_Files(
        todo, [](const fs::path& p) { return p == "b.json" ? 1 : 0; }, {}, [&] { return ++asked > 2; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.checked, 2U);
    EXPECT_EQ(r.good, (std::vector<fs::path>{"a.json"}));
    EXPECT_EQ(r.broken, (std::vector<fs::path>{"b.json"}));
    // substr counts bytes, not characters: the 55 characters compared hold two "ü" of two bytes
    // each, hence 57. A changed wording needs a new count.
    EXPECT_EQ(check_Status_Text(r, todo.size()).substr(0, 57),
              "Die Prüfung wurde abgebrochen: 2 von 4 Dateien geprüft,");
}

TEST(FileCheck, SortsGoodFromBrokenAndSurvivesThrowingChecks) {
    const std::vector<fs::path> todo = {"ok.json", "bad.json", "boom.json", "ok2.json"};
    std::vector<std::string> progress;
    const File_Check_Result r = check_Files(
        todo,
        [](const fs::path& p) {
            // An exception from the checker makes this one file broken and must not end the loop:
            // ok2.json after it is still checked.
            if (p == "boom.json") throw std::logic_error("rule list broken");
            return p == "bad.json" ? 1 : 0;
        },
        [&](std::size_t n, std::size_t total, const std::string& message) {
            // The count passed to the progress call starts at 1 and includes broken files, so it
            // ends at the total of 4.
            EXPECT_EQ(total, 4U);
            progress.push_back(std::to_string(n) + ":" + message);
        });
    EXPECT_EQ(r.good, (std::vector<fs::path>{"ok.json", "ok2.json"}));
    EXPECT_EQ(r.broken, (std::vector<fs::path>{"bad.json", "boom.json"}));
    EXPECT_EQ(progress.front(), "1:Datei 1 von 4: ok.json");
    EXPECT_EQ(progress.back(), "4:Datei 4 von 4: ok2.json");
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
    // Space, umlaut and semicolon must reach the list as they are, without quotes or escapes. The
    // file need not exist, since the list is made from the paths alone.
    const fs::path odd = tmp / "Ordner Ü;1" / "json 1.json";
    ASSERT_TRUE(save_broken_file_list(list, {odd, "/b.json"}));
    EXPECT_EQ(read_file(list), odd.string() + "\n/b.json\n");
    // A folder that does not exist is not created; the failure comes back as false instead of an
    // exception.
    EXPECT_FALSE(save_broken_file_list(tmp / "fehlt" / "x.txt", {"/b.json"}));
}

TEST(FileCheck, RealEngineRepairsInPlaceAndRejectsTheHopeless) {
    test::TempDir tmp;
    // The comma after the only entry of the list is the single fault here, so the expected repair
    // differs from this text by that one character.
    const std::string repairable = "{\n\t\"a\": [\n\t\t{\n\t\t\t\"b\": 1\n\t\t},\n\t]\n}\n";
    // Neither the list nor the object is closed, which the engine does not mend.
    const std::string hopeless = "{\n\t\"a\": [1, 2\n";
    write_file(tmp / "valid.json", "{\n\t\"a\": 1\n}\n");
    write_file(tmp / "repairable.json", repairable);
    write_file(tmp / "hopeless.json", hopeless);
    const File_Check_Result r =
        check_Files({tmp / "valid.json", tmp / "repairable.json", tmp / "hopeless.json"}, json_fixer_checker(), {});
    EXPECT_EQ(r.good, (std::vector<fs::path>{tmp / "valid.json", tmp / "repairable.json"}));
    EXPECT_EQ(r.broken, std::vector<fs::path>{tmp / "hopeless.json"});
    // The backup holds the bytes from before the repair, while the original name now leads to the
    // repaired text. A file that was valid or could not be repaired keeps its content.
    EXPECT_EQ(read_file(tmp / "repairable.json.broken"), repairable);
    EXPECT_EQ(read_file(tmp / "repairable.json"), "{\n\t\"a\": [\n\t\t{\n\t\t\t\"b\": 1\n\t\t}\n\t]\n}\n");
    EXPECT_EQ(read_file(tmp / "hopeless.json"), hopeless);
    EXPECT_FALSE(fs::exists(tmp / "valid.json.broken"));
}

}  // namespace
}  // namespace kfk::wizard

namespace kfk::wizard {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::string example_closing() {
    return read_file(test::source_dir() / "examples" / "json_Z0041_2024-03-11.json");
}

// The closing with a comma after the last entry of a list: a fault the
// registers write and the repair engine mends.
std::string with_trailing_comma(std::string text) {
    // Matches the end of a list whose last entry is an object, with the bracket behind exactly six
    // tabs. The comma goes right after the brace, at + 1. Text passed in must have this
    // indentation, which is why the small JSON for json_Z14.json below is indented so deeply.
    const std::size_t at = text.find("}\n\t\t\t\t\t\t]");
    EXPECT_NE(at, std::string::npos);
    text.insert(at + 1, ",");
    return text;
}

// Keeps the message texts in the order they arrive and drops the rest of each record, so that the
// logs of two runs can be compared as plain lists.
class RecordedLog : public log::Output {
public:
    void emit(const log::Record& record) override { messages.emplace_back(record.message); }
    std::vector<std::string> messages;
};

std::string with_nan_amount(std::string text) {
    const std::size_t at = text.find("\"amount\": 26.31");
    EXPECT_NE(at, std::string::npos);
    // 15 is the length of "amount": 26.31 with its quotes. The replacement holds no line break, so
    // the value stays on its line, the 143 that the expected reasons name.
    text.replace(at, 15, "\"amount\": NaN");
    return text;
}

TEST(DryRun, ReasonsTheRunWouldEndOn) {
    test::TempDir tmp;
    // A reason of std::nullopt means that the conversion would take the file. The contents move
    // from a full closing through valid JSON of the wrong kind to text that is no JSON.
    const struct {
        const char* name;
        std::string content;
        std::optional<std::string> reason;
    } cases[] = {
        {"closing.json", example_closing(), std::nullopt},
        {"other.json", "{\n\t\"a\": 1\n}\n", "keine Kassenabschluss-Datei"},
        {"list.json", "[1, 2]\n", "keine Kassenabschluss-Datei"},
        {"nan.json", with_nan_amount(example_closing()), "ungültiger Zahlenwert NaN in Zeile 143"},
        {"keys.json", "{\"cash_point_closing\": {\"number\": 1, \"head\": {}}}",
         "Pflichtangaben des Kassenabschlusses fehlen: taxonomy_version, security, cash_statement"},
        {"broken.json", "{\"a\": [1, 2\n", "für die Konvertierung nicht lesbar (kein gültiges JSON)"},
    };
    for (const auto& c : cases) {
        write_file(tmp / c.name, c.content);
        EXPECT_EQ(dry_run_closing(tmp / c.name), c.reason) << c.name;
    }
    // rfind with position 0 asks whether the text starts with the prefix; what follows comes from
    // the system and is left open. Without a reason the empty string is searched, which fails the
    // comparison.
    EXPECT_EQ(dry_run_closing(tmp / "fehlt.json").value_or("").rfind("kann nicht geöffnet werden: ", 0), 0U);
    // A value the conversion cannot take ends the closing with its place.
    std::string text = example_closing();
    // Gives the key a number and lets "x" take over the old object, so the braces still match. The
    // text stays valid JSON and the required key is present; just its type is wrong.
    text.replace(text.find("\"cash_statement\": {"), 19, "\"cash_statement\": 7, \"x\": {");
    write_file(tmp / "shape.json", text);
    const auto shape = dry_run_closing(tmp / "shape.json");
    ASSERT_TRUE(shape.has_value());
    EXPECT_NE(shape->find("cash_statement"), std::string::npos) << *shape;
    // Nothing of a dry run lands in any folder.
    EXPECT_FALSE(fs::exists(tmp / "CSVs"));
    // The relative path looks in the working directory of the test process, so no folder of this
    // name may be there before the test starts.
    EXPECT_FALSE(fs::exists("CSVs"));
}

TEST(DryRun, NonFiniteLiteralsOutsideStringsOnly) {
    const struct {
        const char* text;
        std::optional<std::string> literal;
        std::size_t line;
    } cases[] = {
        {"{\"a\": 1.5}", std::nullopt, 0},
        {"{\"a\": \"NaN\", \"b\": \"x\\\" Infinity\"}", std::nullopt, 0},
        {"{\n\"a\":\n NaN}", "NaN", 3},
        {"[1,\n-Infinity]", "-Infinity", 2},
        {"[Infinity]", "Infinity", 1},
    };
    for (const auto& c : cases) {
        const auto found = find_non_finite_literal(c.text);
        // Must be an ASSERT: the lines below read both optionals, which is allowed once it is
        // known that both are filled or both are empty.
        ASSERT_EQ(found.has_value(), c.literal.has_value()) << c.text;
        if (!found) continue;
        EXPECT_EQ(found->literal, *c.literal) << c.text;
        EXPECT_EQ(found->line, c.line) << c.text;
    }
}

// A folder name with a space, an umlaut and a semicolon puts each test here on an awkward path.
// dir is built from tmp, so tmp must stay declared before it.
struct Check_Report : ::testing::Test {
    test::TempDir tmp;
    fs::path dir = tmp / "Kasse Ü;1";
    void SetUp() override {
        fs::create_directories(dir);
        // Another user must reach the folders (see as_unprivileged).
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        // Reaching a file takes the execute right on each folder above it, so the inner folder
        // needs the same rights as the outer one.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
};

TEST_F(Check_Report, RepairedFilesAreNamedWithTheirBackupAndCountedApart) {
    const std::string repairable = with_trailing_comma(example_closing());
    write_file(dir / "json_Z2.json", example_closing());
    write_file(dir / "json_Z10.json", repairable);
    write_file(dir / "json_Z11.json", "{\n\t\"a\": 1\n}\n");
    write_file(dir / "json_Z12.json", with_nan_amount(example_closing()));
    write_file(dir / "json_Z13.json", "{\n\t\"a\": [1, 2\n");
    // Can be repaired, yet is no closing afterwards: the file ends up among the broken ones
    // although a backup was made.
    write_file(dir / "json_Z14.json", with_trailing_comma("{\n\t\"a\": [\n\t\t\t\t\t\t{\n\t\t\t\t\t\t}\n\t\t\t\t\t\t]\n}\n"));
    const std::vector<fs::path> todo = {dir / "json_Z2.json", dir / "json_Z10.json", dir / "json_Z11.json",
                                        dir / "json_Z12.json", dir / "json_Z13.json", dir / "json_Z14.json"};
    const File_Check_Result r = check_Files(todo, wizard_file_inspector(), {});

    EXPECT_EQ(r.good, (std::vector<fs::path>{dir / "json_Z2.json", dir / "json_Z10.json"}));
    EXPECT_EQ(r.broken, (std::vector<fs::path>{dir / "json_Z11.json", dir / "json_Z12.json", dir / "json_Z13.json",
                                               dir / "json_Z14.json"}));
    // Counts files that were repaired and are good. json_Z14.json is missing here, and its backup
    // is named in the line of its defect instead, so that the user still learns of it.
    ASSERT_EQ(r.repaired.size(), 1U);
    EXPECT_EQ(r.repaired[0].backup, dir / "json_Z10.json.broken");
    EXPECT_EQ(read_file(dir / "json_Z10.json.broken"), repairable);
    EXPECT_EQ(read_file(dir / "json_Z10.json"), example_closing());
    // Both counts come first, then one line per file in the order of the list, repairs and defects
    // mixed. json_Z2.json was good from the start and gets no line.
    EXPECT_EQ(check_Status_Text(r, todo.size()),
              "Es sind 4 von 6 Dateien defekt! Diese wurden deaktiviert!\n"
              "1 von 6 Dateien wurden repariert.\n"
              "json_Z10.json: repariert, Original gesichert als json_Z10.json.broken\n"
              "json_Z11.json: keine Kassenabschluss-Datei\n"
              "json_Z12.json: ungültiger Zahlenwert NaN in Zeile 143\n"
              "json_Z13.json: ungültiges JSON, das nicht repariert werden kann\n"
              "json_Z14.json: keine Kassenabschluss-Datei (repariert, Original gesichert als json_Z14.json.broken)");

    // Checked again, the repaired file passes untouched and is no news.
    const File_Check_Result again = check_Files({dir / "json_Z2.json", dir / "json_Z10.json"}, wizard_file_inspector(), {});
    EXPECT_EQ(again.good.size(), 2U);
    EXPECT_TRUE(again.repaired.empty());
    EXPECT_EQ(check_Status_Text(again, 2), "Alle Dateien sind in Ordnung!");

    // A repair alone is good news, still told file by file.
    write_file(dir / "json_Z3.json", repairable);
    const File_Check_Result only_repaired = check_Files({dir / "json_Z3.json"}, wizard_file_inspector(), {});
    EXPECT_EQ(check_Status_Text(only_repaired, 1),
              "Alle Dateien sind in Ordnung! 1 von 1 Dateien wurden repariert.\n"
              "json_Z3.json: repariert, Original gesichert als json_Z3.json.broken");
}

// A repair killed between its two moves (by json_fixer or a wizard that was
// ended) is completed by the check and told as a repair; one whose repaired
// file is not the repair of the backup leaves every file as it stands.
TEST_F(Check_Report, RepairKilledBetweenItsMovesIsCompleted) {
    const std::string repairable = with_trailing_comma(example_closing());
    write_file(dir / "json_Z5.json.broken", repairable);
    write_file(dir / "json_Z5.json.repaired", example_closing());
    write_file(dir / "json_Z6.json.broken", repairable);
    // "{}" is valid JSON but not what a repair of the backup gives, so it must not be moved to the
    // real name.
    write_file(dir / "json_Z6.json.repaired", "{}\n");
    const std::vector<fs::path> todo = {dir / "json_Z5.json", dir / "json_Z6.json"};
    const File_Check_Result r = check_Files(todo, wizard_file_inspector(), {});

    EXPECT_EQ(r.good, std::vector<fs::path>{dir / "json_Z5.json"});
    EXPECT_EQ(read_file(dir / "json_Z5.json"), example_closing());
    EXPECT_FALSE(fs::exists(dir / "json_Z5.json.repaired"));
    EXPECT_FALSE(fs::exists(dir / "json_Z6.json"));
    EXPECT_EQ(read_file(dir / "json_Z6.json.repaired"), "{}\n");
    EXPECT_EQ(check_Status_Text(r, todo.size()),
              "Es sind 1 von 2 Dateien defekt! Diese wurden deaktiviert!\n"
              "1 von 2 Dateien wurden repariert.\n"
              "json_Z5.json: repariert, Original gesichert als json_Z5.json.broken\n"
              "json_Z6.json: fehlt: eine unterbrochene Reparatur kann nicht abgeschlossen werden, das Original liegt "
              "in \"json_Z6.json.broken\"");
}

TEST_F(Check_Report, LongListsAreCutWithACount) {
    File_Check_Result r;
    for (int i = 0; i < 12; ++i) {
        r.broken.push_back(dir / ("b" + std::to_string(i) + ".json"));
        // The result is filled by hand, with no files on disk; a defect belongs to its file by
        // path, so both lists get the same one.
        r.defects.push_back({r.broken.back(), "keine Kassenabschluss-Datei"});
    }
    const std::string status = check_Status_Text(r, 12);
    // Cutting from the last "b9.json" to the end shows that the tenth entry, b9, is the last one
    // printed. 12 defects less 10 leave the 2 of the closing line.
    EXPECT_EQ(status.substr(status.rfind("b9.json")),
              "b9.json: keine Kassenabschluss-Datei\n... und 2 weitere");
}

TEST_F(Check_Report, RepairFailuresSayWhy) {
    const std::string repairable = with_trailing_comma(example_closing());
    write_file(dir / "taken.json", repairable);
    // A backup that is already there is not overwritten, as it may hold the only copy of an
    // earlier original; the repair is refused instead.
    write_file(dir / "taken.json.broken", "an older backup");
    EXPECT_EQ(repair_failure_reason(dir / "taken.json"),
              "kann nicht repariert werden, da die Sicherungskopie \"taken.json.broken\" bereits existiert");
    EXPECT_EQ(repair_failure_reason(dir / "fehlt.json"), "kann nicht gelesen werden: nicht vorhanden");
    EXPECT_EQ(repair_failure_reason(dir), "kann nicht gelesen werden: ist ein Ordner");

    // A folder the user may only read: the repair needs to write beside the file.
    const fs::path locked = dir / "nur lesen";
    write_file(locked / "json_1.json", repairable);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The file itself is readable and its owner may write it, so the refusal can come from the
    // folder alone.
    fs::permissions(locked / "json_1.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::others_read);
    // Root passes over permission bits, so the check has to run without those rights. "passed"
    // stands for an empty defect list and makes the comparison below fail with a readable text.
    const std::string reason = test_as_unprivileged([&] {
        const File_Check_Result r = check_Files({locked / "json_1.json"}, wizard_file_inspector(), {});
        return r.defects.empty() ? std::string("passed") : r.defects[0].reason;
    });
    // Without the write right on the folder, its files could not be deleted when the test is over.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(reason, "kann nicht repariert werden, da in das Verzeichnis \"" + locked.string() +
                          "\" nicht geschrieben werden kann: keine Berechtigung");
    EXPECT_EQ(read_file(locked / "json_1.json"), repairable);
}


// The check of many files on several threads must come to what one thread
// comes to: the same verdicts, repairs, texts and progress calls, the same
// files on disk, the engines' records in list order.
TEST_F(Check_Report, OnEveryCoreTheSameAsInOrder) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"json_Z1.json", example_closing()},
        {"json_Z2.json", with_trailing_comma(example_closing())},
        {"json_Z3.json", "{\n\t\"a\": 1\n}\n"},
        {"json_Z4.json", with_nan_amount(example_closing())},
        {"json_Z5.json", "{\n\t\"a\": [1, 2\n"},
        {"json_Z6.json", with_trailing_comma(example_closing())},
        {"json_Z7.json", example_closing()},
    };
    struct Run {
        File_Check_Result result;
        std::vector<std::string> progress;
        std::vector<std::string> records;
        std::vector<std::string> disk;
    };
    // Each run writes its files afresh into a folder of its own, since the check repairs them in
    // place and a second run over the same folder would find nothing left to repair.
    const auto run = [&](const fs::path& folder, unsigned jobs) {
        fs::create_directories(folder);
        std::vector<fs::path> todo;
        for (const auto& [name, text] : files) {
            write_file(folder / name, text);
            todo.push_back(folder / name);
        }
        Run r;
        auto recorded = std::make_shared<RecordedLog>();
        // The root log is shared by the whole process, so the output and the level must both be
        // put back after the check, or later tests would log into this run.
        log::root().add_output(recorded);
        // An engine made by an earlier test may have set the root log to
        // errors only; the warnings below must be recorded whatever ran before.
        const int level_before = log::root().level();
        log::root().set_level(log::WARNING);
        // Each engine says which file it was given, as a verbose one does;
        // the later files say it sooner, so that threads would mix them up.
        const Inspector_Maker make = [] {
            File_Inspector inspector = wizard_file_inspector();
            return [inspector](const fs::path& path) {
                // Index 6 is the character after "json_Z", so this works for one digit only. Z1
                // then waits 35 ms and Z7 only 5 ms, which turns the order of the records around
                // if they are not sorted back.
                const int z = path.filename().string()[6] - '0';
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - z)));
                log::root().warning("Datei " + path.filename().string());
                return inspector(path);
            };
        };
        std::mutex mutex;
        r.result = check_Files_In_Parallel(
            todo, make,
            [&](std::size_t n, std::size_t total, const std::string& message) {
                // The progress call may come from several threads, and the vector has no lock of
                // its own.
                const std::lock_guard lock(mutex);
                // Keeps what follows the last slash of the message, since the folder differs from
                // run to run: "1/7 json_Z1.json".
                r.progress.push_back(std::to_string(n) + "/" + std::to_string(total) + " " +
                                     fs::path(message).filename().string());
            },
            {}, jobs);
        log::root().remove_output(recorded);
        log::root().set_level(level_before);
        r.records = recorded->messages;
        for (const auto& entry : fs::directory_iterator(folder))
            r.disk.push_back(entry.path().filename().string() + ":" + read_file(entry.path()));
        // A directory iterator gives its entries in no fixed order. The backups are in this list
        // too, so their names and bytes are compared as well.
        std::sort(r.disk.begin(), r.disk.end());
        return r;
    };
    const Run one = run(dir / "1", 1);
    // Makes sure the reference run did real work before others are measured by it: Z1, Z2, Z6 and
    // Z7 are good, Z2 and Z6 of them after a repair. One record per file means that only the
    // warning above was logged.
    ASSERT_EQ(one.result.good.size(), 4U);
    ASSERT_EQ(one.result.repaired.size(), 2U);
    ASSERT_EQ(one.records.size(), files.size());
    // Eight jobs are more than the seven files, so the case with more threads allowed than files
    // is covered too.
    for (const unsigned jobs : {2U, 3U, 8U}) {
        const fs::path folder = dir / std::to_string(jobs);
        const Run many = run(folder, jobs);
        // Results hold full paths; moving them into folder "1" leaves differences in name and
        // order as the only ones that count.
        const auto moved = [&](std::vector<fs::path> paths) {
            for (fs::path& p : paths) p = dir / "1" / p.filename();
            return paths;
        };
        EXPECT_EQ(moved(many.result.good), one.result.good) << jobs;
        EXPECT_EQ(moved(many.result.broken), one.result.broken) << jobs;
        EXPECT_EQ(many.result.checked, files.size()) << jobs;
        EXPECT_FALSE(many.result.cancelled) << jobs;
        EXPECT_EQ(check_Status_Text(many.result, files.size()), check_Status_Text(one.result, files.size())) << jobs;
        EXPECT_EQ(many.progress, one.progress) << jobs;
        EXPECT_EQ(many.records, one.records) << jobs;
        EXPECT_EQ(many.disk, one.disk) << jobs;
    }
}

// Stopped, the check ends soon, but a file whose check began was checked and
// perhaps repaired: it is reported, whichever thread began it.
TEST(FileCheck, AStopReportsEveryFileWhoseCheckBegan) {
    std::vector<fs::path> todo;
    for (int i = 0; i < 40; ++i) todo.emplace_back("f" + std::to_string(i) + ".json");
    for (const unsigned jobs : {1U, 2U, 8U}) {
        std::mutex mutex;
        std::set<fs::path> inspected;
        // Atomic, because several threads may ask whether to stop. The first 15 questions get a no
        // and all later ones a yes.
        std::atomic<int> asked{0};
        const File_Check_Result r = check_Files_In_Parallel(
            todo,
            [&]() -> File_Inspector {
                return [&](const fs::path& p) {
                    const std::lock_guard lock(mutex);
                    inspected.insert(p);
                    // Names such as f3.json and f13.json are reported broken, so that files from
                    // both result lists take part in the comparison.
                    return p.string().ends_with("3.json") ? File_Finding{false, std::nullopt, "kaputt"} : File_Finding{};
                };
            },
            {}, [&] { return ++asked > 15; }, jobs);
        std::set<fs::path> reported(r.good.begin(), r.good.end());
        reported.insert(r.broken.begin(), r.broken.end());
        EXPECT_TRUE(r.cancelled) << jobs;
        // Exactly 15 for any number of jobs holds only if each file is preceded by one question,
        // and a no is followed by the check of that file.
        EXPECT_EQ(inspected.size(), 15U) << jobs;
        // Equal sets rule out both a file that was inspected but not told and one that was told
        // without having been inspected.
        EXPECT_EQ(reported, inspected) << jobs;
        EXPECT_EQ(r.checked, 15U) << jobs;
    }
}

// One file reached twice (the same path, a link, a hard link) is never
// repaired by two threads at once. Each check waits in the inspector for a
// second one to begin: for plain files it must come (the list is checked on
// several threads), for a list naming one file twice it must not. The wait
// for what must not come ends after a while, so a sound guard never fails
// the test, whatever the machine's speed; a missing one fails it.
TEST(FileCheck, OneFileOnDiskIsNeverCheckedTwiceAtOnce) {
    test::TempDir tmp;
    for (int i = 0; i < 6; ++i) write_file(tmp / ("f" + std::to_string(i) + ".json"), "{}");
    fs::create_symlink(tmp / "f1.json", tmp / "link.json");
    fs::create_hard_link(tmp / "f2.json", tmp / "hard.json");
    const std::vector<fs::path> plain = {tmp / "f0.json", tmp / "f3.json", tmp / "f4.json", tmp / "f5.json"};
    // Three ways to reach one file: the same path twice, a symbolic link beside its target, and a
    // hard link. For the last, the other name f2.json is not in the list, yet the expected count
    // is 1 as well.
    const std::vector<std::vector<fs::path>> shared = {
        {tmp / "f0.json", tmp / "f3.json", tmp / "f0.json", tmp / "f4.json"},
        {tmp / "f1.json", tmp / "f3.json", tmp / "link.json", tmp / "f4.json"},
        {tmp / "hard.json", tmp / "f3.json", tmp / "f4.json", tmp / "f5.json"},
    };
    const auto most_at_once = [](const std::vector<fs::path>& todo, std::chrono::milliseconds patience) {
        std::mutex mutex;
        std::condition_variable changed;
        int now = 0;
        int most = 0;
        const File_Check_Result r = check_Files_In_Parallel(
            todo,
            [&]() -> File_Inspector {
                return [&](const fs::path&) {
                    std::unique_lock lock(mutex);
                    most = std::max(most, ++now);
                    changed.notify_all();
                    // Waiting releases the mutex, which lets a second inspector in to raise the
                    // count. Once most exceeds 1 it stays there, so later files do not wait.
                    changed.wait_for(lock, patience, [&] { return most > 1; });
                    --now;
                    return File_Finding{};
                };
            },
            {}, {}, 4);
        // Results count list entries, not files on disk: a file named twice is good twice.
        EXPECT_EQ(r.good.size(), todo.size());
        return most;
    };
    // A count of 1 means that no two checks overlapped at all, not even those of different files
    // in the list. Each of the four files waits out its 200 ms, about 0.8 s per list.
    for (const auto& todo : shared)
        EXPECT_EQ(most_at_once(todo, std::chrono::milliseconds(200)), 1) << todo[0] << " " << todo[2];
    // The two minutes are an upper limit for a slow machine; the wait ends as soon as a second
    // check begins.
    EXPECT_GT(most_at_once(plain, std::chrono::minutes(2)), 1);
}

}  // namespace
}  // namespace kfk::wizard
