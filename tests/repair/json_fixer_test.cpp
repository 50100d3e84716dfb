/*
 * Runs the repair engine inside the test program on real files in temporary folders and checks
 * what it returns, what it leaves on disk and what it logs. An input at P is first repaired into
 * P.repaired; only when that result is valid and its size adds up does P move to P.broken and the
 * repaired file to P. The tests stop this path at each stage and check that the input's bytes are
 * still found under P or its backup name. Log captures are set up before the engine, because its
 * constructor can already log.
 */
#include "repair/json_fixer.hpp"

#include <filesystem>
#include <stdexcept>

#if defined(__unix__) || defined(__APPLE__)
#  include <sys/socket.h>
#  include <sys/stat.h>
#  include <sys/un.h>
#  include <unistd.h>
// Switches on the tests that need file owners, links, named pipes or sockets.
#  define KFK_POSIX_FILES 1
#endif

#include <gtest/gtest.h>

#include "core/path_text.hpp"
#include "repair/file_ops.hpp"
#include "repair_test_support.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;
using test::T;

// Broken only by a comma after a closing bracket that another one follows.
const std::vector<std::string> BROKEN_LINES = {"{", T(1, R"("a": [)"), T(2, "{"), T(3, R"("b": 1)"), T(2, "},"),
                                               T(1, "]"), "}"};
// Only the fifth entry differs, "}" in place of "},". BROKEN comes to 34 bytes and REPAIRED to 33,
// and the size checks below rest on that difference of one.
const std::vector<std::string> REPAIRED_LINES = {"{", T(1, R"("a": [)"), T(2, "{"), T(3, R"("b": 1)"), T(2, "}"),
                                                 T(1, "]"), "}"};
const std::string BROKEN = test::file_text(BROKEN_LINES);
const std::string REPAIRED = test::file_text(REPAIRED_LINES);
// A fault that no rule knows: a comma after the last member.
const std::string UNREPAIRABLE = "{\n\t\"a\": 1,\n}\n";
// Strict JSON knows no NaN, but the engine's check accepts it, and this text keeps it that way.
const std::string VALID = "{\n\t\"a\": [1, 2.5, NaN]\n}\n";

JsonFixerOptions wizard_options() { return {}; }  // keep clear, no files, no debug, verbose clear
// An absent debug level is not the same as a low one: it leaves the choice of the threshold to
// verbose.
JsonFixerOptions options(bool keep, std::optional<int> debug = std::nullopt, bool verbose = false) {
    JsonFixerOptions o;
    o.keep = keep;
    o.debug = debug;
    o.verbose = verbose;
    return o;
}

// Appends to the whole name, so "a.json" becomes "a.json.broken". The / operator would make a
// child of it, and replace_extension would lose ".json". The path is taken by value, so the
// caller's stays unchanged.
fs::path with_suffix(fs::path path, std::string_view suffix) {
    path += suffix;
    return path;
}

// Log messages quote paths in this form, so expected messages are built with the same conversion.
std::string text(const fs::path& path) { return repair::path_text(path); }

// Each test has its own folder, which lets entries() reveal any file the engine created and did
// not remove.
class JsonFixerFiles : public ::testing::Test {
protected:
    // Blanks, an umlaut and a semicolon: names users give their exports.
    fs::path write(std::string_view bytes, std::string_view name = "Kasse 1; Tagesabschluss ä.json") {
        const fs::path path = dir_ / name;
        test::write_file(path, bytes);
        return path;
    }
    // Counts every entry directly in the folder, dangling links included, since the iterator does
    // not follow them.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {})); }

    // Nothing may ever be lost: the input bytes are under P or its backup name.
    static void expect_input_survives(const fs::path& path, const std::string& input) {
        // Either place is enough: which of the two holds the input depends on the move at which
        // the repair stopped.
        const fs::path backup = with_suffix(path, ".broken");
        const bool at_path = fs::exists(path) && test::read_file(path) == input;
        const bool at_backup = fs::exists(backup) && test::read_file(backup) == input;
        EXPECT_TRUE(at_path || at_backup);
    }

    test::TempDir dir_;
};

// Writing the same bytes again would pass the content check, so the time of the last write is
// compared as well. The single entry shows that no repaired file or backup was left for a file
// that needed none.
TEST_F(JsonFixerFiles, ValidFileIsNeverRewritten) {
    const fs::path path = write(VALID);
    const auto before = fs::last_write_time(path);
    test::JsonFixerLogCapture log;
    JsonFixer fixer(options(false, std::nullopt, true));
    EXPECT_EQ(fixer.process_file(path), 0);
    EXPECT_EQ(test::read_file(path), VALID);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(log.messages(log::INFO), std::vector<std::string>{"\tNothing to do, file is already OK!"});
}

// Follows a full repair at level 9, where the engine logs its own arithmetic: 34 bytes before, a
// change of -1, 33 expected and 33 found. Only when the last two agree are the files swapped.
TEST_F(JsonFixerFiles, RepairIsProvedBySizesAndSwapped) {
    const fs::path path = write(BROKEN);
    test::JsonFixerLogCapture log;
    JsonFixer fixer(options(false, 9));
    // If the repair fails, the checks on the backup and the sizes say nothing more, so the test
    // ends here.
    ASSERT_EQ(fixer.process_file(path), 0);

    EXPECT_EQ(test::read_file(path), REPAIRED);
    EXPECT_EQ(test::read_file(with_suffix(path, ".broken")), BROKEN);
    EXPECT_EQ(fs::file_size(path) + 1, BROKEN.size());
    // The repaired file and the backup are all that remain; the ".repaired" name is gone because
    // that file was moved, not copied.
    EXPECT_EQ(entries(), 2u);

    const std::string size = std::to_string(BROKEN.size());
    const std::string smaller = std::to_string(BROKEN.size() - 1);
    // The whole list is compared, so the order counts too: first the edit, then the sizes that
    // judge it.
    EXPECT_EQ(log.messages(DEBUG9),
              (std::vector<std::string>{"json_repair_content:\n\tjson_correct_parenthesis_last:CHANGED CONTENT: -1 "
                                        "bytes\n\t IN:\n\t\t},\n\tOUT:\n\t\t}",
                                        "process_file:orig_file_size: " + size,
                                        "process_file:new_file_size: " + smaller, "changes: -1",
                                        "process_file:orig_file_size+changes: " + smaller}));
    EXPECT_EQ(log.messages(log::INFO), std::vector<std::string>{"\tRepair successfully done!"});
}

// Reading normalises line ends and trailing blanks, writing cannot restore
// them, so the size balance rejects such a repair.
TEST_F(JsonFixerFiles, SizeBalanceRejectsWhatReadingNormalised) {
    // With "\r\n" the seven lines come to 41 bytes, so 40 are expected after the edit. The engine
    // writes plain "\n" and gets 33, and the repair is refused.
    std::string crlf;
    for (const std::string& line : BROKEN_LINES) crlf += line + "\r\n";
    std::string trailing_blanks = BROKEN;
    // The two blanks go in before the first line end: 36 bytes, 35 expected, 33 written.
    trailing_blanks.insert(trailing_blanks.find("\n"), "  ");
    // Here the written file is too long instead: 33 bytes, 32 expected, but 33 written because the
    // last line gets its line end.
    const std::string no_final_line_end = BROKEN.substr(0, BROKEN.size() - 1);

    for (const std::string& input : {crlf, trailing_blanks, no_final_line_end}) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(input) + (keep ? " keep" : ""));
            test::TempDir dir;
            const fs::path path = dir / "a.json";
            test::write_file(path, input);
            test::JsonFixerLogCapture log;
            JsonFixer fixer(options(keep, std::nullopt, true));
            EXPECT_EQ(fixer.process_file(path), 1);
            EXPECT_EQ(test::read_file(path), input);
            // The refusal comes before the first move, so there is no backup to put back.
            EXPECT_FALSE(fs::exists(with_suffix(path, ".broken")));
            EXPECT_EQ(fs::exists(with_suffix(path, ".repaired")), keep);
            if (keep) {
                // The attempt is a correct repair of the text; it is refused only because bytes
                // changed that no rule accounts for.
                EXPECT_EQ(test::read_file(with_suffix(path, ".repaired")), REPAIRED);
            }
            EXPECT_EQ(log.messages(log::INFO),
                      std::vector<std::string>{"\tRepair done, but size did not match expected, something went wrong!"});
        }
    }
}

TEST_F(JsonFixerFiles, UnrepairableFileStaysAndItsRepairIsKeptOnlyOnRequest) {
    // Faulty in two ways: the comma remains, and reading drops three more bytes than it adds, 16
    // against the 13 of the kept text. The message expected below names the comma's failure, so
    // validity is judged before size.
    const std::string input = "{\r\n\t\"a\": 1, \t\r\n}";
    for (const bool keep : {false, true}) {
        const fs::path path = write(input);
        test::JsonFixerLogCapture log;
        JsonFixer fixer(options(keep, std::nullopt, true));
        EXPECT_EQ(fixer.process_file(path), 1);
        EXPECT_EQ(test::read_file(path), input);
        EXPECT_EQ(log.messages(log::INFO),
                  std::vector<std::string>{"\tRepair done, file \"" + text(path) + "\" is still not OK!"});
        const fs::path repaired = with_suffix(path, ".repaired");
        if (keep) {
            EXPECT_EQ(test::read_file(repaired), "{\n\t\"a\": 1,\n}\n");
            EXPECT_EQ(entries(), 2u);
            fs::remove(repaired);
        } else {
            EXPECT_EQ(entries(), 1u);
        }
    }
}

// The counter starts only when the plain name is taken, so the names run ".repaired",
// ".repaired-1", ".repaired-2".
TEST_F(JsonFixerFiles, RepairedNameGetsTheFirstFreeCounter) {
    const fs::path path = write(UNREPAIRABLE, "z.json");
    JsonFixer fixer(wizard_options());
    // Asking only proposes a name and creates nothing; the name counts as taken once the test has
    // written the file.
    EXPECT_EQ(fixer.get_new_filename(path), dir_ / "z.json.repaired");
    test::write_file(dir_ / "z.json.repaired", "first");
    EXPECT_EQ(fixer.get_new_filename(path), dir_ / "z.json.repaired-1");
    // A dangling link is an entry too; writing through it would create its target.
    KFK_LINK_OR_SKIP(fs::create_symlink(dir_ / "nowhere", dir_ / "z.json.repaired-1"));
    EXPECT_EQ(fixer.get_new_filename(path), dir_ / "z.json.repaired-2");

    // The repair itself must use the same search: its result lands in the third name, and neither
    // the older file nor the link's target is written.
    JsonFixer keeping(options(true));
    EXPECT_EQ(keeping.process_file(path), 1);
    EXPECT_EQ(test::read_file(dir_ / "z.json.repaired-2"), UNREPAIRABLE);
    EXPECT_EQ(test::read_file(dir_ / "z.json.repaired"), "first");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// The first of the two moves must fail when the backup name is taken. The repaired file then stays
// although keep is not set, so that the user can finish the swap by hand, as the message says.
TEST_F(JsonFixerFiles, ExistingBackupIsNeverOverwritten) {
    const fs::path path = write(BROKEN);
    const fs::path backup = with_suffix(path, ".broken");
    test::write_file(backup, "an older backup");
    test::JsonFixerLogCapture log;
    JsonFixer fixer(wizard_options());
    EXPECT_EQ(fixer.process_file(path), 1);

    const fs::path repaired = with_suffix(path, ".repaired");
    EXPECT_EQ(test::read_file(path), BROKEN);
    EXPECT_EQ(test::read_file(backup), "an older backup");
    EXPECT_EQ(test::read_file(repaired), REPAIRED);
    EXPECT_EQ(log.messages(log::ERROR),
              std::vector<std::string>{"error, cannot rename files \"" + text(path) + "\" and \"" + text(repaired) +
                                       "\"\ncheck name and content manually\n[Errno 17] File exists: '" + text(path) +
                                       "' -> '" + text(backup) + "'"});
}

// Fails every move onto the input path, the way a scanner or a sync tool
// that grabs the freed name would make it fail.
class FixerWithBlockedPath : public JsonFixer {
public:
    // With block_restore false only the repaired file is kept from the path, and the input can
    // return. With true the way back fails as well, which leaves the path empty.
    FixerWithBlockedPath(fs::path blocked, bool block_restore)
        : JsonFixer(JsonFixerOptions{}), blocked_(std::move(blocked)), block_restore_(block_restore) {}

protected:
    std::error_code move_file(const fs::path& from, const fs::path& to) override {
        // Two moves lead to the blocked path, and only their source tells them apart: ".broken" is
        // the input on its way back, ".repaired" the new file. The first move, from the path to
        // its backup, is let through to the real one.
        const bool restoring = from == with_suffix(blocked_, ".broken");
        if (to == blocked_ && (!restoring || block_restore_)) return std::make_error_code(std::errc::permission_denied);
        return JsonFixer::move_file(from, to);
    }

private:
    fs::path blocked_;
    bool block_restore_;
};

// The order is path to ".broken", then ".repaired" to path, which is refused, then ".broken" back
// to path. The user ends up with the input in place and the finished repair beside it.
TEST_F(JsonFixerFiles, FailedSecondMovePutsTheInputBack) {
    const fs::path path = write(BROKEN);
    const fs::path repaired = with_suffix(path, ".repaired");
    test::JsonFixerLogCapture log;
    FixerWithBlockedPath fixer(path, false);
    EXPECT_EQ(fixer.process_file(path), 1);

    EXPECT_EQ(test::read_file(path), BROKEN);
    EXPECT_FALSE(fs::exists(with_suffix(path, ".broken")));
    EXPECT_EQ(test::read_file(repaired), REPAIRED);
    // Only the move that failed is reported; the successful way back adds no ERROR record.
    EXPECT_EQ(log.messages(log::ERROR),
              std::vector<std::string>{"error, cannot rename files \"" + text(path) + "\" and \"" + text(repaired) +
                                       "\"\ncheck name and content manually\n[Errno 13] Permission denied: '" +
                                       text(repaired) + "' -> '" + text(path) + "'"});
}

// The worst outcome of a swap: nothing is left at the path, but both versions exist under their
// other names. Each of the two refused moves is logged.
TEST_F(JsonFixerFiles, InputSurvivesUnderItsBackupWhenItCannotGoBack) {
    const fs::path path = write(BROKEN);
    test::JsonFixerLogCapture log;
    FixerWithBlockedPath fixer(path, true);
    EXPECT_EQ(fixer.process_file(path), 1);
    EXPECT_FALSE(fs::exists(path));
    expect_input_survives(path, BROKEN);
    EXPECT_EQ(test::read_file(with_suffix(path, ".repaired")), REPAIRED);
    EXPECT_EQ(log.messages(log::ERROR).size(), 2u);
}

// A file that cannot be read gives two records: an ERROR with the system's reason, and an INFO
// that names the repair as failed. Nothing is created in the folder.
TEST_F(JsonFixerFiles, MissingFileCannotBeRead) {
    const fs::path path = dir_ / "fehlt.json";
    test::JsonFixerLogCapture log;
    JsonFixer fixer(options(false, std::nullopt, true));
    EXPECT_EQ(fixer.process_file(path), 1);
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(log.messages(log::ERROR), std::vector<std::string>{"cannot read file: \"" + text(path) +
                                                                 "\"\n[Errno 2] No such file or directory: '" +
                                                                 text(path) + "'"});
    EXPECT_EQ(log.messages(log::INFO),
              std::vector<std::string>{"\tRepair itself was failed for file \"" + text(path) + "\"."});
}

// Faults that no rule mends, or bytes that cannot even be read as text.
TEST_F(JsonFixerFiles, FilesNoRuleMendsFailAndStayAsTheyWere) {
    // In order: no content at all, a byte order mark before the first brace, "\k" as an escape
    // that JSON does not know, a bare control character inside a string, a single byte that is not
    // UTF-8, and the comma after the last member.
    const std::string inputs[] = {
        "",
        "\xEF\xBB\xBF{\n\t\"a\": 1\n}\n",
        "{\n\t\"path\": \"C:\\kasse\"\n}\n",
        "{\n\t\"text\": \"\x01\"\n}\n",
        "{\n\t\"text\": \"\xE4\"\n}\n",
        UNREPAIRABLE,
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(testing::PrintToString(input));
        test::TempDir dir;
        const fs::path path = dir / "x.json";
        test::write_file(path, input);
        test::JsonFixerLogCapture log;
        JsonFixer fixer(wizard_options());
        EXPECT_EQ(fixer.process_file(path), 1);
        EXPECT_EQ(test::read_file(path), input);
        // One entry means that neither a backup nor a repaired file was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    }
}

// Both calls report failure through their result and a log record instead of an exception, so
// callers have to look at the result.
TEST_F(JsonFixerFiles, WriteAndRemoveFailuresAreLogged) {
    test::JsonFixerLogCapture log;
    JsonFixer fixer(wizard_options());
    // The parent folder does not exist, and writing must not create it.
    const fs::path unwritable = dir_ / "no folder" / "x.json.repaired";
    EXPECT_FALSE(fixer.write_file_content(unwritable, {"a"}));
    const fs::path missing = dir_ / "gone.json.repaired";
    EXPECT_FALSE(fixer.remove_file(missing));
    EXPECT_EQ(log.messages(log::ERROR),
              (std::vector<std::string>{
                  "cannot write content to file: \"" + text(unwritable) + "\"\n[Errno 2] No such file or directory: '" +
                      text(unwritable) + "'",
                  "error, cannot remove file \"" + text(missing) + "\",\n[Errno 2] No such file or directory: '" +
                      text(missing) + "'"}));
}

// Rule names are given as text and resolved only at run time. A wrong one is a mistake in the
// program, not in the input, so it leaves process_file as an exception instead of becoming a
// status of 1.
TEST_F(JsonFixerFiles, UnknownRuleNameIsAnInternalErrorThatEscapes) {
    const fs::path path = write(BROKEN);
    test::JsonFixerWithRules fixer({"json_correct_parenthesis_last", "json_correct_nothing"});
    repair::Lines none;
    // With no lines to work on the call gives 0 changes and the unknown name goes unnoticed; it
    // takes content to bring out the error.
    EXPECT_EQ(fixer.json_repair_content(none), 0);
    try {
        fixer.process_file(path);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        // The exception is caught by hand because the message has to be compared, not just the
        // type.
        EXPECT_STREQ(e.what(), "internal program error, function \"json_correct_nothing\" not exist!");
    }
    // The valid first rule had a fault to mend, yet nothing of it reaches the input file.
    EXPECT_EQ(test::read_file(path), BROKEN);
}

TEST_F(JsonFixerFiles, RunProcessesEveryFileAndCountsFailures) {
    JsonFixerOptions o = options(false, std::nullopt, true);
    // One file for each outcome, with the failing one in the middle, so that the third shows the
    // run going on after a failure.
    o.file = {write(VALID, "1.json"), write(UNREPAIRABLE, "2.json"), write(BROKEN, "3.json")};
    test::JsonFixerLogCapture log;
    JsonFixer fixer(o);
    EXPECT_EQ(fixer.run(), 1);
    EXPECT_EQ(log.messages(log::INFO),
              (std::vector<std::string>{
                  "Processing file [1/3], name: " + text(o.file[0]), "\tNothing to do, file is already OK!",
                  "Processing file [2/3], name: " + text(o.file[1]),
                  "\tRepair done, file \"" + text(o.file[1]) + "\" is still not OK!",
                  "Processing file [3/3], name: " + text(o.file[2]), "\tRepair successfully done!"}));
    EXPECT_EQ(test::read_file(o.file[2]), REPAIRED);

    // The result is a count, not a flag: the same faulty file named twice is processed twice and
    // counts twice.
    EXPECT_EQ(fixer.process_files({o.file[0], o.file[1], o.file[1]}), 2);
    // The former third file was repaired by the first run, so both are valid by now and the result
    // is 0.
    o.file = {o.file[0], o.file[2]};
    EXPECT_EQ(JsonFixer(o).run(), 0);
}

// One pair of options with the threshold the logger must get from it and whether the constructor's
// warning comes through.
struct ThresholdCase {
    std::optional<int> debug;
    bool verbose;
    int level;
    bool warns;
};

// A debug level decides alone, even when verbose is set. Without one, verbose gives INFO, and with
// neither the logger stays at NOTSET. The warning about both being set is an ordinary record of
// level 30, so it appears at 30 but not at 40.
TEST(JsonFixerLog, ThresholdFollowsDebugThenVerbose) {
    const ThresholdCase cases[] = {
        {std::nullopt, false, log::NOTSET, false}, {std::nullopt, true, log::INFO, false},
        {9, false, 9, false},                      {1, true, 1, true},
        {30, true, 30, true},                      {40, true, 40, false},
        {50, false, 50, false},
    };
    for (const ThresholdCase& c : cases) {
        test::JsonFixerLogCapture log;
        JsonFixer fixer(options(false, c.debug, c.verbose));
        EXPECT_EQ(fixer.logger().level(), c.level) << c.debug.value_or(0) << c.verbose;
        // The addresses are compared: an engine uses the one logger registered under this name, so
        // its threshold is shared with every other engine.
        EXPECT_EQ(&fixer.logger(), &log::get_logger("json_fixer"));
        EXPECT_EQ(log.messages(log::WARNING),
                  c.warns ? std::vector<std::string>{"Cannot use verbose and debug same time, use debug..."}
                          : std::vector<std::string>{});
    }
}

// The wizard's options show nothing but ERROR records, on standard error, in
// the default form LEVEL:json_fixer:message; a second engine adds no second
// console output.
TEST_F(JsonFixerFiles, DefaultConsoleShowsErrorsOnlyForTheWizard) {
    const fs::path valid = write(VALID, "v.json");
    const fs::path broken = write(BROKEN, "b.json");
    const fs::path missing = dir_ / "m.json";
    // Here the real console output is under test, so standard error is captured instead of the log
    // records, and this begins before the first engine exists.
    testing::internal::CaptureStderr();
    JsonFixer first(wizard_options());
    // If each engine added a console output of its own, the one error below would appear twice.
    JsonFixer second(wizard_options());
    EXPECT_EQ(second.process_file(valid), 0);
    EXPECT_EQ(second.process_file(broken), 0);
    EXPECT_EQ(second.process_file(missing), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR:json_fixer:cannot read file: \"" + text(missing) +
                       "\"\n[Errno 2] No such file or directory: '" + text(missing) + "'\n");
    // The engine's own logger has no threshold with these options, so the ERROR level of the root
    // decides what is shown.
    EXPECT_EQ(log::root().level(), log::ERROR);
    EXPECT_EQ(log::level_name(DEBUG9), "DEBUG9");
}

// Checks the finished console lines, with level and logger name in front, which the log captures
// in the other tests leave out.
TEST_F(JsonFixerFiles, VerboseConsoleShowsProgressWithLevelAndLoggerName) {
    const fs::path valid = write(VALID, "v.json");
    testing::internal::CaptureStderr();
    JsonFixer fixer(options(false, std::nullopt, true));
    EXPECT_EQ(fixer.process_files({valid}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO:json_fixer:Processing file [1/1], name: " + text(valid) +
                                                          "\nINFO:json_fixer:\tNothing to do, file is already OK!\n");
}

// Blank lines are kept as they are, and a fault among many thousands of
// them, far past the first lines the engine holds at once, is mended.
TEST_F(JsonFixerFiles, FaultAmongManyBlankLinesIsMended) {
    const auto spaced = [](const std::vector<std::string>& lines) {
        std::string text(20000, '\n');
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += lines[i] + '\n';
            // The rule sees the bracket and the line after it side by side.
            if (i != 4) text.append(3000 + 1000 * i, '\n');
        }
        return text;
    };
    const std::string input = spaced(BROKEN_LINES);
    const fs::path path = write(input);
    JsonFixer fixer(wizard_options());
    ASSERT_EQ(fixer.process_file(path), 0);
    // The same spacing around the repaired lines means that every blank line, even the 9000 at the
    // end, must be written back.
    EXPECT_EQ(test::read_file(path), spaced(REPAIRED_LINES));
    EXPECT_EQ(test::read_file(with_suffix(path, ".broken")), input);
}

#ifdef KFK_POSIX_FILES

// User and group as one value, so that a single comparison covers both.
struct Owner {
    uid_t user;
    gid_t group;
    bool operator==(const Owner&) const = default;
};

Owner owner_of(const fs::path& path) {
    struct stat info {};
    // EXPECT is used because ASSERT can only leave a function that returns nothing. After a failed
    // stat the ids are those of the zeroed structure.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << text(path);
    return {info.st_uid, info.st_gid};
}

// The repaired file takes the place of the original with its mode and, where
// the process may give it, its owner; a read-only file is repaired as well,
// since replacing it asks only the folder.
TEST_F(JsonFixerFiles, RepairedFileKeepsModeAndOwner) {
    using fs::perms;
    // In octal these are 0444, 0640, 0600 and 0754. The first has no write permission at all, and
    // the last has execute bits that a newly written file would not get by itself.
    const perms modes[] = {
        perms::owner_read | perms::group_read | perms::others_read,
        perms::owner_read | perms::owner_write | perms::group_read,
        perms::owner_read | perms::owner_write,
        perms::owner_all | perms::group_read | perms::group_exec | perms::others_read,
    };
    // Only root may give files to others. Without that right the owner is the test's own user, and
    // the comparison below still has to hold.
    const bool may_give_away = ::geteuid() == 0;
    for (const perms mode : modes) {
        SCOPED_TRACE(static_cast<unsigned>(mode));
        test::TempDir dir;
        const fs::path path = dir / "a.json";
        test::write_file(path, BROKEN);
        fs::permissions(path, mode);
        if (may_give_away) {
            // Plain numbers will do, as no account with these ids has to exist.
            ASSERT_EQ(::chown(path.c_str(), 1234, 2345), 0);
        }
        // Read before the repair, because afterwards the path names a different file.
        const Owner owner = owner_of(path);

        JsonFixer fixer(wizard_options());
        ASSERT_EQ(fixer.process_file(path), 0);
        EXPECT_EQ(test::read_file(path), REPAIRED);
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(owner_of(path), owner);
        EXPECT_EQ(test::read_file(with_suffix(path, ".broken")), BROKEN);
    }
}

// A link stays a link: the file it names is repaired, and the backup lies
// beside that file as a file of its own.
TEST_F(JsonFixerFiles, LinkedFileIsRepairedAndTheLinkStays) {
    struct LinkCase {
        const char* label;
        // The last link created is the one given to the engine, so a chain lists the link nearest
        // to the file first.
        std::vector<std::pair<fs::path, fs::path>> links;  // link name and what it names, in order of creation
    };
    const LinkCase cases[] = {
        {"relative link from another folder", {{"links/a.json", "../real/a.json"}}},
        {"absolute link", {{"links/a.json", "REAL"}}},
        {"link to a link", {{"links/b.json", "../real/a.json"}, {"links/a.json", "b.json"}}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir temp;
        const fs::path dir = temp.path();
        const fs::path real = dir / "real" / "a.json";
        fs::create_directories(real.parent_path());
        fs::create_directories(dir / "links");
        test::write_file(real, BROKEN);
        for (const auto& [link, target] : c.links) fs::create_symlink(target == "REAL" ? real : target, dir / link);
        const fs::path given = dir / c.links.back().first;

        JsonFixer fixer(wizard_options());
        ASSERT_EQ(fixer.process_file(given), 0);
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / link));
            // Being a link is not enough: it must still hold the same target text, so it was not
            // replaced by a new one.
            EXPECT_EQ(fs::read_symlink(dir / link), target == "REAL" ? real : target);
        }
        EXPECT_EQ(test::read_file(given), REPAIRED);
        EXPECT_EQ(test::read_file(real), REPAIRED);
        const fs::path backup = with_suffix(real, ".broken");
        // symlink_status looks at the entry itself, so a backup that was only a link to another
        // file would fail here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(backup)));
        EXPECT_EQ(test::read_file(backup), BROKEN);
        // The engine must work beside the real file: a backup or leftover in the links folder
        // would raise this count.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "links"), {}), static_cast<long>(c.links.size()));
    }
}

// A pipe may never end and loses what is read from it, a socket cannot be
// read at all: both are refused before anything is read or written, and
// opening does not wait for a writer. Should it ever wait, the alarm ends
// the test program instead of letting it hang.
TEST_F(JsonFixerFiles, PipesAndSocketsAreRefusedWithoutWaiting) {
    // Nobody has this pipe open for writing, so an ordinary open for reading would wait.
    const fs::path fifo = dir_ / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The few bytes fit into the pipe's buffer, so this write does not wait for a reader.
    ASSERT_EQ(::write(pipe_ends[1], BROKEN.data(), BROKEN.size()), static_cast<ssize_t>(BROKEN.size()));
    // Reaches the open pipe by a path, with data ready to read. An engine that opened it and read
    // would get a faulty JSON text and use it up.
    const fs::path pipe_by_number = "/dev/fd/" + std::to_string(pipe_ends[0]);

    const fs::path socket_path = dir_ / "s.json";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address structure has a fixed size. The name must be shorter than that, so that the
    // zeroed rest ends the text.
    ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
    socket_path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (const fs::path& path : {fifo, pipe_by_number, socket_path}) {
        SCOPED_TRACE(text(path));
        test::JsonFixerLogCapture log;
        JsonFixer fixer(options(false, std::nullopt, true));
        ::alarm(60);
        EXPECT_EQ(fixer.process_file(path), 1);
        ::alarm(0);
        EXPECT_EQ(log.messages(log::ERROR),
                  std::vector<std::string>{"cannot read file: \"" + text(path) +
                                           "\"\nkeine reguläre Datei (Pipe, Gerät oder Socket), wird nicht gelesen: '" +
                                           text(path) + "'"});
    }
    // Only the named pipe and the socket made here; the other pipe has no entry in this folder,
    // and no repaired file was added.
    EXPECT_EQ(entries(), 2u);
    char rest[64];
    // All the bytes are still in the pipe, which proves that not even a part was read before the
    // refusal.
    EXPECT_EQ(::read(pipe_ends[0], rest, sizeof rest), static_cast<ssize_t>(BROKEN.size()));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::close(listening);
}

#endif

// A run killed between its two moves left the original as "<file>.broken"
// and the checked repair beside it, and nothing at the file's own path. The
// next run on that path completes the repair, but only with the file that is
// the rules' repair of that original; anything else stays where it is.
TEST_F(JsonFixerFiles, NextRunCompletesARepairKilledBetweenItsMoves) {
    // The state of the folder before and after a run on a path that is itself absent. The last
    // entry of beside is the file expected to move when the repair is completed.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> beside;  // suffix -> bytes
        int status;
        std::string expected_at_path;                           // empty: still missing
        std::vector<std::pair<std::string, std::string>> after;  // suffix -> bytes afterwards
    };
    // The second case has a valid JSON file under the plain name that is not the repair of BROKEN,
    // so being valid is not enough and the search goes on to ".repaired-1". The cut repair ends
    // after nine bytes, right behind the opening "[", as a write that was broken off would leave
    // it.
    const std::vector<Case> cases{
        {"the repaired file", {{".broken", BROKEN}, {".repaired", REPAIRED}}, 0, REPAIRED, {{".broken", BROKEN}}},
        {"the numbered one beside a kept attempt",
         {{".broken", BROKEN}, {".repaired", VALID}, {".repaired-1", REPAIRED}},
         0,
         REPAIRED,
         {{".broken", BROKEN}, {".repaired", VALID}}},
        {"no repair of the original", {{".broken", BROKEN}, {".repaired", VALID}}, 1, "", {{".broken", BROKEN}, {".repaired", VALID}}},
        {"a cut repair", {{".broken", BROKEN}, {".repaired", REPAIRED.substr(0, 9)}}, 1, "",
         {{".broken", BROKEN}, {".repaired", REPAIRED.substr(0, 9)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path path = dir.path() / path_from_text("Kasse 1; Z ä.json");
        for (const auto& [suffix, bytes] : c.beside) test::write_file(with_suffix(path, suffix), bytes);
        test::JsonFixerLogCapture log;
        JsonFixer fixer(options(false, std::nullopt, true));
        EXPECT_EQ(fixer.process_file(path), c.status);
        if (c.expected_at_path.empty()) {
            EXPECT_FALSE(repair::entry_exists(path));
            // The refusal is an error of its own and not the usual one about reading, since the
            // user has files to look at by hand.
            EXPECT_EQ(log.messages(log::ERROR),
                      std::vector<std::string>{"cannot complete the interrupted repair of \"" + text(path) +
                                               "\": no file beside it is the repair of \"" +
                                               text(with_suffix(path, ".broken")) +
                                               "\"\ncheck name and content manually"});
        } else {
            EXPECT_EQ(test::read_file(path), c.expected_at_path);
            // Must be the last file listed: in the numbered case that is ".repaired-1", while the
            // kept attempt stays where it is.
            const fs::path moved = with_suffix(path, c.beside.back().first);
            EXPECT_EQ(log.messages(log::INFO),
                      std::vector<std::string>{"\tInterrupted repair completed: \"" + text(moved) + "\" moved to \"" +
                                               text(path) + "\", the original stays as \"" +
                                               text(with_suffix(path, ".broken")) + "\"."});
        }
        std::size_t listed = 0;
        for (const auto& [suffix, bytes] : c.after) {
            EXPECT_EQ(test::read_file(with_suffix(path, suffix)), bytes) << suffix;
            ++listed;
        }
        const std::size_t at_path = c.expected_at_path.empty() ? 0 : 1;
        // The listed files and the path itself, if it was filled, account for everything, so
        // completing a repair leaves no further copy.
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), {})), listed + at_path);

        // Once complete, the file is as any repaired one: nothing more to do.
        if (!c.expected_at_path.empty()) {
            test::JsonFixerLogCapture again;
            // The backup still lies beside the file, but as the path is no longer empty this is
            // not seen as an interrupted repair again.
            EXPECT_EQ(fixer.process_file(path), 0);
            EXPECT_EQ(again.messages(log::INFO), std::vector<std::string>{"\tNothing to do, file is already OK!"});
        }
    }
}

// What is not a killed repair is left to the ordinary steps: a file that is
// there is checked as always, and a missing one with no repair beside it fails
// to be read; the backup and the files beside it are never touched.
TEST_F(JsonFixerFiles, OnlyAMissingFileWithItsRepairBesideItIsCompleted) {
    // All the signs of a killed repair are here except the empty path, and that alone must keep
    // the repaired file from replacing a file the user has.
    const fs::path there = write(VALID, "there.json");
    test::write_file(with_suffix(there, ".broken"), BROKEN);
    test::write_file(with_suffix(there, ".repaired"), REPAIRED);
    const fs::path missing = dir_ / "missing.json";
    // The opposite half: the path is empty and there is a backup, but no repaired file. The backup
    // is not moved back either, and the run fails as for any absent file.
    test::write_file(with_suffix(missing, ".broken"), BROKEN);
    test::JsonFixerLogCapture log;
    JsonFixer fixer(options(false, std::nullopt, true));
    EXPECT_EQ(fixer.complete_interrupted_repair(there), InterruptedRepair::none);
    EXPECT_EQ(fixer.process_file(there), 0);
    EXPECT_EQ(test::read_file(there), VALID);
    EXPECT_EQ(test::read_file(with_suffix(there, ".repaired")), REPAIRED);
    EXPECT_EQ(fixer.complete_interrupted_repair(missing), InterruptedRepair::none);
    EXPECT_EQ(fixer.process_file(missing), 1);
    EXPECT_FALSE(repair::entry_exists(missing));
    EXPECT_EQ(test::read_file(with_suffix(missing, ".broken")), BROKEN);
    // Three files around the first name and one for the second, the same four as before the calls.
    EXPECT_EQ(entries(), 4u);
}

#if defined(KFK_POSIX_FILES)
// A link in the repaired file's place may name anything: it is never moved
// into the original's place.
TEST_F(JsonFixerFiles, ALinkBesideTheBackupIsNoRepair) {
    const fs::path path = dir_ / "a.json";
    test::write_file(with_suffix(path, ".broken"), BROKEN);
    // The link leads to exactly the right repair, so its being a link is the only ground for
    // refusing it.
    test::write_file(dir_ / "elsewhere.json", REPAIRED);
    fs::create_symlink(dir_ / "elsewhere.json", with_suffix(path, ".repaired"));
    test::JsonFixerLogCapture log;
    JsonFixer fixer(wizard_options());
    // The result is failed and not none: something does lie in the repaired file's place, so the
    // state counts as an interrupted repair that could not be completed.
    EXPECT_EQ(fixer.complete_interrupted_repair(path), InterruptedRepair::failed);
    EXPECT_FALSE(repair::entry_exists(path));
    EXPECT_TRUE(fs::is_symlink(with_suffix(path, ".repaired")));
}
#endif

}  // namespace
}  // namespace kfk
