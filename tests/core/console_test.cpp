#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/console.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

TEST(TerminalEscapeTest, ControlCharactersShowAsEscapesAndTextStaysAsItIs) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"\x1b[2J\x1b]0;Titel\x07", "\\x1b[2J\\x1b]0;Titel\\x07"},  // clear screen, window title, bell
        {"Bon\rFALSCH", "Bon\\rFALSCH"},                              // a CR would overwrite the line
        {"a\r\nb", "a\\r\nb"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7f\x01\x1f", "\\x7f\\x01\\x1f"},
        {"\xC2\x9b" "31m", "\\x9b31m"},              // CSI as one code point
        {"\xC2\x80\xC2\x9f\xC2\xA0", "\\x80\\x9f\xC2\xA0"},  // U+00A0 is no control
        {"Müller;\tSöhne\nZeile 2", "Müller;\tSöhne\nZeile 2"},
        {"\xC2", "\xC2"},  // a lone lead byte at the end is left alone
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_for_terminal(c.text), c.shown) << c.text;
}

// Every way to the terminal escapes, the log file keeps the input's bytes.
TEST(TerminalEscapeTest, ConsoleLinesAndTheLogsConsoleOutputAreEscapedTheLogFileIsNot) {
    test::TempDir dir;
    auto file = std::make_shared<log::FileOutput>(dir / "x.log");
    auto console = std::make_shared<log::ConsoleOutput>();
    log::root().add_output(file);
    log::root().add_output(console);
    const std::string message = "WARNING: BON_ID \x1b[31mrot\x1b[0m\r";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log::warning(message);
    say("Daten-Fehler: \x1b[1A");
    write_error_line("Grund: \x1b]8;;http://x\x07");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    log::root().remove_output(console);
    log::root().remove_file_outputs();

    EXPECT_EQ(out, "Daten-Fehler: \\x1b[1A\n");
    EXPECT_EQ(err, "WARNING:root:WARNING: BON_ID \\x1b[31mrot\\x1b[0m\\r\nGrund: \\x1b]8;;http://x\\x07\n");
    const std::string logged = test::read_file(dir / "x.log");
    EXPECT_TRUE(logged.ends_with(" - " + message + "\n")) << logged;
}

// A file the user named may hold a line feed: on the terminal it shows as \n
// wherever the name appears, so it cannot pass for a line of the program;
// the program's own line breaks stay, and the log file keeps the name's bytes.
TEST(TerminalEscapeTest, LineFeedsOfNamedFilesShowAsEscapes) {
    const std::string folder = "Kasse\nAlle JSON-Dateien scheinen lesbar zu sein.";
    const std::string file = "tag 1\nFERTIG.json";
    mark_input_text("/daten/" + folder + "/" + file);
    mark_input_text("ohne Zeilenumbruch.json");
    const std::string shown_folder = "Kasse\\nAlle JSON-Dateien scheinen lesbar zu sein.";

    EXPECT_EQ(escape_for_terminal("Prüfe JSON-Datei: /x/" + folder + "/" + file),
              "Prüfe JSON-Datei: /x/" + shown_folder + "/tag 1\\nFERTIG.json");
    EXPECT_EQ(escape_for_terminal("Verarbeite " + folder + "\n Bitte prüfen"), "Verarbeite " + shown_folder + "\n Bitte prüfen");
    EXPECT_EQ(escape_for_terminal("ohne Zeilenumbruch.json\nZeile 2"), "ohne Zeilenumbruch.json\nZeile 2");

    test::TempDir dir;
    auto log_file = std::make_shared<log::FileOutput>(dir / "x.log");
    auto console = std::make_shared<log::ConsoleOutput>();
    log::root().add_output(log_file);
    log::root().add_output(console);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log::warning("WARNING: " + file);
    say("Datei: " + file);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    log::root().remove_output(console);
    log::root().remove_file_outputs();
    EXPECT_EQ(out, "Datei: tag 1\\nFERTIG.json\n");
    EXPECT_EQ(err, "WARNING:root:WARNING: tag 1\\nFERTIG.json\n");
    EXPECT_TRUE(test::read_file(dir / "x.log").ends_with(" - WARNING: " + file + "\n"));
}

}  // namespace
}  // namespace kfk
