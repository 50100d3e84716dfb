/*
 * Calls the wizard's page checks directly, without a window, and compares the readiness, status
 * text and colour they return with what they leave in a JP_App_Data. The folder tests build real
 * files in a temporary directory and often run several checks on the same data, because a later
 * result depends on what an earlier call stored, such as the input or the chosen output folder.
 * The tests for Z numbers start each case from fresh data. Status texts are compared whole, so a
 * changed word or a missing line break fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "conversion/run_parser.hpp"
#include "core/log.hpp"
#include "core/step_hook.hpp"
#include "support/test_support.hpp"
#include "unprivileged.hpp"
#include "wizard/natural_order.hpp"
#include "wizard/page_rules.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using kfk::test::TempDir;
using kfk::test::write_file;

// Blanks, an umlaut and a semicolon in every folder name: paths must pass through untouched.
struct Rules : ::testing::Test {
    // Must stay declared before dir: members are initialised in this order and dir is built from
    // tmp. Googletest makes a new fixture for each test, so neither files nor data carry over.
    TempDir tmp;
    fs::path dir = tmp / "Kasse Ü;1";
    JP_App_Data data;
    // Creates dir only. Sibling folders such as tmp / "Andere" exist only in tests that make them,
    // some by way of write_file, which is relied on to create missing parent folders.
    void SetUp() override { fs::create_directories(dir); }
    std::string text(const fs::path& p) const { return p.string(); }
};

// Neither the ending nor the content is judged here: a .tar.gz that holds "kein JSON" is ready.
// Both output folders become the file's own folder because the data held no input before.
TEST_F(Rules, JsonfileAcceptsAnyExistingFileAndPresetsBothOutputFolders) {
    write_file(dir / "archiv.tar.gz", "kein JSON");
    const Page_Check check = check_jsonfile(text(dir / "archiv.tar.gz"), data);
    EXPECT_TRUE(check.ready);
    EXPECT_EQ(check.status, "");
    EXPECT_EQ(data.json_full, text(dir / "archiv.tar.gz"));
    EXPECT_EQ(data.json_path, text(dir));
    EXPECT_EQ(data.json_file, "archiv.tar.gz");
    EXPECT_EQ(data.json_inlist, std::vector<fs::path>{dir / "archiv.tar.gz"});
    EXPECT_EQ(data.csv_outdir, text(dir));
    EXPECT_EQ(data.csv_filterdir, text(dir));
}

// The list seeded with old.json survives three failed checks, so a caller has to go by ready and
// not by whether the list is filled. The path fields do change on failure.
TEST_F(Rules, JsonfileErrorsKeepTheFileListAndPointTheDialogAtAFolder) {
    data.json_inlist = {"old.json"};
    data.json_file = "old.json";
    const Page_Check missing = check_jsonfile(text(dir / "fehlt.json"), data);
    EXPECT_FALSE(missing.ready);
    EXPECT_EQ(missing.status, "Fehler, die Datei existiert nicht oder kann nicht gelesen werden.\n");
    EXPECT_EQ(missing.colour, Text_Colour::error);

    // A folder given in place of a file becomes json_path itself, not its parent, and json_file is
    // cleared so that the old name is not offered inside it.
    const Page_Check folder = check_jsonfile(text(dir), data);
    EXPECT_FALSE(folder.ready);
    EXPECT_EQ(folder.status, "Fehler, es wurde ein Verzeichnis ausgewählt und keine Datei.\n");
    EXPECT_EQ(data.json_path, text(dir));
    EXPECT_EQ(data.json_file, "");

    // An empty field is not ready but carries no error text either; it clears json_path.
    const Page_Check empty = check_jsonfile("", data);
    EXPECT_FALSE(empty.ready);
    EXPECT_EQ(empty.status, "");
    EXPECT_EQ(data.json_path, "");
    EXPECT_EQ(data.json_inlist, std::vector<fs::path>{"old.json"});
}

// Each extra entry fails for one reason: another ending, a leading dot, a .broken file without a
// repair, a file one level deeper, and a folder that merely has the ending. Only a.json is left.
TEST_F(Rules, JsondirListsOnlyJsonFilesDirectlyInside) {
    write_file(dir / "a.json", "{}");
    write_file(dir / "b.txt", "");
    write_file(dir / ".hidden.json", "{}");
    write_file(dir / "c.json.broken", "");
    write_file(dir / "sub" / "c.json", "{}");
    fs::create_directories(dir / "ordner.json");
    const Page_Check check = check_jsondir(text(dir), data);
    EXPECT_TRUE(check.ready);
    EXPECT_EQ(data.json_inlist, std::vector<fs::path>{dir / "a.json"});
    EXPECT_EQ(data.json_indir, text(dir));
    EXPECT_EQ(data.json_path, text(dir));
    EXPECT_EQ(data.csv_outdir, text(dir));
    EXPECT_EQ(data.csv_filterdir, text(dir));
}

// A repair killed between its two moves left the closing without its own
// name; the folder's list still holds it, so that the check completes it.
TEST_F(Rules, JsondirListsAClosingWhoseRepairWasInterrupted) {
    // Neither b.json nor d.json exists under its own name. The pair of .broken and .repaired
    // beside each other is what puts the plain name on the list, in sorted order with the real
    // file.
    write_file(dir / "a.json", "{}");
    write_file(dir / "b.json.broken", "");
    write_file(dir / "b.json.repaired", "{}");
    write_file(dir / "c.json.broken", "");  // no repair beside it: not listed
    // A repair with a number at its end counts as well, so d.json is listed from d.json.broken and
    // d.json.repaired-2.
    write_file(dir / "d.json.broken", "");
    write_file(dir / "d.json.repaired-2", "{}");
    ASSERT_TRUE(check_jsondir(text(dir), data).ready);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(data.json_inlist, (std::vector<fs::path>{dir / "a.json", dir / "b.json", dir / "d.json"}));
}

// Digit runs are compared as numbers at each place they occur: "Z 2" comes before "Z 12" because 2
// < 12, though by bytes '1' sorts before '2'. In "a2b10" against "a2b9" the first runs are equal,
// so 10 against 9 decides and the result is false.
TEST(NaturalOrder, DigitRunsCompareByValue) {
    const struct {
        std::string_view a;
        std::string_view b;
        // The expected natural_less(a, b). A name compared with itself must give false, as any
        // comparison used for sorting requires.
        bool less;
    } cases[] = {
        {"Z 2.json", "Z 12.json", true},
        {"Z 12.json", "Z 2.json", false},
        {"Z 3.json", "Z 3.json", false},
        {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json", true},
        {"Z9", "Z10", true},
        {"Z 007", "Z 7", false},             // equal value: fewer leading zeros first
        {"Z 7", "Z 007", true},
        {"a2b10", "a2b9", false},            // every run compares by value
        {"abc", "ABD", true},                // letters without regard to case
        {"ABC", "abc", true},                // equal but for case: by bytes
        {"Z", "Z1", true},                   // the shorter first
        {"Z 99999999999999999999999", "Z 100000000000000000000000", true},  // longer than any integer type
        {"Z1.json", "Z1a.json", true},       // '.' before letters, as by bytes
        {"Ü1", "Ü10", true},
        {"z.json", "Ü.json", true},          // non-ASCII after ASCII
    };
    // One line checks the whole table, so the pair is printed to show which row failed.
    for (const auto& c : cases) EXPECT_EQ(natural_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// The files are created out of order, and a directory listing promises no order of its own. The
// lower-case "z 4.json" has to land between 3 and 5; by bytes it would come after all the names
// with a capital Z.
TEST_F(Rules, JsondirListsTheFilesInNaturalOrder) {
    for (const char* name : {"Z 12.json", "Z 5.json", "Z 3.json", "Z 14.json", "z 4.json", "Z 1.json"})
        write_file(dir / name, "{}");
    ASSERT_TRUE(check_jsondir(text(dir), data).ready);
    EXPECT_EQ(data.json_inlist, (std::vector<fs::path>{dir / "Z 1.json", dir / "Z 3.json", dir / "z 4.json",
                                                       dir / "Z 5.json", dir / "Z 12.json", dir / "Z 14.json"}));
}

// Going back to the source page validates it again: folders the user chose
// stay, a new input presets both again.
TEST_F(Rules, OutputFoldersChosenByTheUserSurviveUntilTheInputChanges) {
    write_file(dir / "a.json", "{}");
    write_file(tmp / "Andere" / "b.json", "{}");
    // The first check of an input presets both folders; the assignments below stand for the user's
    // own choice on the later pages.
    ASSERT_TRUE(check_jsondir(text(dir), data).ready);
    data.csv_outdir = text(tmp / "Ausgabe");
    data.csv_filterdir = text(tmp / "Filter");
    // The same folder again is no new input, so both choices stay, although neither folder exists
    // on disk.
    ASSERT_TRUE(check_jsondir(text(dir), data).ready);
    EXPECT_EQ(data.csv_outdir, text(tmp / "Ausgabe"));
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Filter"));

    ASSERT_TRUE(check_jsondir(text(tmp / "Andere"), data).ready);
    EXPECT_EQ(data.csv_outdir, text(tmp / "Andere"));
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Andere"));

    data.csv_outdir = text(tmp / "Ausgabe");
    // The last input was the folder "Andere", so this file is a new input and presets the output
    // folder again. The second call with the same file then leaves the user's folder alone.
    ASSERT_TRUE(check_jsonfile(text(dir / "a.json"), data).ready);
    EXPECT_EQ(data.csv_outdir, text(dir));
    data.csv_outdir = text(tmp / "Ausgabe");
    ASSERT_TRUE(check_jsonfile(text(dir / "a.json"), data).ready);
    EXPECT_EQ(data.csv_outdir, text(tmp / "Ausgabe"));
}

// The filter folder is the output folder, wherever the user moves that,
// until the user picks a filter folder of its own; a new input starts over.
TEST_F(Rules, FilterFolderFollowsTheOutputFolderUntilTheUserPicksOne) {
    write_file(dir / "a.json", "{}");
    // These folders must exist, because check_csvoutdir and check_filterdir refuse a missing one.
    for (const char* name : {"Ausgabe", "Ausgabe 2", "Filter", "Andere"}) fs::create_directories(tmp / name);
    ASSERT_TRUE(check_jsondir(text(dir), data).ready);
    EXPECT_EQ(data.csv_filterdir, text(dir));
    ASSERT_TRUE(check_csvoutdir(text(tmp / "Ausgabe"), data).ready);
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Ausgabe"));

    // Shown on its page, the followed folder stays a follower.
    ASSERT_TRUE(check_filterdir(data.csv_filterdir, data).ready);
    ASSERT_TRUE(check_csvoutdir(text(tmp / "Ausgabe 2"), data).ready);
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Ausgabe 2"));

    // Choosing a folder other than the output folder ends the following: the next check_csvoutdir
    // moves the output to "Ausgabe" while the filter folder stays at "Filter".
    ASSERT_TRUE(check_filterdir(text(tmp / "Filter"), data).ready);
    ASSERT_TRUE(check_csvoutdir(text(tmp / "Ausgabe"), data).ready);
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Filter"));
    ASSERT_TRUE(check_jsondir(text(dir), data).ready);  // the same input: the choice stays
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Filter"));

    write_file(tmp / "Andere" / "b.json", "{}");
    // A new input drops the user's filter folder and turns the following on again, which the move
    // to "Ausgabe" below confirms.
    ASSERT_TRUE(check_jsondir(text(tmp / "Andere"), data).ready);
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Andere"));
    ASSERT_TRUE(check_csvoutdir(text(tmp / "Ausgabe"), data).ready);
    EXPECT_EQ(data.csv_filterdir, text(tmp / "Ausgabe"));
}

// Two kinds of refusal are tried on both checks: a file system that takes no new folder from
// anyone, and a folder whose permission bits forbid writing.
TEST_F(Rules, OutputFoldersThatTakeNoNewFolderAreRefused) {
    data.csv_outdir = "vorher";
    for (const auto check : {check_csvoutdir, check_filterdir}) {
        // /proc exists, yet not even root can create a folder in it, so this half needs no change
        // of user. The reason in the message belongs to the failed attempt, not to /proc itself.
        const Page_Check proc = check("/proc", data);
        EXPECT_FALSE(proc.ready);
        EXPECT_EQ(proc.status, "Fehler, in das Verzeichnis \"/proc\" kann nicht geschrieben werden: nicht vorhanden.\n");
        EXPECT_EQ(proc.colour, Text_Colour::error);
    }
    // A refused folder must not replace the one stored before.
    EXPECT_EQ(data.csv_outdir, "vorher");

    const fs::path locked = dir / "nur lesen";
    fs::create_directories(locked);
    // The unprivileged user must be able to read and enter each folder on the way down; otherwise
    // the checks would fail on reaching the folder and not on writing to it.
    const auto reachable = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(tmp.path(), reachable | fs::perms::owner_write);
    fs::permissions(dir, reachable | fs::perms::owner_write);
    fs::permissions(locked, reachable);
    // Root ignores permission bits, so the checks have to run as another user to be refused. Both
    // statuses come back joined in one string, and the local data keeps the fixture's data out of
    // it.
    const std::string statuses = test_as_unprivileged([&] {
        JP_App_Data mine;
        return check_csvoutdir(text(locked), mine).status + check_filterdir(text(locked), mine).status;
    });
    // Gives write permission back for the last check, which expects the same folder to be
    // accepted.
    fs::permissions(locked, fs::perms::owner_all);
    const std::string refused =
        "Fehler, in das Verzeichnis \"" + text(locked) + "\" kann nicht geschrieben werden: keine Berechtigung.\n";
    EXPECT_EQ(statuses, refused + refused);
    // The probe leaves nothing behind in a folder it may write.
    EXPECT_TRUE(check_csvoutdir(text(locked), data).ready);
    EXPECT_TRUE(fs::is_empty(locked));
}

// A commit that stopped after the new set stood in place (its tidying up
// failed) is finished as soon as its folder is chosen, and the page says so.
TEST_F(Rules, CsvoutdirFinishesAnInterruptedCommitAtOnce) {
    // Clears the hook even if an ASSERT leaves the test early; a hook left set would make later
    // tests in this process throw.
    struct HookRemoved {
        ~HookRemoved() { set_step_hook({}); }
    } hook_removed;
    // Throws at the step that removes the old set. By then the new set is in place, so the run
    // still reports success and only the tidying up is left over.
    set_step_hook([](std::string_view step) {
        if (step == "commit:remove-old-set") throw std::runtime_error("Aufräumen fehlgeschlagen");
    });
    testing::internal::CaptureStdout();
    const RunResult run = run_parser({.json_list = test::example_paths(), .csv_dir = dir});
    testing::internal::GetCapturedStdout();
    // The root logger is shared by the whole process; its file outputs are detached before the
    // folder is examined and later deleted.
    log::root().remove_file_outputs();
    // The hook must be off before the folder check, or finishing the commit could run into the
    // same exception.
    set_step_hook({});
    ASSERT_TRUE(run.status) << run.message;
    // This leftover folder shows that the commit really was interrupted; without it the check
    // below would have nothing to finish.
    ASSERT_TRUE(fs::exists(dir / "CSVs.uebernahme"));

    const Page_Check check = check_csvoutdir(text(dir), data);
    EXPECT_TRUE(check.ready);
    // The notice comes first and the usual warning follows, because the finished set has CSV files
    // in "CSVs".
    EXPECT_EQ(check.status, "Eine unterbrochene Übernahme in " + text(dir / "CSVs") + " wurde abgeschlossen.\n" +
                                std::string(texts::outdir::csv_warning));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before the comparison. The exact
    // list also proves that "CSVs.uebernahme" is gone.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"CSVs", "Dokumente"}));
    EXPECT_EQ(check_csvoutdir(text(dir), data).status, texts::outdir::csv_warning);  // said once
}

// These texts end without a line break, unlike those of check_jsonfile, and the comparison is
// exact.
TEST_F(Rules, JsondirErrors) {
    write_file(dir / "sub" / "c.json", "{}");
    write_file(dir / "datei.json", "{}");
    struct Case {
        fs::path path;
        std::string_view status;
    } const cases[] = {
        {dir / "fehlt", "Fehler, das Verzeichnis existiert nicht oder ist nicht lesbar."},
        {dir / "datei.json", "Fehler, es wurde eine Datei gewählt und kein Verzeichnis."},
    };
    for (const auto& c : cases) {
        const Page_Check check = check_jsondir(text(c.path), data);
        EXPECT_FALSE(check.ready);
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.colour, Text_Colour::error);
    }
    // With this file gone, only sub/c.json remains, and a file in a subfolder does not count.
    fs::remove(dir / "datei.json");
    data.json_inlist = {"old.json"};
    const Page_Check only_in_sub = check_jsondir(text(dir), data);
    EXPECT_FALSE(only_in_sub.ready);
    EXPECT_EQ(only_in_sub.status, "Fehler, das Verzeichnis enthält keine JSON-Dateien.");
    // Unlike a failed file check, a readable folder without JSON files empties the list, so no old
    // names linger.
    EXPECT_TRUE(data.json_inlist.empty());

    data.json_path = "x";
    EXPECT_FALSE(check_jsondir("", data).ready);
    EXPECT_EQ(data.json_path, "");
}

// One pair of typed values with the messages expected for it; in the accepted table the message is
// left empty.
struct Zno_Case {
    std::string from;
    std::string to;
    std::string message;
};

TEST(FilterZno, MessagesInTheirOrderAndValuesStoredOnlyWhenValid) {
    // Complaints about the first field come before those about the second, and the order of the
    // two is judged last, only if both are digits. "5" and "0" give two lines, as 0 is not above 0
    // and also below 5; "000" and "00" are equal, so the order line is missing. The last pair is
    // too large for 64 bits and still compares correctly.
    const Zno_Case cases[] = {
        {"", "", "Die Z-Nr. von ist ungültig!\nDie Z-Nr. bis ist ungültig!\n"},
        {"0", "5", "Der Wert für Z-Nr. von muss größer 0 sein!\n"},
        {"5", "0", "Der Wert für Z-Nr. bis muss größer 0 sein!\nDie Z-Nr. bis muss größer als die Z-Nr. von sein!\n"},
        {"5", "3", "Die Z-Nr. bis muss größer als die Z-Nr. von sein!\n"},
        {" 5", "9", "Die Z-Nr. von ist ungültig!\n"},
        {"+5", "9", "Die Z-Nr. von ist ungültig!\n"},
        {"5.0", "9", "Die Z-Nr. von ist ungültig!\n"},
        {"٣", "9", "Die Z-Nr. von ist ungültig!\n"},
        {"000", "00", "Der Wert für Z-Nr. von muss größer 0 sein!\nDer Wert für Z-Nr. bis muss größer 0 sein!\n"},
        {"100000000000000000000", "99999999999999999999", "Die Z-Nr. bis muss größer als die Z-Nr. von sein!\n"},
    };
    for (const auto& c : cases) {
        JP_App_Data data;
        // Starting values that differ from the input make it visible if a refused pair were
        // stored.
        data.filter_zno_start = "1";
        data.filter_zno_end = "2";
        const Page_Check check = check_filterzno(c.from, c.to, data);
        EXPECT_FALSE(check.ready) << c.from << " / " << c.to;
        EXPECT_EQ(check.status, c.message) << c.from << " / " << c.to;
        EXPECT_EQ(data.filter_zno_start, "1");
        EXPECT_EQ(data.filter_zno_end, "2");
    }
    // Equal bounds are allowed. "9" and "0010" pass because 10 is above 9, although as plain text
    // "0010" would sort first.
    const Zno_Case accepted[] = {{"3", "3", ""}, {"007", "9", ""}, {"12", "15", ""}, {"9", "0010", ""},
                                 {"99999999999999999999", "100000000000000000000", ""}};
    for (const auto& c : accepted) {
        JP_App_Data data;
        const Page_Check check = check_filterzno(c.from, c.to, data);
        EXPECT_TRUE(check.ready) << c.from << " / " << c.to;
        EXPECT_EQ(check.status, "");
        // The values are stored as typed, leading zeros included: "007" stays "007".
        EXPECT_EQ(data.filter_zno_start, c.from);
        EXPECT_EQ(data.filter_zno_end, c.to);
    }
}

// An empty field the user has not typed into yet is not scolded; the page
// still is not ready. Wrong input is shown at once.
TEST(FilterZno, AnUntouchedEmptyFieldWaitsForInput) {
    struct Case {
        std::string from, to;
        Zno_Entered entered;
        std::string message;
    };
    // Silence is only for an empty field not yet entered: "x" is reported even with both flags
    // false, and an empty first field is reported once its flag is true.
    const Case cases[] = {
        {"", "", {false, false}, ""},
        {"5", "", {true, false}, ""},
        {"", "", {true, false}, "Die Z-Nr. von ist ungültig!\n"},
        {"x", "", {false, false}, "Die Z-Nr. von ist ungültig!\n"},
        {"0", "", {true, false}, "Der Wert für Z-Nr. von muss größer 0 sein!\n"},
        {"", "3", {false, true}, ""},
    };
    for (const Case& c : cases) {
        JP_App_Data data;
        const Page_Check check = check_filterzno(c.from, c.to, data, c.entered);
        EXPECT_FALSE(check.ready) << c.from << " / " << c.to;
        EXPECT_EQ(check.status, c.message) << c.from << " / " << c.to;
        // The pair is stored together or not at all: a valid "5" with an empty second field leaves
        // the start empty.
        EXPECT_EQ(data.filter_zno_start, "");
    }
}

// One day is a valid range, since it runs from 00:00:00 to 23:59:59 of the same date.
TEST(FilterDate, StoresDayBoundsAndLabelsAlsoWhenReversed) {
    JP_App_Data data;
    const auto jan1 = chr::year{2024} / chr::January / 1;
    const auto jan2 = chr::year{2024} / chr::January / 2;
    const Date_Check ok = check_filterdate(jan1, jan1, data);
    EXPECT_TRUE(ok.check.ready);
    EXPECT_EQ(ok.from_label, "Datum von: 01.01.2024 (00:00:00)");
    EXPECT_EQ(ok.to_label, "Datum bis: 01.01.2024 (23:59:59)");
    EXPECT_EQ(ok.check.status, "");

    // Unlike the Z numbers, reversed dates are stored although the check is not ready, so filled
    // bounds alone do not mean a valid range.
    const Date_Check reversed = check_filterdate(jan2, jan1, data);
    EXPECT_FALSE(reversed.check.ready);
    EXPECT_EQ(reversed.check.status, "Das von/Start Datum muss vor dem bis/End Datum liegen oder gleich sein!");
    EXPECT_EQ(format_label_date(*data.filter_date_start), "02.01.2024 (00:00:00)");
    EXPECT_EQ(format_label_date(*data.filter_date_end), "01.01.2024 (23:59:59)");
}

// The buttons count down from the given year, newest first. A year's range starts on 1 January at
// 00:00:00 and ends on 31 December at 23:59:59.
TEST(FilterDate, YearButtonsAndTheirBounds) {
    EXPECT_EQ(year_button_years(2026), (std::array<int, 6>{2026, 2025, 2024, 2023, 2022, 2021}));
    EXPECT_EQ(format_label_date(set_time_000000(2025)), "01.01.2025 (00:00:00)");
    EXPECT_EQ(format_label_date(set_time_235959(2024)), "31.12.2024 (23:59:59)");
}

TEST_F(Rules, CsvoutdirChecksTheFolderAndWarnsAboutCsvFilesInItsCsvsFolder) {
    write_file(dir / "datei.txt", "");
    data.csv_outdir = "vorher";
    // An empty field gives no message, is not ready and leaves the stored folder as it was.
    EXPECT_EQ(check_csvoutdir("", data).status, "");
    EXPECT_FALSE(check_csvoutdir("", data).ready);
    EXPECT_EQ(data.csv_outdir, "vorher");

    const Page_Check missing = check_csvoutdir(text(dir / "fehlt"), data);
    EXPECT_EQ(missing.status, "Fehler, das Verzeichnis existiert nicht oder ist nicht lesbar.\n");
    EXPECT_FALSE(missing.ready);
    const Page_Check file = check_csvoutdir(text(dir / "datei.txt"), data);
    EXPECT_EQ(file.status, "Fehler, es wurde eine Datei ausgewählt und kein Verzeichnis.\n");
    EXPECT_EQ(file.colour, Text_Colour::error);
    EXPECT_EQ(data.csv_outdir, "vorher");

    // A CSV file directly in the chosen folder raises no warning; only those in its "CSVs"
    // subfolder do, as the next step shows.
    write_file(dir / "a.csv", "");
    const Page_Check direct = check_csvoutdir(text(dir), data);
    EXPECT_TRUE(direct.ready);
    EXPECT_EQ(direct.status, "");
    EXPECT_EQ(data.csv_outdir, text(dir));

    write_file(dir / "CSVs" / "a.csv", "");
    const Page_Check warned = check_csvoutdir(text(dir), data);
    // The warning does not block the page: the folder is still ready.
    EXPECT_TRUE(warned.ready);
    EXPECT_EQ(warned.status, texts::outdir::csv_warning);
    EXPECT_EQ(warned.colour, Text_Colour::warn);
}

TEST_F(Rules, FilterdirNoticeWarningAndErrors) {
    write_file(dir / "datei.txt", "");
    data.csv_outdir = text(dir);
    const Page_Check same = check_filterdir(text(dir), data);
    EXPECT_TRUE(same.ready);
    EXPECT_EQ(same.status,
              "Info! Das CSV-Verzeichnis ist das gleiche wie das Verzeichnis für die gefilterten CSV-Dateien!\n"
              "Das ist OK, da ein Unterverzeichnis für die gefilterten Dateien angelegt wird!\n");
    EXPECT_EQ(same.colour, Text_Colour::info);  // a notice, no fault
    EXPECT_EQ(data.csv_filterdir, text(dir));

    EXPECT_EQ(check_filterdir(text(dir) + "/", data).status, "");  // another spelling counts as another folder

    write_file(dir / "a.csv", "");
    // Here a CSV file directly in the folder is enough for the warning, unlike in check_csvoutdir,
    // and the warning replaces the notice about the same folder.
    const Page_Check warned = check_filterdir(text(dir), data);
    EXPECT_EQ(warned.status, texts::outdir::csv_warning);
    EXPECT_EQ(warned.colour, Text_Colour::warn);

    EXPECT_EQ(check_filterdir(text(dir / "datei.txt"), data).status,
              "Fehler, es wurde eine Datei und kein Verzeichnis ausgewählt.\n");
    EXPECT_EQ(check_filterdir(text(dir / "fehlt"), data).status,
              "Fehler, das Verzeichnis existiert nicht oder ist nicht lesbar.\n");
    // An empty field clears the stored filter folder, whereas check_csvoutdir keeps its old value.
    EXPECT_FALSE(check_filterdir("", data).ready);
    EXPECT_EQ(data.csv_filterdir, "");
}

}  // namespace
}  // namespace kfk::wizard
