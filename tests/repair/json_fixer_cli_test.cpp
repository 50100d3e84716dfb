// Runs the json_fixer program itself: its options, its output streams and
// its exit statuses.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repair/file_ops.hpp"
#include "repair_test_support.hpp"
#include "support/test_support.hpp"

#if defined(__unix__) || defined(__APPLE__)
#  include <fcntl.h>
#  include <signal.h>
#  include <spawn.h>
#  include <sys/wait.h>
#  include <unistd.h>
// POSIX has the program declare this array itself. It is the runner's own environment, from which
// the child's is built.
extern char** environ;
// Where this is not defined, run_json_fixer hands back an untouched ToolRun, so the fixture has to
// skip every test instead of letting it compare empty results.
#  define KFK_CAN_SPAWN 1
#endif

namespace kfk {
namespace {

namespace fs = std::filesystem;
using test::T;

// What one run left behind. The status keeps -1 when a signal ended the program, which no normal
// exit can give, because an exit status lies between 0 and 255.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

#ifdef KFK_CAN_SPAWN
// Starts json_fixer with the arguments and waits for it; gives its exit
// status, -1 when a signal ended it.
int spawn_json_fixer(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions,
                     const posix_spawnattr_t* attributes) {
    // By convention the first argument is the program's own path. The strings live in this vector
    // and argv only points into them, so nothing may be added to it once the pointers are taken.
    std::vector<std::string> words{JSON_FIXER_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // A fixed width keeps the help layout independent of the terminal.
    std::vector<std::string> env_words{"COLUMNS=80"};
    // Everything but COLUMNS is inherited. Passing on the runner's value as well would give the
    // child two entries of that name, and which one counts would be up to the child. Entries
    // shorter than eight characters are no problem, as substr cuts at the end of the view.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 8) != "COLUMNS=") env_words.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than -1, so any value but 0 means that no
    // child was started and there is nothing to wait for.
    const int spawned = posix_spawn(&pid, JSON_FIXER_EXE, actions, attributes, argv.data(), envp.data());
    if (spawned != 0) throw std::runtime_error("cannot start json_fixer");
    int wait_status = 0;
    // Waiting here is what lets callers read the output files or the status afterwards: the child
    // has finished all its writes by then.
    waitpid(pid, &wait_status, 0);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}
#endif

// Sends each stream to a file of its own and reads both after the child has ended. With pipes the
// parent would have to empty them during the run, or a child with much output would block on a
// full pipe while the parent waits for it.
ToolRun run_json_fixer(const std::vector<std::string>& args) {
    ToolRun run;
#ifdef KFK_CAN_SPAWN
    test::TempDir streams;
    const std::string out_path = (streams / "out").string();
    const std::string err_path = (streams / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These steps run in the child before the program starts, so descriptors 1 and 2 are already
    // the files at its first write and the runner's own streams stay as they are.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // spawn_json_fixer throws when the program cannot be started; the actions object is a C
    // resource without a destructor, so it is released on this way out too.
    try {
        run.status = spawn_json_fixer(args, &actions, nullptr);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = test::read_file(out_path);
    run.err = test::read_file(err_path);
#else
    (void)args;
#endif
    return run;
}

/// Runs json_fixer with its standard output and error on a pipe that nobody
/// reads any more, as in `json_fixer -v … | head -0`, and with SIGPIPE at its
/// default whatever the test runner does with it; gives the exit status.
int run_json_fixer_with_closed_console(const std::vector<std::string>& args) {
    int status = -1;
#ifdef KFK_CAN_SPAWN
    int ends[2];
    // The read end is closed before the child is started. Otherwise the child could write into the
    // pipe's buffer with success and the test would depend on timing.
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    // Descriptors 1 and 2 are copies by now, so the child has no further use for the original one.
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored in a started program. A runner that ignores SIGPIPE would
    // thus shield the child, and the test would pass without proving anything.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The signal set given above has an effect only when this flag is set as well.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    try {
        status = spawn_json_fixer(args, &actions, &attributes);
    } catch (...) {
        // A start that failed gives -2, to be told apart from the -1 of a run ended by a signal.
        // Swallowing the exception also leads both ways through the one cleanup below.
        status = -2;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
#else
    (void)args;
#endif
    return status;
}

// Starts both the help text and the error output for bad arguments, line end included, so a new
// option has to be added here once for all these tests.
constexpr std::string_view USAGE = "usage: json_fixer [-h] [-V] [-d DEBUGLEVEL] [-v] [-k] file [file ...]\n";
// Differs from REPAIRED by the one comma after the inner closing brace, so a repair changes the
// size by -1 byte.
const std::string BROKEN = test::file_text({"{", T(1, R"("a": [)"), T(2, "{"), T(2, "},"), T(1, "]"), "}"});
const std::string REPAIRED = test::file_text({"{", T(1, R"("a": [)"), T(2, "{"), T(2, "}"), T(1, "]"), "}"});
// The comma after the last member is a fault the repair leaves in place, so a run on this text
// ends with status 1.
const std::string UNREPAIRABLE = "{\n\t\"a\": 1,\n}\n";
const std::string VALID = "{\"a\": 1}\n";

// Gives every test a folder of its own. A skip in SetUp also keeps the test body from running, so
// the bodies need no platform check.
class JsonFixerTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KFK_CAN_SPAWN
        GTEST_SKIP() << "starting programs is only wired up for POSIX";
#endif
    }
    // Hands back the path as text, for use both as an argument and in the expected log lines,
    // which quote the name as it was given.
    std::string write(std::string_view name, std::string_view bytes) {
        const fs::path path = dir_ / name;
        test::write_file(path, bytes);
        return repair::path_text(path);
    }
    test::TempDir dir_;
};

// The help is compared as a whole, so a changed word, column or line break fails the test. The
// fixed COLUMNS value is what makes the line breaks predictable.
TEST_F(JsonFixerTool, HelpAndVersion) {
    for (const char* option : {"-h", "--help"}) {
        const ToolRun run = run_json_fixer({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, std::string(USAGE) +
                               "\n"
                               "this program read a JSON file and fix known structure errors\n"
                               "\n"
                               "positional arguments:\n"
                               "  file                  json file to read\n"
                               "\n"
                               "options:\n"
                               "  -h, --help            show this help message and exit\n"
                               "  -V, --version         show program version and exit\n"
                               "  -d DEBUGLEVEL, --debug DEBUGLEVEL\n"
                               "                        set debug level 1-50, lesser show more\n"
                               "  -v, --verbose         show filename and result also if no error\n"
                               "  -k, --keep            keep repaired but still wrong json file for debugging\n");
    }
    for (const char* option : {"-V", "--version"}) {
        const ToolRun run = run_json_fixer({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "json_fixer 0.0-7\n");
    }
}

// Bad values must end the run with status 2 before any file is handled. The file given is one that
// a normal run would change, so its unchanged bytes afterwards prove this.
TEST_F(JsonFixerTool, DebugLevelMustBeAWholeNumberFrom1To50) {
    const std::string broken = write("b.json", BROKEN);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The value "-3" must be read as the argument of -d and fail for its range, not be taken for
    // an unknown option.
    const Case cases[] = {
        {{"-d", "0", broken}, "value is not in range"},
        {{"--debug", "51", broken}, "value is not in range"},
        {{"-d", "-3", broken}, "value is not in range"},
        {{"-d", "abc", broken}, "value is not a valid int"},
        {{"-d", "2.5", broken}, "value is not a valid int"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_json_fixer(c.args);
        EXPECT_EQ(run.status, 2) << c.args[1];
        EXPECT_EQ(run.err, std::string(USAGE) + "json_fixer: error: argument -d/--debug: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(test::read_file(dir_ / "b.json"), BROKEN);

    const std::string valid = write("v.json", VALID);
    // Both ends of the range belong to it: 1 and 50 are accepted where 0 and 51 were refused.
    EXPECT_EQ(run_json_fixer({"-d", "1", valid}).status, 0);
    EXPECT_EQ(run_json_fixer({"-d", "50", valid}).status, 0);
}

TEST_F(JsonFixerTool, FileIsRequired) {
    const ToolRun run = run_json_fixer({"-v"});
    EXPECT_EQ(run.status, 2);
    // Only the usage line and the start of the error are fixed here; the wording after them is
    // left free.
    EXPECT_EQ(run.err.substr(0, USAGE.size()), USAGE);
    EXPECT_NE(run.err.find("json_fixer: error: "), std::string::npos);
}

// The failing file stands in the middle, so the third one shows that a failure does not stop the
// run. Status 1 then reports that one of the three failed. The names hold a blank, an umlaut and a
// semicolon, which must come through arguments and messages unchanged.
TEST_F(JsonFixerTool, ProcessesEveryFileInOrderAndFailsWhenOneFails) {
    const std::string first = write("1 ä.json", VALID);
    const std::string second = write("2; x.json", UNREPAIRABLE);
    const std::string third = write("3.json", BROKEN);
    const ToolRun run = run_json_fixer({"-v", first, second, third});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "INFO:json_fixer:Processing file [1/3], name: " + first +
                           "\n"
                           "INFO:json_fixer:\tNothing to do, file is already OK!\n"
                           "INFO:json_fixer:Processing file [2/3], name: " + second +
                           "\n"
                           "INFO:json_fixer:\tRepair done, file \"" + second + "\" is still not OK!\n"
                           "INFO:json_fixer:Processing file [3/3], name: " + third +
                           "\n"
                           "INFO:json_fixer:\tRepair successfully done!\n");
    EXPECT_EQ(test::read_file(third), REPAIRED);
    // Without -k the failed attempt is removed again.
    EXPECT_FALSE(fs::exists(second + ".repaired"));
}

// The run after one killed between its two moves puts the repaired file in
// place and says so; the other files of the run are processed as always.
TEST_F(JsonFixerTool, RunAfterAKillBetweenTheMovesCompletesTheRepair) {
    // This path is only named, never written: with the backup and the repaired file beside it,
    // that is the state between the two moves.
    const std::string killed = repair::path_text(dir_ / "Z 7; ä.json");
    write("Z 7; ä.json.broken", BROKEN);
    write("Z 7; ä.json.repaired", REPAIRED);
    const std::string other = write("other.json", BROKEN);
    const ToolRun run = run_json_fixer({"-v", killed, other});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "INFO:json_fixer:Processing file [1/2], name: " + killed +
                           "\n"
                           "INFO:json_fixer:\tInterrupted repair completed: \"" + killed + ".repaired\" moved to \"" +
                           killed + "\", the original stays as \"" + killed + ".broken\".\n"
                           "INFO:json_fixer:Processing file [2/2], name: " + other +
                           "\n"
                           "INFO:json_fixer:\tRepair successfully done!\n");
    EXPECT_EQ(test::read_file(killed), REPAIRED);
    EXPECT_EQ(test::read_file(killed + ".broken"), BROKEN);
    EXPECT_FALSE(fs::exists(killed + ".repaired"));
    EXPECT_EQ(test::read_file(other), REPAIRED);
}

// Without -v a failed repair shows only in the exit status; -k leaves the attempt on disk but adds
// no message.
TEST_F(JsonFixerTool, QuietByDefaultAndKeepsOnRequest) {
    const std::string broken = write("b.json", BROKEN);
    const std::string unrepairable = write("u.json", UNREPAIRABLE);
    const ToolRun quiet = run_json_fixer({broken});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    const ToolRun keeping = run_json_fixer({"-k", unrepairable});
    EXPECT_EQ(keeping.status, 1);
    EXPECT_EQ(keeping.err, "");
    EXPECT_EQ(test::read_file(unrepairable + ".repaired"), UNREPAIRABLE);

    const ToolRun missing = run_json_fixer({(dir_ / "missing.json").string()});
    EXPECT_EQ(missing.status, 1);
    // The text compared is 33 characters long: 17 for "ERROR:json_fixer:" and 16 for "cannot read
    // file". The path and the system's reason follow it.
    EXPECT_EQ(missing.err.substr(0, 33), "ERROR:json_fixer:cannot read file");
}

// Level 20 lets INFO records and the warning through. Level 40 lies above both, so even the
// warning about the two options is held back.
TEST_F(JsonFixerTool, DebugWinsOverVerbose) {
    const std::string valid = write("v.json", VALID);
    const std::string warning = "WARNING:json_fixer:Cannot use verbose and debug same time, use debug...\n";

    const ToolRun at_20 = run_json_fixer({"-v", "-d", "20", valid});
    EXPECT_EQ(at_20.status, 0);
    EXPECT_EQ(at_20.err, warning + "INFO:json_fixer:Processing file [1/1], name: " + valid +
                             "\nINFO:json_fixer:\tNothing to do, file is already OK!\n");

    const ToolRun at_40 = run_json_fixer({"-v", "-d", "40", valid});
    EXPECT_EQ(at_40.status, 0);
    EXPECT_EQ(at_40.err, "");
}

// The expected pieces are searched for one by one, so other records at this level do not matter.
// The first shows the edit itself: "}," became "}", which is the -1 that the size check counts
// with.
TEST_F(JsonFixerTool, LowDebugLevelsShowSizesAndEdits) {
    const std::string broken = write("b.json", BROKEN);
    const ToolRun run = run_json_fixer({"-d", "9", broken});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("DEBUG9:json_fixer:json_repair_content:\n\tjson_correct_parenthesis_last:CHANGED "
                           "CONTENT: -1 bytes\n\t IN:\n\t\t},\n\tOUT:\n\t\t}\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("DEBUG9:json_fixer:process_file:orig_file_size: " + std::to_string(BROKEN.size()) + "\n"),
              std::string::npos);
    EXPECT_NE(run.err.find("DEBUG9:json_fixer:changes: -1\n"), std::string::npos);
    EXPECT_NE(run.err.find("INFO:json_fixer:\tRepair successfully done!\n"), std::string::npos);
}

// With nobody left reading its console the program is not ended part-way:
// every file is processed, and the exit status still tells the outcome.
TEST_F(JsonFixerTool, ClosedConsoleEndsNoRun) {
    struct Case {
        std::vector<std::string> inputs;
        int status;
    };
    const Case cases[] = {
        {{BROKEN, BROKEN}, 0},
        {{BROKEN, UNREPAIRABLE, BROKEN}, 1},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        // The lowest threshold used here makes the program write early and often, so it meets the
        // closed pipe in each stage of the work.
        std::vector<std::string> args{"-v", "-d", "9"};
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            paths.push_back(dir / (std::to_string(i) + ".json"));
            test::write_file(paths.back(), c.inputs[i]);
            args.push_back(paths.back().string());
        }
        // A run ended by SIGPIPE would give -1 and a failed start -2; neither equals an expected
        // status.
        EXPECT_EQ(run_json_fixer_with_closed_console(args), c.status);
        // The files are checked one by one, since the status alone would not show whether those
        // after the first write error were still handled.
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_EQ(test::read_file(paths[i]), c.inputs[i] == BROKEN ? REPAIRED : c.inputs[i]) << i;
    }
}

}  // namespace
}  // namespace kfk
