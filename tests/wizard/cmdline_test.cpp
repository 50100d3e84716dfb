/*
 * Checks the wizard's command line and the start data of its window. The helper passes arguments
 * to parse_args with string streams in place of the console and turns the parser's exit exception
 * into a plain status, so that a test can compare level, status and both texts. The second test
 * builds the window's data from a bundle folder and compares title, size and paths, then looks for
 * the help documents on disk.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/path_text.hpp"
#include "wizard/app_info.hpp"

namespace kfk::wizard {
namespace {

struct Outcome {
    int status = -1;  // -1: parsing went on
    // Stays 0 when the parser exits; since "-d 0" is refused, 0 cannot be mistaken for a parsed
    // level.
    int debug = 0;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& args) {
    const App_Info info = make_app_info("/opt/kfk");
    std::ostringstream out;
    std::ostringstream err;
    Outcome o;
    try {
        o.debug = parse_args(info, args, out, err).debug;
    } catch (const cli::ParserExit& e) {
        o.status = e.status();
    }
    // Read after the try block, so that text written before an exit is kept too.
    o.out = out.str();
    o.err = err.str();
    return o;
}

TEST(WizardCommandLine, VersionDebugAndErrors) {
    EXPECT_EQ(run({}).debug, 40);
    EXPECT_EQ(run({"-d", "1"}).debug, 1);
    EXPECT_EQ(run({"--debug=50"}).debug, 50);
    // A plus sign and surrounding blanks within the one argument are accepted.
    EXPECT_EQ(run({"-d", " +7 "}).debug, 7);

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "KorvantFiskalKonverter 1.2.20.0\n");

    struct Case {
        std::vector<std::string> args;
        std::string error_line;
    } const failures[] = {
        {{"-d", "0"}, "KorvantFiskalKonverter: error: argument -d/--debug: value is not in range\n"},
        {{"-d", "51"}, "KorvantFiskalKonverter: error: argument -d/--debug: value is not in range\n"},
        {{"-d", "x"}, "KorvantFiskalKonverter: error: argument -d/--debug: value is not a valid int\n"},
        {{"datei.json"}, "KorvantFiskalKonverter: error: unrecognized arguments: datei.json\n"},
        {{"--fast"}, "KorvantFiskalKonverter: error: unrecognized arguments: --fast\n"},
    };
    // 0 and 51 lie just outside the range 1 to 50. The whole error text is compared, so any extra
    // output fails the case.
    for (const auto& f : failures) {
        const Outcome o = run(f.args);
        EXPECT_EQ(o.status, 2) << f.error_line;
        EXPECT_EQ(o.err, "usage: KorvantFiskalKonverter [-h] [-V] [-d DEBUGLEVEL]\n" + f.error_line);
    }

    const Outcome help = run({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Konvertiert Korvant-JSON-Dateien ins CSV-Format"), std::string::npos);
    EXPECT_NE(help.out.find("set debug level 1-50, lesser show more"), std::string::npos);
}

TEST(WizardAppInfo, TitleAndAbsoluteAssetPaths) {
    const App_Info info = make_app_info("/opt/kfk");
    const std::filesystem::path bundle = std::filesystem::absolute("/opt/kfk");  // with its drive on Windows
    const std::filesystem::path documents = bundle / "assets" / "legal" / "documents";
    EXPECT_EQ(info.title, "KorvantFiskalKonverter - Version 1.2.20.0");
    EXPECT_EQ(info.width, 700);
    EXPECT_EQ(info.height, 700);
    EXPECT_EQ(info.main_icon_file, bundle / "assets" / "icons" / "icon_prg.ico");
    EXPECT_EQ(info.rnq_icon_file, bundle / "assets" / "icons" / "icon_rnq.ico");
    // Stops the test here on a different count, as the indexing below needs entries 0 and 3.
    ASSERT_EQ(info.help_file_entries.size(), 5U);
    EXPECT_EQ(info.help_file_entries[0].path, documents / "Korvant QM - TSE Fiskal JSON zu CSV Konverter - V1.02.pdf");
    EXPECT_EQ(info.help_file_entries[3].path,
              documents / path_from_text("Zertifikat BSI-K-TR-0412-2020 mit Konformitätsreport.pdf"));
    // Every help document exists among the assets of the source tree.
    const App_Info source = make_app_info(KFK_SOURCE_DIR);
    for (const auto& entry : source.help_file_entries) EXPECT_TRUE(std::filesystem::exists(entry.path)) << entry.path;
    // The bundle folder stays relative as given, while the icon path derived from it is made
    // absolute.
    EXPECT_TRUE(make_app_info("relativ").bundle_dir == "relativ");
    EXPECT_TRUE(make_app_info("relativ").main_icon_file.is_absolute());
}

}  // namespace
}  // namespace kfk::wizard
