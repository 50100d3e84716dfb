// A run stopped at every named step of its commit, killed or with the step
// failing, on the path of file systems that swap two names at once and on the
// path of those that cannot (exFAT, FAT, network shares). After the next
// job's recovery, "CSVs" holds the old or the new set whole, the user's own
// files stand where they were or in the new set, the log keeps its history,
// and nothing of the commit (marker, old folders) is left over. Each case
// also says what the user is told: the run's message, the recovery's record.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "core/export_folder.hpp"
#include "hostile_support.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

const std::string STEP_DRIVER = STEP_DRIVER_EXE;
constexpr int KILLED = 128 + 9;

using Files = std::map<std::string, std::string>;

// The 20 tables of the set in `folder`, by name (absent ones left out).
Files tables_of(const fs::path& folder) {
    Files tables;
    for (std::string_view name : DSFINVK_CSV_FILES)
        if (fs::exists(folder / name)) tables[std::string(name)] = test::read_file(folder / name);
    return tables;
}

// Every file below the folder that is not a table or the log: the user's
// own files and, in "Dokumente", the documents.
Files others_of(const fs::path& folder) {
    Files files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "_Parsing.log" || name.ends_with(".csv") || name == "index.xml" ||
            name.ends_with(".dtd"))
            continue;
        files[fs::relative(entry.path(), folder).string()] = test::read_file(entry.path());
    }
    return files;
}

enum class Outcome { old_set, new_set };
enum class Said { nothing, completed, undone };

struct Step {
    const char* name;
    Outcome killed;  // what stands after a kill and the next job's recovery
    Said recovery_after_kill;
    Outcome failed;  // what stands after the step failed
    Said recovery_after_failure;
};

// A failure before the new set stands in place is undone at once and
// reported; one after it only leaves tidying up to the next job.
const Step EXCHANGE_STEPS[] = {
    {"commit:write-marker", Outcome::old_set, Said::nothing, Outcome::old_set, Said::nothing},
    {"commit:move-user-documents", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:move-user-files", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:exchange-documents", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:rename-old-documents", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:exchange-set", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:rename-old-set", Outcome::new_set, Said::completed, Outcome::new_set, Said::nothing},
    {"commit:remove-old-documents", Outcome::new_set, Said::completed, Outcome::new_set, Said::completed},
    {"commit:remove-old-set", Outcome::new_set, Said::completed, Outcome::new_set, Said::completed},
    {"commit:remove-marker", Outcome::new_set, Said::completed, Outcome::new_set, Said::completed},
};
const Step RENAME_STEPS[] = {
    {"commit:write-marker", Outcome::old_set, Said::nothing, Outcome::old_set, Said::nothing},
    {"commit:move-user-documents", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:move-user-files", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:set-aside-documents", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:place-documents", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:set-aside-set", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:place-set", Outcome::old_set, Said::undone, Outcome::old_set, Said::nothing},
    {"commit:remove-old-documents", Outcome::new_set, Said::completed, Outcome::new_set, Said::completed},
    {"commit:remove-old-set", Outcome::new_set, Said::completed, Outcome::new_set, Said::completed},
    {"commit:remove-marker", Outcome::new_set, Said::completed, Outcome::new_set, Said::completed},
};

struct Path {
    const char* what;
    std::vector<std::string> flags;  // of the driver
    std::vector<Step> steps;
};

const Path PATHS[] = {
    {"atomic exchange", {}, {std::begin(EXCHANGE_STEPS), std::end(EXCHANGE_STEPS)}},
    {"renames with a marker", {"--fallback"}, {std::begin(RENAME_STEPS), std::end(RENAME_STEPS)}},
};

std::string record_of(Said said, const fs::path& target) {
    switch (said) {
    case Said::nothing: return {};
    case Said::completed: return "INFO: Eine unterbrochene Übernahme in " + target.string() + " wurde abgeschlossen.";
    case Said::undone:
        return "INFO: Eine unterbrochene Übernahme in " + target.string() + " wurde rückgängig gemacht.";
    }
    return {};
}

// The base folder holds a set made from every example, with files of the
// user's own in both folders; the new run converts one closing only, so its
// tables differ from the old ones.
class CommitSteps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(convert(example_paths(), base).result.status);
        test::write_file(base / "CSVs" / "Notiz zum Export.txt", "vom Steuerberater");
        test::write_file(base / "CSVs" / "Anlagen" / "Kassenbuch.pdf", "%PDF");
        test::write_file(base / "Dokumente" / "Vertrag.pdf", "%PDF-1.4");
        old_tables = tables_of(base / "CSVs");
        user_files = others_of(base / "CSVs");
        documents = others_of(base / "Dokumente");
        log_before = test::read_file(base / "CSVs" / "_Parsing.log");
        ASSERT_TRUE(convert({example_path()}, dir / "Referenz").result.status);
        new_tables = tables_of(dir / "Referenz" / "CSVs");
        ASSERT_NE(new_tables, old_tables);
    }

    ProgramRun run_driver(const std::vector<std::string>& flags, const fs::path& case_base) const {
        std::vector<std::string> args = flags;
        for (const std::string& arg : {std::string("--"), std::string("-o"), case_base.string(), example_path().string()})
            args.push_back(arg);
        return run_program(STEP_DRIVER, args, dir.path());
    }

    // What must hold whatever the step: a whole set, the user's files, the
    // log's history, nothing of the commit left over.
    void expect_whole(const fs::path& case_base, Outcome outcome) const {
        EXPECT_EQ(tables_of(case_base / "CSVs"), outcome == Outcome::old_set ? old_tables : new_tables);
        EXPECT_EQ(others_of(case_base / "CSVs"), user_files);
        EXPECT_EQ(others_of(case_base / "Dokumente"), documents);
        EXPECT_TRUE(test::read_file(case_base / "CSVs" / "_Parsing.log").starts_with(log_before));
        for (const auto& entry : fs::directory_iterator(case_base)) {
            const std::string name = entry.path().filename().string();
            const bool left_by_the_run = name.starts_with("CSVs.unvollstaendig-") || name.starts_with("Dokumente.unvollstaendig-");
            EXPECT_TRUE(name == "CSVs" || name == "Dokumente" || (outcome == Outcome::old_set && left_by_the_run))
                << name;
        }
    }

    int copies = 0;
    int cases_run = 0;
    fs::path fresh_copy() {
        const fs::path case_base = dir / ("Lauf " + std::to_string(++copies));
        fs::create_directories(case_base);
        fs::copy(base, case_base, fs::copy_options::recursive);
        return case_base;
    }

    test::TempDir dir;
    const fs::path base = dir / "Export; ä 1";
    Files old_tables, new_tables, user_files, documents;
    std::string log_before;
};

// The tables name every step a commit passes, and in this order.
TEST_F(CommitSteps, TablesNameEveryStepOfTheCommit) {
    for (const Path& path : PATHS) {
        SCOPED_TRACE(path.what);
        std::vector<std::string> flags = path.flags;
        flags.push_back("--trace");
        const fs::path case_base = fresh_copy();
        const ProgramRun run = run_driver(flags, case_base);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> passed;
        for (std::size_t at = 0; (at = run.err.find("STEP commit:", at)) != std::string::npos;) {
            const std::size_t end = run.err.find('\n', at);
            passed.push_back(run.err.substr(at + 5, end - at - 5));
            at = end;
        }
        std::vector<std::string> named;
        for (const Step& step : path.steps) named.emplace_back(step.name);
        EXPECT_EQ(passed, named);
        EXPECT_NE(run.err.find("STEP closing:" + example_path().filename().string()), std::string::npos);
        expect_whole(case_base, Outcome::new_set);
    }
}

TEST_F(CommitSteps, KilledAtAnyStepTheNextJobLeavesAWholeSet) {
    {
        SCOPED_TRACE("killed before its closing");
        const fs::path case_base = fresh_copy();
        EXPECT_EQ(run_driver({"--kill-at", "closing:" + example_path().filename().string()}, case_base).status, KILLED);
        EXPECT_TRUE(recover_interrupted_commits(case_base).empty());
        expect_whole(case_base, Outcome::old_set);
    }
    for (const Path& path : PATHS) {
        for (const Step& step : path.steps) {
            SCOPED_TRACE(std::string(path.what) + ", killed at " + step.name);
            const fs::path case_base = fresh_copy();
            std::vector<std::string> flags = path.flags;
            flags.insert(flags.end(), {"--kill-at", step.name});
            EXPECT_EQ(run_driver(flags, case_base).status, KILLED);

            const std::vector<std::string> records = recover_interrupted_commits(case_base);
            const std::string expected = record_of(step.recovery_after_kill, case_base / "CSVs");
            EXPECT_EQ(records, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
            expect_whole(case_base, step.killed);
            EXPECT_TRUE(recover_interrupted_commits(case_base).empty());  // said once
        }
    }
}

TEST_F(CommitSteps, AFailedStepIsUndoneOrLeavesTheNewSetInPlace) {
    for (const Path& path : PATHS) {
        for (const Step& step : path.steps) {
            SCOPED_TRACE(std::string(path.what) + ", failing at " + step.name);
            const fs::path case_base = fresh_copy();
            std::vector<std::string> flags = path.flags;
            flags.insert(flags.end(), {"--fail-at", step.name});
            const ProgramRun run = run_driver(flags, case_base);
            const std::string reason = std::string("Schritt ") + step.name + " fehlgeschlagen (Test)";
            if (step.failed == Outcome::old_set) {
                EXPECT_EQ(run.status, 1);
                const fs::path partial = test::unfinished_set(case_base);
                const std::string record = "ERROR: Export abgebrochen, der Satz in " + partial.string() +
                                           " ist unvollständig und darf nicht weitergegeben werden. Die Tabellen in " +
                                           (case_base / "CSVs").string() +
                                           " sind unverändert; _Parsing.log verzeichnet den abgebrochenen Lauf. "
                                           "Grund: " + reason + "\n";
                EXPECT_NE(run.err.find(record), std::string::npos) << run.err;
                EXPECT_NE(test::read_file(case_base / "CSVs" / "_Parsing.log").find(record), std::string::npos);
            } else {
                EXPECT_EQ(run.status, 0) << run.err;
            }
            const std::vector<std::string> records = recover_interrupted_commits(case_base);
            const std::string expected = record_of(step.recovery_after_failure, case_base / "CSVs");
            EXPECT_EQ(records, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
            expect_whole(case_base, step.failed);
        }
    }
}

// Into a folder that held no set, a kill leaves the new set or none, and a
// failure says that there was none before.
TEST_F(CommitSteps, WithoutAPreviousSetThereIsTheNewOneOrNone) {
    const struct {
        const char* step;
        bool new_set_after_kill;
    } cases[] = {
        {"commit:write-marker", false},
        {"commit:place-documents", false},
        {"commit:place-set", false},
        {"commit:remove-marker", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const fs::path killed = dir / ("Leer " + std::to_string(++cases_run) + "a");
        EXPECT_EQ(run_driver({"--fallback", "--kill-at", c.step}, killed).status, KILLED);
        recover_interrupted_commits(killed);
        EXPECT_EQ(tables_of(killed / "CSVs"), c.new_set_after_kill ? new_tables : Files{});
        EXPECT_EQ(fs::exists(killed / "Dokumente"), c.new_set_after_kill);

        const fs::path failed = dir / ("Leer " + std::to_string(cases_run) + "b");
        const ProgramRun run = run_driver({"--fallback", "--fail-at", c.step}, failed);
        if (c.new_set_after_kill) continue;  // tidying up: the run went well
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("ist unvollständig und darf nicht weitergegeben werden. In " +
                               (failed / "CSVs").string() + " gab es keinen vorherigen Export. Grund: Schritt " +
                               c.step + " fehlgeschlagen (Test)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(failed / "CSVs"));
        EXPECT_FALSE(fs::exists(failed / "Dokumente"));
    }
}

// A marker the commit did not write is never acted on: it is refused with its
// name and nothing moves; one half-written by a kill is no marker; names of
// the user's that look alike are left alone.
TEST_F(CommitSteps, MarkersNotWrittenByACommitMoveNothing) {
    // A real marker to spoil: the tidying up after the set stood failed.
    const fs::path model = fresh_copy();
    ASSERT_EQ(run_driver({"--fail-at", "commit:remove-marker"}, model).status, 0);
    const std::string real = test::read_file(model / "CSVs.uebernahme");
    const std::string work_line = real.substr(real.find("arbeit\t"), real.find('\r', real.find("arbeit\t")) - real.find("arbeit\t"));
    const fs::path outside = dir / "draußen";
    test::write_file(outside / "ziel.txt", "unberührt");
    std::string escaping = real;
    escaping.replace(escaping.find(work_line), work_line.size(), "arbeit\t../draußen");

    struct Case {
        const char* what;
        const char* name;
        std::string bytes;  // empty: a link to the real marker
        bool refused;
    };
    const Case cases[] = {
        {"no marker of ours", "CSVs.uebernahme", "irgendetwas\r\n", true},
        {"a name outside the folder", "CSVs.uebernahme", escaping, true},
        {"a link", "CSVs.uebernahme", "", true},
        {"a marker half-written by a kill", "CSVs.uebernahme.neu", real.substr(0, 20), false},
        {"a file of the user's", "Notizen.uebernahme", real, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path case_base = fresh_copy();
        const fs::path planted = case_base / c.name;
        if (c.bytes.empty()) fs::create_symlink(model / "CSVs.uebernahme", planted);
        else test::write_file(planted, c.bytes);
        if (c.refused) {
            try {
                recover_interrupted_commits(case_base);
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "Die Markierung " + planted.string() +
                                                     " einer unterbrochenen Übernahme ist unlesbar. Bitte "
                                                     "prüfen Sie den Ordner und entfernen Sie die Markierung.");
            }
            EXPECT_TRUE(fs::exists(fs::symlink_status(planted)));
            fs::remove(planted);
        } else {
            EXPECT_TRUE(recover_interrupted_commits(case_base).empty());
            EXPECT_EQ(fs::exists(planted), std::string(c.name) == "Notizen.uebernahme");
            fs::remove(planted);
        }
        expect_whole(case_base, Outcome::old_set);
        EXPECT_EQ(test::read_file(outside / "ziel.txt"), "unberührt");
    }
}

// A side file is whole or absent: killed just before the new validation
// log takes its place, the previous one stands as it was; failed there, the
// run ends with an error and still nothing half-written stands in its place.
TEST_F(CommitSteps, ASideFileKilledBeforeItTakesItsPlaceLeavesThePreviousOneWhole) {
    const fs::path case_base = fresh_copy();
    const fs::path log = case_base / "_Validierung.log";
    const std::vector<std::string> validate = {"--", "--validate-set", case_base.string()};
    ASSERT_EQ(run_program(STEP_DRIVER, validate, dir.path()).status, 0);
    const std::string previous = test::read_file(log);
    test::write_file(case_base / "CSVs" / "vat.csv", test::read_file(case_base / "CSVs" / "vat.csv") + "kaputt\r\n");
    for (const char* how : {"--kill-at", "--fail-at"}) {
        SCOPED_TRACE(how);
        std::vector<std::string> args = {how, "side-file:_Validierung.log"};
        args.insert(args.end(), validate.begin(), validate.end());
        const ProgramRun run = run_program(STEP_DRIVER, args, dir.path());
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(test::read_file(log), previous);
    }
    // The next check writes its log and clears what the killed one left.
    ASSERT_EQ(run_program(STEP_DRIVER, validate, dir.path()).status, 1);
    EXPECT_NE(test::read_file(log), previous);
    for (const auto& entry : fs::directory_iterator(case_base))
        EXPECT_FALSE(entry.path().filename().string().starts_with("._Validierung.log.neu-")) << entry.path();
}

}  // namespace
}  // namespace kfk::hardening
