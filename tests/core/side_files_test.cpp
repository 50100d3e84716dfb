/*
 * Pins how the files beside a set folder get their names, places and numbers, and how they are
 * written and removed. The first two tests need no files: they compare names, and paths built from
 * the folder, set name and number of a place. The other two work in a temporary directory and
 * compare its content before and after a commit or a removal.
 */
#include "core/side_files.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

TEST(SideFileNames, FollowTheSetFolderTheyDescribe) {
    struct Case {
        SideFile kind;
        std::string set_name;
        unsigned number;
        std::string name;
    };
    const std::vector<Case> cases{
        {SideFile::validation_log, "CSVs", 1, "_Validierung.log"},
        {SideFile::validation_log, "CSVs_Z12-Z15", 1, "_Validierung_CSVs_Z12-Z15.log"},
        {SideFile::validation_log, "CSVs", 2, "_Validierung_2.log"},
        {SideFile::tse_check_log, "Kasse; ä 1", 3, "_TSE-Pruefung_Kasse; ä 1_3.log"},
        {SideFile::tse_export_log, "CSVs", 1, "_TSE-Abgleich.log"},
        {SideFile::report_page, "CSVs", 1, "Bericht.html"},
        {SideFile::report_data, "CSVs", 1, "Bericht.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(side_file_name(c.kind, {"/a", c.set_name, c.number}), c.name);
        // is_side_file_of is given no number, so the way back from name to set is asked for first
        // names only.
        if (c.number == 1) {
            EXPECT_TRUE(is_side_file_of(c.name, c.set_name)) << c.name;
        }
    }
    // A filtered set's lists are no side files of "CSVs", and the report and
    // the hand-over archive belong to the conversion's set alone.
    EXPECT_FALSE(is_side_file_of("_Validierung_CSVs_Z12-Z15.log", "CSVs"));
    EXPECT_FALSE(is_side_file_of("_Validierung.log", "CSVs_Z12-Z15"));
    EXPECT_FALSE(is_side_file_of("Bericht.html", "CSVs_Z12-Z15"));
    EXPECT_TRUE(is_side_file_of("DSFinV-K_K1_2024-01-01_2024-01-31.zip", "CSVs"));
    // Something must stand between the archive's prefix and ".zip".
    EXPECT_FALSE(is_side_file_of("DSFinV-K_.zip", "CSVs"));
    EXPECT_FALSE(is_side_file_of("Bericht.html.alt", "CSVs"));
    // std::filesystem sees an empty last component after a trailing slash, so a bare parent_path()
    // would give the set folder itself instead of the folder around it.
    EXPECT_EQ(side_file_place("/x/Export/CSVs/").folder, fs::path("/x/Export"));
    EXPECT_EQ(side_file_place("CSVs").folder, fs::path("."));
}

TEST(SideFileNames, NoTwoSetsOfOneRunShareAList) {
    // One object serves the whole run, since the numbers depend on the places it has already given
    // out.
    SideFilePlaces beside;
    EXPECT_EQ(beside.place_for("/a/CSVs").number, 1u);
    EXPECT_EQ(beside.place_for("/b/CSVs").number, 1u);  // other folders, other places
    EXPECT_EQ(beside.place_for("/a/CSVs/").number, 2u);  // the same set twice

    SideFilePlaces in_one("/logs");
    std::vector<std::string> names;
    // The order matters. "/b/Export" is the second Export and takes "_Validierung_Export_2.log",
    // which would also be the first name of the set "Export_2", so that one moves on to "_2_2".
    for (const char* set : {"/a/Export", "/b/Export", "/c/Export_2", "/d/CSVs", "/e/CSVs"})
        // generic: the names with '/' on every system
        names.push_back(side_file_path(SideFile::validation_log, in_one.place_for(set)).generic_string());
    EXPECT_EQ(names, (std::vector<std::string>{"/logs/_Validierung_Export.log", "/logs/_Validierung_Export_2.log",
                                               "/logs/_Validierung_Export_2_2.log", "/logs/_Validierung.log",
                                               "/logs/_Validierung_2.log"}));
}

TEST(SideFileWriter, PreviousFileStandsUntilCommitAndNothingElseIsLeft) {
    test::TempDir dir;
    const fs::path target = dir / "_Validierung.log";
    test::write_file(target, "vorher");
    {
        // Leaves its scope without a commit, so its text must vanish and the old content stay.
        SideFileWriter dropped(target);
        dropped.write("halb");
        EXPECT_EQ(test::read_file(target), "vorher");
    }
    EXPECT_EQ(test::read_file(target), "vorher");
    // One entry in the folder means that no working file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    SideFileWriter writer(target);
    writer.write("neu, ");
    writer.write("ganz");
    EXPECT_EQ(test::read_file(target), "vorher");
    writer.commit();
    EXPECT_EQ(test::read_file(target), "neu, ganz");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(SideFileRemoval, OnlyTheOldSetsFilesGoAndLinksGoAsLinks) {
    test::TempDir dir;
    fs::create_directories(dir / "CSVs");
    test::write_file(dir / "ziel.txt", "bleibt");
    KFK_LINK_OR_SKIP(fs::create_symlink(dir / "ziel.txt", dir / "Bericht.html"));
    test::write_file(dir / "_Validierung.log", "alt");
    test::write_file(dir / "_TSE-Pruefung.log", "schon neu");
    test::write_file(dir / "_Validierung_CSVs_Z1-Z2.log", "anderer Satz");
    fs::create_directories(dir / "_TSE-Abgleich.log");  // no file: left for its writer to refuse
    // The kinds in braces are spared: their files may already belong to the new set. The empty
    // result also shows that the folder left in place is not reported.
    EXPECT_TRUE(remove_side_files_of_old_set(dir / "CSVs", {SideFile::tse_check_log}).empty());
    // symlink_status looks at the link itself; a plain exists() would follow it to its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Bericht.html")));
    EXPECT_FALSE(fs::exists(dir / "_Validierung.log"));
    EXPECT_EQ(test::read_file(dir / "ziel.txt"), "bleibt");
    EXPECT_EQ(test::read_file(dir / "_TSE-Pruefung.log"), "schon neu");
    EXPECT_EQ(test::read_file(dir / "_Validierung_CSVs_Z1-Z2.log"), "anderer Satz");
    EXPECT_TRUE(fs::is_directory(dir / "_TSE-Abgleich.log"));
}

}  // namespace
}  // namespace kfk
