// The files beside a set are whole or absent and never written through what
// someone put in their place: a link, a pipe or a folder at a side file's
// name is refused with its name, temporaries of killed writers go, a set on a
// medium that takes no files is validated into another folder, and a new set
// carries no verdict of an older one beside it.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/side_files.hpp"
#include "hostile_support.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

const std::string PARSER_CONSOLE = PARSER_CONSOLE_EXE;

// Relative path -> what stands there: the bytes of a file, a link's target,
// or the kind of anything else. Folders count by their entries.
using Tree = std::map<std::string, std::string>;

Tree everything_below(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status)) tree[name] = test::read_file(entry.path());
        else if (fs::is_directory(status)) tree[name] = "<Ordner>";
        else tree[name] = "<anderes>";
    }
    return tree;
}

// What changed between two trees: names added, removed or with other content.
std::vector<std::string> changes(const Tree& before, const Tree& after) {
    std::vector<std::string> changed;
    for (const auto& [name, content] : after) {
        const auto was = before.find(name);
        if (was == before.end()) changed.push_back("+ " + name);
        else if (was->second != content) changed.push_back("~ " + name);
    }
    for (const auto& [name, content] : before)
        if (!after.contains(name)) changed.push_back("- " + name);
    std::sort(changed.begin(), changed.end());
    return changed;
}

// A folder with a converted set ("Export; ä 1/CSVs"), its copy under
// another name ("Export; ä 1/Kasse 2") and, outside both, a file that a
// planted link points to.
class SideFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(convert(example_paths(), base).result.status);
        fs::copy(base / "CSVs", base / "Kasse 2", fs::copy_options::recursive);
        fs::remove(base / "Kasse 2" / "_Parsing.log");
        test::write_file(secret, "nicht überschreiben\n");
    }
    ProgramRun console(const std::vector<std::string>& args) const {
        ProgramRun run = run_program(PARSER_CONSOLE, args, dir.path());
        EXPECT_FALSE(run.timed_out);
        return run;
    }

    test::TempDir dir;
    const fs::path base = dir / "Export; ä 1";
    const fs::path secret = dir / "geheim.txt";
};

TEST_F(SideFiles, WhatStandsInASideFilesPlaceIsRefusedWithItsName) {
    struct Case {
        const char* what;
        std::string name;  // beside the sets
        enum { link, pipe, folder } planted;
        std::vector<std::string> args;
        std::string refusal;  // the end of the message
    };
    const std::string csvs = (base / "CSVs").string();
    const std::string other = (base / "Kasse 2").string();
    const std::string link_reason = "symbolische Verknüpfung, wird nicht verfolgt";
    const std::vector<Case> cases{
        {"validation of CSVs", "_Validierung.log", Case::link, {"--validate-set", csvs}, link_reason},
        {"validation of another set", "_Validierung_Kasse 2.log", Case::link, {"--validate-set", other}, link_reason},
        {"signature check of CSVs", "_TSE-Pruefung.log", Case::link, {"--validate-set", csvs, "--verify-tse"}, link_reason},
        {"signature check of another set", "_TSE-Pruefung_Kasse 2.log", Case::link,
         {"--validate-set", other, "--verify-tse"}, link_reason},
        {"a pipe", "_Validierung.log", Case::pipe, {"--validate-set", csvs}, "keine reguläre Datei"},
        {"a folder", "_TSE-Pruefung.log", Case::folder, {"--validate-set", csvs, "--verify-tse"}, "ist ein Ordner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path planted = base / c.name;
        if (c.planted == Case::link) fs::create_symlink(secret, planted);
        if (c.planted == Case::pipe) {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0);
        }
        if (c.planted == Case::folder) fs::create_directory(planted);
        const Tree before = everything_below(dir.path());

        const ProgramRun run = console(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Verwenden von " + planted.string() + " fehlgeschlagen: " + c.refusal), std::string::npos)
            << run.err;
        // Whatever else the run wrote is a whole side file of its own; nothing
        // was written through the planted entry, and no temporary is left.
        for (const std::string& change : changes(before, everything_below(dir.path()))) {
            EXPECT_TRUE(change == "+ Export; ä 1/_Validierung.log" ||
                        change == "+ Export; ä 1/_Validierung_Kasse 2.log")
                << change;
        }
        EXPECT_EQ(test::read_file(secret), "nicht überschreiben\n");
        fs::remove_all(planted);
        for (const char* written : {"_Validierung.log", "_Validierung_Kasse 2.log"}) fs::remove(base / written);
    }
}

// A conversion puts a new set in place: links planted at the old set's side
// file names go as links (what they point to stays), and the new report and
// lists are plain files of this run.
TEST_F(SideFiles, ConversionReplacesLinksBesideTheOldSetByItsOwnFiles) {
    for (const char* name : {"_Validierung.log", "_TSE-Pruefung.log", "Bericht.html"})
        fs::create_symlink(secret, base / name);
    std::vector<std::string> args{"-o", base.string(), "--validate", "--verify-tse", "--report"};
    for (const fs::path& file : example_paths()) args.push_back(file.string());
    const ProgramRun run = console(args);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"_Validierung.log", "_TSE-Pruefung.log", "Bericht.html"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(base / name))) << name;
    }
    EXPECT_EQ(test::read_file(secret), "nicht überschreiben\n");
}

// A run killed between writing a side file and renaming it left its
// temporary; the previous file is whole, and the next write removes the
// temporary. A temporary whose writer still runs is not touched.
TEST_F(SideFiles, TemporariesOfKilledWritersGoThoseOfRunningOnesStay) {
    const fs::path log = base / "_Validierung.log";
    test::write_file(log, "voriger Bericht, ganz\n");
    const std::string prefix = side_file_temporary_prefix("_Validierung.log");
    const fs::path killed = base / (prefix + std::to_string(INT_MAX) + "-1");
    const fs::path running = base / (prefix + std::to_string(::getpid()) + "-1");
    test::write_file(killed, "halb geschrie");
    test::write_file(running, "wird gerade geschrieben");

    const ProgramRun run = console({"--validate-set", base.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(test::read_file(running), "wird gerade geschrieben");
    const std::string report = test::read_file(log);
    EXPECT_TRUE(report.starts_with("Prüfung des Exports ")) << report.substr(0, 80);
    EXPECT_NE(report.find("Vollständiger Bericht: " + log.string()), std::string::npos);
    // Only the report and the running writer's temporary stand beside the set.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(base))
        if (!entry.is_directory()) beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{running.filename().string(), "_Validierung.log"}));
}

// A set on a medium that takes no files: with --log-dir the lists go there
// and nothing at all is written where the sets are; two sets of one folder
// name get their own numbered lists.
TEST_F(SideFiles, LogDirTakesTheListsOfSetsThatMustNotBeWritten) {
    const fs::path second = dir / "Stick; 2";
    fs::create_directories(second);
    fs::copy(base / "CSVs", second / "CSVs", fs::copy_options::recursive);
    const fs::path logs = dir / "Berichte ü";
    fs::create_directories(logs);
    const Tree before = everything_below(dir.path());
    if (::geteuid() != 0) {  // as root, the snapshot alone proves it
        fs::permissions(base, fs::perms::owner_write, fs::perm_options::remove);
        fs::permissions(second, fs::perms::owner_write, fs::perm_options::remove);
    }

    const ProgramRun run =
        console({"--validate-set", base.string(), (second / "CSVs").string(), "--verify-tse", "--log-dir", logs.string()});
    fs::permissions(base, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(second, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(changes(before, everything_below(dir.path())),
              (std::vector<std::string>{"+ Berichte ü/_TSE-Pruefung.log", "+ Berichte ü/_TSE-Pruefung_2.log",
                                        "+ Berichte ü/_Validierung.log", "+ Berichte ü/_Validierung_2.log"}));
    EXPECT_NE(run.out.find("Vollständiger Bericht: " + (logs / "_Validierung.log").string()), std::string::npos);
    EXPECT_NE(run.out.find("Vollständiger Bericht: " + (logs / "_Validierung_2.log").string()), std::string::npos);
    EXPECT_NE(test::read_file(logs / "_Validierung_2.log").find("Prüfung des Exports " + (second / "CSVs").string()),
              std::string::npos);
}

TEST_F(SideFiles, LogDirIsOnlyForExistingSetsAndMustExist) {
    const ProgramRun without_sets = console({"--log-dir", dir.path().string(), example_paths().front().string()});
    EXPECT_EQ(without_sets.status, 2);
    EXPECT_NE(without_sets.err.find("argument --log-dir: only allowed with argument --validate-set"), std::string::npos);
    const ProgramRun missing = console({"--validate-set", base.string(), "--log-dir", (dir / "fehlt").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("argument --log-dir: folder not found: " + (dir / "fehlt").string()), std::string::npos);
}

// The new set carries no verdict of the old one: its side files go when it
// is committed, those of other sets and the user's own files stay. The
// filtered set's commit in the same job (into a folder inside the output
// folder: the job's two locks do not refuse each other) removes only the
// files named after its own folder, and so leaves the list this job has just
// written for the whole set.
TEST_F(SideFiles, CommitRemovesTheOldSetsSideFilesOnly) {
    const fs::path filtered = base / "Gefiltert";
    const std::vector<fs::path> old_sets_files{
        base / "_Validierung.log",   base / "_TSE-Pruefung.log", base / "_TSE-Abgleich.log",
        base / "Bericht.html",       base / "Bericht.json",      base / "DSFinV-K_K1_2024-03-11_2024-03-13.zip",
        filtered / "_Validierung_CSVs_Z41-Z42.log", filtered / "_TSE-Pruefung_CSVs_Z41-Z42.log"};
    const std::vector<fs::path> kept{base / "_Validierung_Kasse 2.log", base / "_TSE-Pruefung_Kasse 2.log",
                                     base / "notiz.txt",                base / "Bericht.html.alt",
                                     base / "_Validierung_CSVs_Z41-Z42.log", filtered / "Bericht.html",
                                     filtered / "_Validierung.log"};
    for (const fs::path& file : old_sets_files) test::write_file(file, "alt\n");
    for (const fs::path& file : kept) test::write_file(file, "bleibt\n");

    std::vector<std::string> args{"-o",           base.string(), "--verify-tse", "--filter-znr", "41", "42",
                                  "--filterdir", filtered.string()};
    for (const fs::path& file : example_paths()) args.push_back(file.string());
    const ProgramRun run = console(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_directory(filtered / "CSVs_Z41-Z42"));
    for (const fs::path& file : old_sets_files) {
        if (file == base / "_TSE-Pruefung.log") {
            EXPECT_NE(test::read_file(file), "alt\n");  // written anew by this job before the filtered commit
        } else {
            EXPECT_FALSE(fs::exists(file)) << file;
        }
    }
    for (const fs::path& file : kept) EXPECT_EQ(test::read_file(file), "bleibt\n") << file;
}

}  // namespace
}  // namespace kfk::hardening
