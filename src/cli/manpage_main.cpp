// kfk_manpage: writes the manual page of parser_console or json_fixer at build
// time. The options come from the programs' own parser definitions; only the
// prose around them lives here.
//   kfk_manpage --date 2024-03-11 --source "KorvantFiskalKonverter 1.2.20" parser_console parser_console.1

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "cli/json_fixer_cmdline.hpp"
#include "cli/manpage.hpp"
#include "cli/parser_console_cmdline.hpp"

namespace {

using kfk::cli::ManPageInfo;
using kfk::cli::ManSection;

// The FILES section of the parser_console page. Only the last line begins after a line feed and
// two blanks, so it is shown as it is, in a block of its own; the rest is one paragraph, and the
// blank at the end of a literal keeps the joined words apart.
const char* const assets_text =
    "index.xml, the GDPdU DTD and the documents that are copied beside every CSV set come from the folder "
    "assets beside the program or, in an installed tree, from share/korvant-fiskal-konverter/assets beside the "
    "program's bin folder; in the Debian package:\n"
    "  /usr/share/korvant-fiskal-konverter/assets";

// Supplies the prose of parser_console(1); date and source stay empty here and are set by main.
// The options are not described again, since they come from the parser. File names, limits such as
// 4 GiB and exit statuses are plain text that no compiler compares with the converter, so a change
// of behaviour there has to be carried over by hand.
ManPageInfo parser_console_page() {
    ManPageInfo page;
    // Adjacent literals form a single string: a source line that ends without "\n" runs on into
    // the next, and only the pair of line feeds makes the empty line that separates two
    // paragraphs.
    page.description =
        "parser_console converts the fiscal JSON closing files of Korvant QM cash registers into the "
        "DSFinV-K 2.4.0 export that German audit software imports. Below the output directory it writes the "
        "folder CSVs with the 20 CSV files, the parsing log _Parsing.log, index.xml and the GDPdU DTD, and beside "
        "it the folder Dokumente with the procedure documentation and the TSE certificates.\n"
        "\n"
        "Every JSON file is first checked for readability; when one cannot be read, nothing is converted and the "
        "files concerned are listed. json_fixer(1) repairs the structural faults that the registers are known to "
        "write.\n"
        "\n"
        "Missing closing totals are recalculated from the receipts, and every reported total is compared with its "
        "recalculation; differences are written to the parsing log.\n"
        "\n"
        "The full lists of a validation and of a TSE signature check are written beside the set, never into it: "
        "_Validierung.log and _TSE-Pruefung.log beside a CSVs folder, _Validierung_FOLDER.log and "
        "_TSE-Pruefung_FOLDER.log beside any other; --report writes Bericht.html beside CSVs. Each is written into "
        "a new file and renamed into place, so it is whole or absent; a symbolic link or anything but a plain file "
        "in its place is refused. When a conversion puts a new set in place, the side files of the old one are "
        "removed. With --validate-set and --log-dir the lists go into that folder instead, for sets on media that "
        "take no files.\n"
        "\n"
        "--zip writes the hand-over archive DSFinV-K_REGISTER_FIRSTDAY_LASTDAY.zip beside CSVs (DSFinV-K_N-Kassen_... "
        "for several registers): index.xml, the DTD and the 20 tables at its root, the documents under Dokumente/, "
        "never the log or files of your own, the same bytes for the same set. --validate-set takes such an archive "
        "as well as a folder; it is checked in a private temporary folder, and archives with entries named with "
        "\"..\", absolute names or links, or that would unpack to more than 4 GiB or 1,000 times their packed size, "
        "are refused. Its list goes beside it as _Validierung_ARCHIVE.zip.log.";
    // The sections appear after OPTIONS in the order of this list. In EXAMPLES each command line
    // keeps its two leading blanks, as in "  parser_console --checkonly *.json"; without them the
    // command would be set as running prose.
    page.sections = {
        {"EXIT STATUS",
         "0: the conversion succeeded, or --checkonly found every file readable.\n"
         "\n"
         "1: a file is unreadable, or the conversion, a check or the report failed; with --tse-export also when "
         "a value of the set differs from the TSE's log, a transaction lacks its log or a log in the set's range "
         "its transaction, or a log's signature is invalid.\n"
         "\n"
         "2: the command line is wrong."},
        {"FILES", assets_text},
        {"EXAMPLES",
         "Convert the closings of a folder into ~/export/CSVs and check the finished set:\n"
         "  parser_console -o ~/export -a closings/json_Z*.json\n"
         "\n"
         "Only check that the files are readable:\n"
         "  parser_console --checkonly *.json\n"
         "\n"
         "Convert, print the fiscal-audit report, and also write the closings of March 2024 into a filtered set:\n"
         "  parser_console -o ~/export -f --filter-date 01/03/2024 31/03/2024 *.json\n"
         "\n"
         "Convert, write the report and the hand-over archive, and later check the archive:\n"
         "  parser_console -o ~/export --report --zip *.json\n"
         "  parser_console --validate-set ~/export/DSFinV-K_*.zip\n"
         "\n"
         "Validate and check the signatures of a set on a read-only medium, with the lists in ~/pruefung:\n"
         "  parser_console --validate-set /media/stick/Export --verify-tse --log-dir ~/pruefung\n"
         "\n"
         "Compare an existing set with the TAR exports of its TSE (a full and a later incremental one); the full "
         "list goes to ~/export/_TSE-Abgleich.log:\n"
         "  parser_console --validate-set ~/export --tse-export tse_full.tar --tse-export tse_march.tar"},
        {"SEE ALSO", "json_fixer(1)"},
    };
    return page;
}

// Supplies the prose of json_fixer(1) by the same rules as the page above. The text about
// FILE.broken, FILE.repaired and the resumed run describes the engine's behaviour and has to
// follow it.
ManPageInfo json_fixer_page() {
    ManPageInfo page;
    page.description =
        "json_fixer checks every fiscal JSON file named on the command line and repairs the structural faults "
        "that Korvant QM cash registers are known to write: a closing bracket or a comma too many or too few, or "
        "a missing key line.\n"
        "\n"
        "A valid file is left untouched. A repaired file takes the place of the original, whose content is kept "
        "beside it as FILE.broken. A repair that still does not give valid JSON, or whose size does not match "
        "the edits made, is discarded and the file stays as it was; with --keep the attempt stays on disk as "
        "FILE.repaired.\n"
        "\n"
        "A run that was killed between moving the original to FILE.broken and the repair into its place leaves "
        "FILE missing; the next run on FILE moves the repaired file into place and says so, once it has found "
        "that file to be the repair of FILE.broken.\n"
        "\n"
        "Messages go to standard error: errors only by default, one line per file and its outcome with "
        "--verbose, and with --debug every message at or above the given level (1 to 9 adds the size figures "
        "and every edit).";
    // The second example passes -d 9 because the description promises every edit for levels 1 to
    // 9; if that range changes, both texts must change together.
    page.sections = {
        {"EXIT STATUS",
         "0: every file was valid or has been repaired.\n"
         "\n"
         "1: at least one file could not be read, written or repaired.\n"
         "\n"
         "2: the command line is wrong."},
        {"EXAMPLES",
         "Check and repair all closings of a folder, with one line per file:\n"
         "  json_fixer -v closings/*.json\n"
         "\n"
         "Show every edit of a repair and keep a failed attempt:\n"
         "  json_fixer -d 9 -k json_Z0042_2024-03-12.json"},
        {"SEE ALSO", "parser_console(1)"},
    };
    return page;
}

// The generator's own command line. Both options are required and both positionals take a value,
// so main can read all four as strings without testing whether they were given. The parser accepts
// any text as the program; main checks the name.
kfk::cli::ArgumentParser generator_parser() {
    kfk::cli::ArgumentParser parser("kfk_manpage", "write the manual page of parser_console or json_fixer");
    parser.add_argument("--date").required().help("date in the page footer, YYYY-MM-DD");
    parser.add_argument("--source").required().help("package name and version in the page footer");
    parser.add_argument("program").help("parser_console or json_fixer");
    parser.add_argument("output").help("file to write the groff page to");
    return parser;
}

// Replaces the file at path with content, or throws so that main ends with status 1 and the build
// step does not pass without its page.
void write_file(const std::string& path, const std::string& content) {
    // Binary mode writes line feeds unchanged on Windows too, where text mode would turn each into
    // a carriage return and a line feed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes what is still buffered, so a full disk may show only now. It therefore comes
    // before the test of the stream, which covers a failed open, write and close at once.
    out.close();
    if (!out) throw std::runtime_error("kfk_manpage: cannot write " + path);
}

}  // namespace

// Returns 0 once the page is written, the parser's own status when the command line ends the run,
// and 1 for any other standard exception.
int main(int argc, char** argv) {
    try {
        const kfk::cli::ArgumentParser generator = generator_parser();
        const kfk::cli::ParsedArgs args = generator.parse_args(argc, argv);
        const std::string& program = args.get_string("program");
        // Compares the name exactly, before anything is built: the choice below is only a yes or
        // no, so a mistyped "parser_consol" would otherwise count as json_fixer.
        if (program != "parser_console" && program != "json_fixer")
            generator.error("argument program: invalid choice: '" + program +
                            "' (choose from 'parser_console', 'json_fixer')");
        const bool console = program == "parser_console";
        ManPageInfo page = console ? parser_console_page() : json_fixer_page();
        // The footer's date comes from the command line and not from the clock, so the build
        // decides what the page shows.
        page.date = args.get_string("date");
        page.source = args.get_string("source");
        // Chosen by the same flag as the prose above, so that text and options belong to one
        // program. A new program needs a branch in both places and its name in the check.
        const kfk::cli::ArgumentParser options =
            console ? kfk::cli::cmdline_parser() : kfk::cli::json_fixer_cmdline_parser();
        // The page is laid out completely before write_file opens the output, so an exception
        // during the layout leaves an existing file as it was.
        write_file(args.get_string("output"), kfk::cli::format_manpage(options, page));
        return 0;
    } catch (const kfk::cli::ParserExit& exit) {
        // Passes the parser's status through, which keeps a usage error distinct from the 1 of a
        // failed write.
        return exit.status();
    } catch (const std::exception& failure) {
        // The message is printed without a prefix, since the one from write_file already begins
        // with the program's name; the line feed is added separately.
        std::fputs(failure.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}
