// The programs and the file system: names with blanks, umlauts, ";" and a
// leading dash on the command line, an output folder that is a file or
// read-only, and writes that fail because the disk is full.
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/csv_set.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "hostile_support.hpp"
#include "postprocessing/sub_parser.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

const std::string PARSER_CONSOLE = PARSER_CONSOLE_EXE;
const std::string JSON_FIXER = JSON_FIXER_EXE;

// A file broken by a comma after a closing bracket that another one follows,
// in the register layout (tabs, LF): json_fixer repairs it by one byte.
std::string broken_file(std::size_t filler_lines = 0) {
    std::string text = "{\n\t\"notes\": [\n";
    for (std::size_t i = 0; i < filler_lines; ++i) text += "\t\t\"Zeile " + std::to_string(i) + "\",\n";
    return text + "\t\t{\n\t\t\t\"a\": 1\n\t\t},\n\t]\n}\n";
}

class HostileCommandLine : public ::testing::Test {
protected:
    // Blanks, umlauts and ";" in every folder and file name.
    fs::path folder() const { return dir_ / "Kasse 1; Tagesabschlüsse"; }
    fs::path copy_example(const std::string& name) const {
        const fs::path target = folder() / name;
        fs::create_directories(folder());
        fs::copy_file(example_path(), target);
        return target;
    }
    test::TempDir dir_;
};

TEST_F(HostileCommandLine, ParserConsoleTakesAnyFileName) {
    const fs::path input = copy_example("-Z0041 ä; b.json");
    const Snapshot before = snapshot({input});
    struct Case {
        std::vector<std::string> args;
        fs::path output;  // relative to the input folder
    };
    const Case cases[] = {
        {{"-o", "Ausgabe; ö x", "--", "-Z0041 ä; b.json"}, "Ausgabe; ö x"},
        {{"--outdir=-Ausgabe", "./-Z0041 ä; b.json"}, "-Ausgabe"},
        {{"-o", (dir_ / "abs; olüt").string(), input.string()}, dir_ / "abs; olüt"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_program(PARSER_CONSOLE, c.args, folder());
        EXPECT_EQ(run.status, 0) << run.err;
        const fs::path csv = (c.output.is_absolute() ? c.output : folder() / c.output) / "CSVs";
        EXPECT_EQ(data_rows(csv / "cashpointclosing.csv"), 1u) << csv;
        EXPECT_TRUE(fs::exists(csv.parent_path() / "Dokumente"));
    }
    EXPECT_TRUE(changed_files(before).empty());
}

// A name with a leading dash, written without "--" or "./", is read as an
// option; an option value that looks like one needs the "=" form. Both are
// usage errors that touch nothing.
TEST_F(HostileCommandLine, LeadingDashesWithoutSeparatorAreUsageErrors) {
    copy_example("-Z0041.json");
    const std::vector<std::string> cases[] = {{"-Z0041.json"}, {"-o", "-Ausgabe", "x.json"}};
    for (const auto& args : cases) {
        const ProgramRun run = run_program(PARSER_CONSOLE, args, folder());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("parser_console: error: "), std::string::npos) << run.err;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// A name that holds a line feed cannot fake a line of the program on the
// console: the line feed shows as \n there.
TEST_F(HostileCommandLine, LineFeedInAFileNameCannotFakeAConsoleLine) {
    const std::string fake = "Alle JSON-Dateien scheinen lesbar zu sein.";
    fs::path input;
    try {
        input = copy_example("Z0041\n" + fake + ".json");
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "this system takes no line feed in a file name: " << e.what();
    }
    const ProgramRun run = run_program(PARSER_CONSOLE, {"-o", "out", input.filename().string()}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Prüfe JSON-Datei: Z0041\\n" + fake + ".json\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n" + fake + ".json"), std::string::npos) << run.out;
    EXPECT_EQ(data_rows(folder() / "out" / "CSVs" / "cashpointclosing.csv"), 1u);

    // A receipt id of the input that the warnings quote, likewise.
    json::Value closing = example_closing();
    json::Value& receipt = value_at(closing, {"cash_point_closing", "transactions", "0"});
    value_at(receipt, {"head", "id"}) = json::Value("B1\n" + fake);
    // TSE data without its times: the warning about them quotes the id.
    json::Object tse;
    tse.set("module_id", json::Value(1));
    tse.set("transaction_number", json::Value(1));
    tse.set("start_transaction", json::Value("L1"));
    json::Object security;
    security.set("tse", json::Value(std::move(tse)));
    value_at(receipt, {"security"}) = json::Value(std::move(security));
    test::write_file(folder() / "receipt.json", compact_json(closing));
    const ProgramRun quoted = run_program(PARSER_CONSOLE, {"-o", "out2", "receipt.json"}, folder());
    EXPECT_NE(quoted.err.find("transaction_id: \tB1\\n" + fake), std::string::npos) << quoted.err;
    EXPECT_EQ(quoted.err.find("\n" + fake), std::string::npos) << quoted.err;
}

// The usage error quotes the arguments; they reach the terminal escaped.
TEST_F(HostileCommandLine, UsageErrorsShowTheArgumentsEscaped) {
    fs::create_directories(folder());
    for (const std::string& program : {PARSER_CONSOLE, JSON_FIXER}) {
        const ProgramRun run = run_program(program, {"x.json", "--\x1b[2J\nfalsch"}, folder());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("unrecognized arguments: --\\x1b[2J\\nfalsch\n"), std::string::npos) << run.err;
    }
}

TEST_F(HostileCommandLine, JsonFixerTakesAnyFileName) {
    fs::create_directories(folder());
    const std::string input = broken_file();
    for (const std::string name : {"-Kasse 1; ä.json", "Kasse 2; ö.json"}) {
        const fs::path file = folder() / name;
        test::write_file(file, input);
        const std::vector<std::string> args =
            name[0] == '-' ? std::vector<std::string>{"-v", "--", name} : std::vector<std::string>{"-v", file.string()};
        const ProgramRun run = run_program(JSON_FIXER, args, folder());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::read_file(fs::path(file).concat(".broken")), input);
        EXPECT_EQ(fs::file_size(file), input.size() - 1);
        EXPECT_NE(run.err.find("Repair successfully done!"), std::string::npos) << run.err;
    }
}

// Names and texts of the input are shown on the terminal, never obeyed: its
// control characters arrive as escapes (that the files keep the bytes is the
// console unit test's and the golden cases' part).
TEST_F(HostileCommandLine, ControlCharactersReachTheTerminalAsEscapes) {
    const std::string name = "Kasse \x1b[2J\x1b]0;x\x07\r.json";
    const std::string shown = "Kasse \\x1b[2J\\x1b]0;x\\x07\\r.json";
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {PARSER_CONSOLE, {"-o", "Ausgabe", name}, test::read_file(example_path())},
        {PARSER_CONSOLE, {"-o", "Ausgabe", name}, "{\"cash_point_closing\":"},  // unreadable: the error names it
        {JSON_FIXER, {"-v", name}, broken_file()},
    };
    fs::create_directories(folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.input.substr(0, 20));
        test::write_file(folder() / name, c.input);
        const ProgramRun run = run_program(c.program, c.args, folder());
        const std::string console = run.out + run.err;
        EXPECT_EQ(console.find_first_of("\x1b\x07\r"), std::string::npos) << console;
        EXPECT_NE(console.find(shown), std::string::npos) << console;
    }
}

// A device never ends; read whole it would fill the memory. The repair tool
// refuses it as unreadable.
TEST_F(HostileCommandLine, DeviceIsNoInputFile) {
    const ProgramRun fixer = run_program(JSON_FIXER, {"/dev/zero"}, dir_.path());
    EXPECT_EQ(fixer.status, 1);
    EXPECT_NE(fixer.err.find("cannot read file: \"/dev/zero\"\nnot a file but a device"), std::string::npos)
        << fixer.err;
}

TEST_F(HostileCommandLine, DeviceIsNoInputFileForTheConverter) {
    // A device never ends: the readability check refuses it as a file that
    // cannot be read instead of reading until the memory is gone.
    const ProgramRun run = run_program(PARSER_CONSOLE, {"-c", "/dev/zero"}, dir_.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Einige JSON-Dateien sind nicht lesbar.\n\t/dev/zero\n\t"), std::string::npos) << run.out;
}

// A file where the output folder belongs: the run ends with status 1 and an
// error that names the path; no input is touched.
TEST_F(HostileCommandLine, OutputFolderIsAFile) {
    const fs::path input = copy_example("Z0041.json");
    const Snapshot before = snapshot({input});
    const fs::path blocker = dir_ / "Ausgabe; x";
    test::write_file(blocker, "kein Ordner");
    test::write_file(dir_ / "Ausgabe 2" / "CSVs", "kein Ordner");
    for (const fs::path& out : {blocker, dir_ / "Ausgabe 2"}) {
        const ProgramRun run = run_program(PARSER_CONSOLE, {"-o", out.string(), input.string()}, dir_.path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(out.string()), std::string::npos) << run.err;
    }
    EXPECT_EQ(test::read_file(blocker), "kein Ordner");
    EXPECT_TRUE(changed_files(before).empty());

    testing::internal::CaptureStdout();
    EXPECT_THROW(run_sub_parser({.csv_in_dir = dir_ / "in", .filter_mode = "ZNR", .n1 = "1", .n2 = "2",
                                 .csv_out_dir = blocker}),
                 fs::filesystem_error);
    testing::internal::GetCapturedStdout();
    log::root().remove_file_outputs();
}

TEST_F(HostileCommandLine, OutputFolderIsReadOnly) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path input = copy_example("Z0041.json");
    const fs::path out = dir_ / "schreibgeschützt";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    const ProgramRun run = run_program(PARSER_CONSOLE, {"-o", out.string(), input.string()}, dir_.path());
    fs::permissions(out, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(out.string()), std::string::npos) << run.err;
}

// A full disk, played by /dev/full behind the name of one file of the set:
// the run must not report success; the error names the file.
// A file-size limit of 1 KiB (the signal it raises ignored) plays the full
// disk. The run ends with a German message naming the file, and what it
// wrote stays in a folder whose name says the set is unfinished.
class FullDisk {
public:
    FullDisk() : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int);
};

TEST_F(HostileCommandLine, DiskFullWhileWritingTheCsvSet) {
    const fs::path input = copy_example("Z0041.json");
    RunOutcome run;
    {
        const FullDisk full;
        run = convert({input}, dir_ / "out");
    }
    EXPECT_TRUE(run.threw);
    const fs::path partial = test::unfinished_set(dir_ / "out");
    EXPECT_NE(run.error.find("Schreiben von " + partial.string()), std::string::npos) << run.error;
    EXPECT_NE(run.error.find(".csv fehlgeschlagen: Datei zu groß"), std::string::npos) << run.error;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "CSVs"));
}

TEST_F(HostileCommandLine, DiskFullWhileWritingASubset) {
    const RunOutcome run = convert({copy_example("Z0041.json")}, dir_ / "out");
    ASSERT_TRUE(run.result.status);
    RunResult result;
    testing::internal::CaptureStdout();
    {
        const FullDisk full;
        result = run_sub_parser({.csv_in_dir = run.result.output_dir, .filter_mode = "ZNR", .n1 = "41", .n2 = "41",
                                 .csv_out_dir = dir_ / "filter"});
    }
    testing::internal::GetCapturedStdout();
    log::root().remove_file_outputs();
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(result.message.starts_with("WARNING:Could not subset the following file: ")) << result.message;
    const std::string failed_table = result.message.substr(result.message.rfind(' ') + 1);
    EXPECT_EQ(result.output_dir, test::unfinished_set(dir_ / "filter", "CSVs_Z41-Z41"));
    EXPECT_FALSE(fs::exists(result.output_dir / failed_table));
    EXPECT_TRUE(fs::exists(result.output_dir / "references.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "filter" / "CSVs_Z41-Z41"));
}

// The repair writes its result beside the input; when the disk fills up
// during that write, the input keeps its bytes and the tool reports failure.
// A file-size limit of 64 KiB (inherited by the tool; the signal it raises
// ignored) plays the full disk.
TEST_F(HostileCommandLine, DiskFullWhileWritingTheRepair) {
    fs::create_directories(folder());
    const fs::path file = folder() / "groß.json";
    const std::string input = broken_file(20'000);
    ASSERT_GT(input.size(), 128u * 1024);
    test::write_file(file, input);

    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024;
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    const ProgramRun run = run_program(JSON_FIXER, {file.string()}, dir_.path());
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write content to file"), std::string::npos) << run.err;
    EXPECT_EQ(test::read_file(file), input);
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".broken")));
}

}  // namespace
}  // namespace kfk::hardening
