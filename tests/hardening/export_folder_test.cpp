// The export folder tells the truth: what stands in "CSVs" is a whole set, a
// run that fails or is killed leaves the previous set as it was, one run at a
// time writes into a folder, and nothing the run meets on its way (a link, a
// pipe, a reader that went away) makes it write elsewhere or stop half-way.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "core/export_folder.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "hostile_support.hpp"
#include "postprocessing/sub_parser.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

const std::string PARSER_CONSOLE = PARSER_CONSOLE_EXE;

// Relative path → bytes of every file in the set's folders, the log left
// out (a failed run may append to it) and links recorded by their target.
using Tree = std::map<std::string, std::string>;

// Only the two set folders are walked, so an unfinished set or other leftover beside them never
// shows up in the result. A folder that is absent adds nothing, which makes the tree of a fresh
// base empty. Keys are relative, such as "CSVs/transactions.csv", so trees of different base
// folders can be compared with ==.
Tree tree_of(const fs::path& base) {
    Tree tree;
    for (const char* folder : {"CSVs", "Dokumente"}) {
        // symlink_status looks at the entry itself, so a folder replaced by a link still counts as
        // present even when its target is gone.
        if (!fs::exists(fs::symlink_status(base / folder))) continue;
        for (const auto& entry : fs::recursive_directory_iterator(base / folder)) {
            const std::string name = fs::relative(entry.path(), base).string();
            // The link test has to come first: is_regular_file() follows links and would record a
            // linked file by its content, hiding that it is a link.
            if (entry.is_symlink()) tree[name] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file() && entry.path().filename() != "_Parsing.log")
                tree[name] = test::read_file(entry.path());
        }
    }
    return tree;
}

// Direct children only, files and folders alike, so a comparison with the expected list also
// catches a leftover partial set or helper file. Directory order is unspecified, hence the sort;
// expected lists must be written in byte order.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> console_args(const std::vector<fs::path>& files, const fs::path& base) {
    std::vector<std::string> args{"-o", base.string()};
    for (const fs::path& file : files) args.push_back(file.string());
    return args;
}

// The base folder holds a good set made from the examples.
class ExportFolder : public ::testing::Test {
protected:
    // The tree leaves the log out, so its text is kept separately. Later runs may append to the
    // log but must not rewrite it, which is why the check below compares a prefix for the log and
    // equality for everything else.
    void SetUp() override {
        ASSERT_TRUE(convert(example_paths(), base).result.status);
        before = tree_of(base);
        log_before = test::read_file(base / "CSVs" / "_Parsing.log");
    }
    void expect_previous_set_kept() const {
        EXPECT_EQ(tree_of(base), before);
        EXPECT_TRUE(test::read_file(base / "CSVs" / "_Parsing.log").starts_with(log_before));
    }

    test::TempDir dir;
    const fs::path base = dir / "Export; ä 1";
    Tree before;
    std::string log_before;
};

// A file-size limit plays the full disk: writes beyond it fail (the signal
// it would raise ignored).
RunOutcome convert_with_full_disk(const std::vector<fs::path>& files, const fs::path& base) {
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Only the soft limit drops to 4096 bytes. The hard limit stays as it was, so the old value
    // can be put back without extra rights.
    limited.rlim_cur = 4096;
    // Ignored before the limit takes effect, because the default action of SIGXFSZ ends the
    // process; with it ignored, the write fails with EFBIG and the run can report it. Limit and
    // handler both apply to the whole process, so both are put back after the run, the limit
    // first.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    RunOutcome run = convert(files, base);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    return run;
}

TEST_F(ExportFolder, FailedRunLeavesThePreviousSetAndItsOwnUnderATellingName) {
    test::write_file(dir / "kaputt.json", "{\"cash_point_closing\": ");
    json::Value spoiled = example_closing();
    value_at(spoiled.at("cash_point_closing"), {"transactions"}) = parse_json("{}");
    write_json(dir / "transactions as object.json", spoiled);
    struct Case {
        const char* what;
        std::vector<fs::path> files;
        bool full_disk;
    };
    const Case cases[] = {
        {"a file that is no JSON", {example_path(), dir / "kaputt.json"}, false},
        {"a closing the conversion refuses", {example_path(), dir / "transactions as object.json"}, false},
        {"the disk full", example_paths(), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path case_base = dir / ("Lauf " + std::to_string(++n));
        fs::create_directories(case_base);
        fs::copy(base, case_base, fs::copy_options::recursive);
        const Tree kept = tree_of(case_base);
        const RunOutcome run = c.full_disk ? convert_with_full_disk(c.files, case_base) : convert(c.files, case_base);
        EXPECT_TRUE(run.threw || !run.result.status);
        if (c.full_disk) {
            EXPECT_NE(run.error.find("fehlgeschlagen: Datei zu groß"), std::string::npos) << run.error;
        }

        EXPECT_EQ(tree_of(case_base), kept);
        const fs::path partial = test::unfinished_set(case_base);
        if (!run.threw) {
            EXPECT_EQ(run.result.output_dir, partial);
        }
        EXPECT_FALSE(fs::exists(partial / "index.xml"));
        // Both logs tell why: the partial set's and the one the user looks at.
        const std::string record = "ERROR: Export abgebrochen, der Satz in " + partial.string() + " ist unvollständig";
        const std::string old_log = test::read_file(case_base / "CSVs" / "_Parsing.log");
        EXPECT_TRUE(old_log.starts_with(log_before));
        if (!c.full_disk) {  // a full disk takes the log's room too
            EXPECT_NE(old_log.find(record), std::string::npos);
            EXPECT_NE(test::read_file(partial / "_Parsing.log").find(record), std::string::npos);
        }
        EXPECT_EQ(entries_of(case_base), (std::vector<std::string>{"CSVs", partial.filename().string(), "Dokumente"}));
    }
}

// The user's files are placed at the top of "CSVs", in a subfolder of it and in "Dokumente", since
// a rerun that swaps whole folders could lose them in any of the three. The same input must give
// the same table again, while the log keeps its old text and grows.
TEST_F(ExportFolder, RerunKeepsTheUsersFilesAndTheLogHistory) {
    test::write_file(base / "CSVs" / "Notiz zum Export.txt", "vom Steuerberater");
    test::write_file(base / "CSVs" / "Anlagen" / "Kassenbuch.pdf", "%PDF");
    test::write_file(base / "Dokumente" / "Vertrag.pdf", "%PDF-1.4");
    const RunOutcome run = convert(example_paths(), base);
    ASSERT_TRUE(run.result.status) << run.error;

    EXPECT_EQ(test::read_file(base / "CSVs" / "Notiz zum Export.txt"), "vom Steuerberater");
    EXPECT_EQ(test::read_file(base / "CSVs" / "Anlagen" / "Kassenbuch.pdf"), "%PDF");
    EXPECT_EQ(test::read_file(base / "Dokumente" / "Vertrag.pdf"), "%PDF-1.4");
    EXPECT_EQ(test::read_file(base / "CSVs" / "transactions.csv"), before.at("CSVs/transactions.csv"));
    const std::string log = test::read_file(base / "CSVs" / "_Parsing.log");
    EXPECT_TRUE(log.starts_with(log_before));
    EXPECT_GT(log.size(), log_before.size());
    EXPECT_EQ(entries_of(base), (std::vector<std::string>{"CSVs", "Dokumente"}));
}

// A link planted in the set's place is never followed: in the old set it
// goes with that set; where the run would have to write through it, the run
// refuses with its name.
TEST_F(ExportFolder, PlantedLinksAreNeverFollowed) {
    const fs::path outside = dir / "draußen";
    struct Case {
        const char* planted;  // below the base folder
        bool refused;
    };
    const Case cases[] = {
        {"CSVs/lines.csv", false},
        {"CSVs/index.xml", false},
        {"CSVs/_Parsing.log", true},
        {"CSVs", true},
        {"Dokumente", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        const fs::path case_base = dir / ("Lauf " + std::to_string(++n));
        fs::create_directories(case_base);
        fs::copy(base, case_base, fs::copy_options::recursive);
        fs::remove_all(outside);
        test::write_file(outside / "ziel.txt", "unberührt");
        const fs::path planted = case_base / c.planted;
        const bool folder = fs::is_directory(planted);
        fs::remove_all(planted);
        fs::create_symlink(folder ? outside : outside / "ziel.txt", planted);

        const RunOutcome run = convert(example_paths(), case_base);
        EXPECT_EQ(entries_of(outside), std::vector<std::string>{"ziel.txt"});
        EXPECT_EQ(test::read_file(outside / "ziel.txt"), "unberührt");
        if (c.refused) {
            EXPECT_TRUE(run.threw);
            EXPECT_NE(run.error.find(planted.string()), std::string::npos) << run.error;
            EXPECT_NE(run.error.find("symbolische Verknüpfung, wird nicht verfolgt"), std::string::npos)
                << run.error;
        } else {
            ASSERT_TRUE(run.result.status) << run.error;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
            EXPECT_EQ(tree_of(case_base), before);
        }
    }
}

TEST_F(ExportFolder, SecondRunIntoTheSameFolderFailsAtOnce) {
    {
        const ExportLock first_run(base);
        // A separate process is needed here, since this one holds the lock and may take it again,
        // as the end of the block shows.
        const ProgramRun second = run_program(PARSER_CONSOLE, console_args(example_paths(), base), dir.path());
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find("Der Ausgabeordner " + base.string() + " wird gerade von einem anderen Export "
                                  "beschrieben."),
                  std::string::npos)
            << second.err;
        // The refused run must leave no partial set and no lock file in the base folder.
        EXPECT_EQ(entries_of(base), (std::vector<std::string>{"CSVs", "Dokumente"}));
        expect_previous_set_kept();
        // The same job may take its folder again (a conversion and its filter).
        const ExportLock same_job(base / ".");
    }
    // Both locks ended with the block, so the same command now goes through.
    EXPECT_EQ(run_program(PARSER_CONSOLE, console_args(example_paths(), base), dir.path()).status, 0);
}

// One job per folder tree: a run into a folder that another live job writes
// into, that lies inside it or that contains it is refused at once, and so
// is a check of a set being written; checks of one set and jobs into folders
// side by side go ahead. The other job here is this test process.
TEST_F(ExportFolder, OneJobPerFolderTree) {
    const fs::path set = base / "CSVs";
    const std::string busy_folder = " wird gerade von einem anderen Export beschrieben. Bitte warten Sie";
    struct Case {
        const char* what;
        fs::path held;
        bool held_for_writing;
        std::vector<std::string> args;
        std::string refusal;  // empty: the run goes ahead
    };
    const Case cases[] = {
        {"the same folder", base, true, console_args(example_paths(), base),
         "Der Ausgabeordner " + base.string() + busy_folder},
        {"a folder inside it", base, true, console_args(example_paths(), base / "innen"),
         "Der Ausgabeordner " + (base / "innen").string() + busy_folder},
        {"a folder that contains it", base / "innen", true, console_args(example_paths(), base),
         "Der Ausgabeordner " + base.string() + busy_folder},
        {"a check of the set written", base, true, {"--validate-set", base.string()},
         "Der Satz in " + set.string() + " wird gerade von einem anderen Export beschrieben und kann jetzt nicht "
         "geprüft werden."},
        {"a run into the folder of a set being checked", set, false, console_args(example_paths(), base),
         "Der Ausgabeordner " + base.string() + busy_folder},
        {"a folder beside it", dir / "daneben", true, console_args(example_paths(), dir / "nebenan"), ""},
        {"two checks of one set", set, false, {"--validate-set", set.string()}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ExportLock> writing;
        std::optional<SetReadLock> reading;
        fs::create_directories(c.held);
        if (c.held_for_writing) writing.emplace(c.held);
        else reading.emplace(c.held);
        const ProgramRun run = run_program(PARSER_CONSOLE, c.args, dir.path());
        if (c.refusal.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
            expect_previous_set_kept();
            fs::remove_all(base / "innen");
            EXPECT_EQ(entries_of(base), (std::vector<std::string>{"CSVs", "Dokumente"}));  // nothing written
        }
    }
}

TEST_F(ExportFolder, ReaderThatWentAwayDoesNotShortenTheRun) {
    std::vector<fs::path> many;
    for (int i = 0; i < 20; ++i)
        for (const fs::path& file : example_paths()) many.push_back(file);
    const fs::path reference = dir / "Referenz";
    ASSERT_EQ(run_program(PARSER_CONSOLE, console_args(many, reference), dir.path()).status, 0);
    // Writing to a pipe without a reader raises SIGPIPE or fails with EPIPE. The run must survive
    // this, end with status 0 and write the same set as the undisturbed reference run.
    const ProgramRun run =
        run_program(PARSER_CONSOLE, console_args(many, base), dir.path(), {.stdout_to_closed_pipe = true});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tree_of(base), tree_of(reference));
}

// A pipe can be read once and may never end; a device never ends. Both are
// refused with their name before anything is written, without waiting.
TEST_F(ExportFolder, PipeDeviceOrSocketAsInputIsRefusedAtOnce) {
    const fs::path fifo = dir / "Abschluss als Pipe.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket_path = dir / "s.json";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        fs::path input;
        const char* says;
    };
    const Case cases[] = {
        {fifo, "keine reguläre Datei (Pipe, Gerät oder Socket), wird nicht gelesen"},
        {socket_path, "keine reguläre Datei (Pipe, Gerät oder Socket), wird nicht gelesen"},
        {"/dev/zero", "not a file but a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.string());
        const fs::path fresh = dir / "neu";
        const ProgramRun cli = run_program(PARSER_CONSOLE, console_args({example_path(), c.input}, fresh), dir.path(),
                                           {.timeout = std::chrono::seconds(60)});
        EXPECT_FALSE(cli.timed_out);
        EXPECT_EQ(cli.status, 1);
        EXPECT_NE(cli.out.find(c.says), std::string::npos) << cli.out;
        EXPECT_FALSE(fs::exists(fresh));

        const RunOutcome run = convert({example_path(), c.input}, base);
        EXPECT_TRUE(run.threw);
        EXPECT_NE(run.error.find(c.says), std::string::npos) << run.error;
        expect_previous_set_kept();
        EXPECT_EQ(entries_of(base), (std::vector<std::string>{"CSVs", "Dokumente"}));
    }
    ::close(sock);
}

TEST_F(ExportFolder, FailedFilterLeavesThePreviousFilteredSet) {
    // Runs the filter for closings 41 to 42 into the base folder. The root logger is shared by the
    // whole process, so its file outputs are detached before the next run.
    const auto filter = [&](const fs::path& source) {
        testing::internal::CaptureStdout();
        const RunResult result =
            run_sub_parser({.csv_in_dir = source, .filter_mode = "ZNR", .n1 = "41", .n2 = "42", .csv_out_dir = base});
        testing::internal::GetCapturedStdout();
        log::root().remove_file_outputs();
        return result;
    };
    ASSERT_TRUE(filter(base / "CSVs").status);
    const fs::path subset = base / "CSVs_Z41-Z42";
    std::map<std::string, std::string> kept;
    // Unlike tree_of(), this takes in each file of the filtered set, a log included, so a failed
    // filter may not even append there.
    for (const auto& entry : fs::directory_iterator(subset)) kept[entry.path().filename()] = test::read_file(entry.path());

    // A copy of the source set without lines.csv makes the second filter fail, while the set in
    // base and the target name stay the same.
    const fs::path broken = dir / "ohne lines";
    fs::copy(base / "CSVs", broken);
    fs::remove(broken / "lines.csv");
    const RunResult failed = filter(broken);
    EXPECT_FALSE(failed.status);
    EXPECT_EQ(failed.output_dir, test::unfinished_set(base, "CSVs_Z41-Z42"));
    std::map<std::string, std::string> now;
    for (const auto& entry : fs::directory_iterator(subset)) now[entry.path().filename()] = test::read_file(entry.path());
    EXPECT_EQ(now, kept);
}

}  // namespace
}  // namespace kfk::hardening
