/*
 * Turns the argument list into a ParserConsoleOptions: one function declares the arguments, a
 * second copies the parsed values into plain fields, and the entry point runs both and then
 * applies the rules that span several arguments. Those rules split on whether a set to validate
 * was named. Without one the run needs JSON files; with one it refuses them, along with
 * --validate, --report and --zip. A broken rule is reported through the same parser object, so the
 * parser has to live until the last check.
 */
#include "cli/parser_console_cmdline.hpp"

#include <filesystem>

#include "core/path_text.hpp"

namespace kfk::cli {

// An argument declared here is read in parser_console_options under its long name without the
// leading dashes, inner hyphens turned into underscores: --filter-znr becomes filter_znr. One
// declared without default_value or store_true, such as --filterdir, needs an is_none test there
// before its value is fetched.
ArgumentParser cmdline_parser() {
    ArgumentParser parser("parser_console", "convert JSON files to CSV files");
    parser.add_argument("-V", "--version").action(Action::version).version("parser_console version 1.2.16");
    parser.add_argument("-d", "--debug")
        .metavar("DEBUGLEVEL")
        .type(type_int_range(1, 50))
        .default_value(std::int64_t{40})
        .help("set debug level 1-50, lesser show more");
    // Repeats add up, so -vvv yields 3 and no -v leaves 0. No upper bound is set here: -vvvvvv
    // arrives as 6.
    parser.add_argument("-v", "--verbose")
        .action(Action::count)
        .default_value(std::int64_t{0})
        .help("increase logging verbosity: -v for CRITICAL, -vv for ERROR, -vvv for WARNING, -vvvv for INFO, "
              "-vvvvv for DEBUG");
    // Not required by the parser itself: --validate-set works without JSON files.
    parser.add_argument("JSON").nargs(Nargs::zero_or_more).help("One or more JSON file(s) to convert to CSV");
    parser.add_argument("-o", "--outdir")
        .metavar("DIRECTORY")
        .default_value(std::string("./"))
        .help("directory to write output files to, default: ./ (current directory)");
    parser.add_argument("-c", "--checkonly")
        .action(Action::store_true)
        .help("did only check JSON file(s) are readable but did not call parser");
    parser.add_argument("-a", "--additional_csv_checks")
        .action(Action::store_true)
        .help("execute additional CSV files checks");
    parser.add_argument("-f", "--fiscalaudit").action(Action::store_true).help("execute additional fiscal audit checks");
    // The default 0 lies outside 1 to 1024, so a 0 in options.jobs means that no thread number was
    // chosen.
    parser.add_argument("-j", "--jobs")
        .metavar("N")
        .type(type_int_range(1, 1024))
        .default_value(std::int64_t{0})
        .help("check, convert and validate on N threads, default: every core the program may use; the output is the "
              "same for every N");
    // Beyond the wizard's feature set for scripts: the filtered export after the conversion.
    parser.add_argument("--filter-znr")
        .nargs(Nargs::two)
        .metavar("FROM TO")
        .help("after the conversion, also write the closings with Z numbers FROM to TO into a filtered set");
    // Like --filter-znr this takes exactly two words, so its list is either absent or FROM
    // followed by TO. Neither the date form nor the order of the two is tested in this file; only
    // the use of both filters at once is refused.
    parser.add_argument("--filter-date")
        .nargs(Nargs::two)
        .metavar("FROM TO")
        .help("after the conversion, also write the closings created from FROM to TO (day/month/year) into a "
              "filtered set");
    parser.add_argument("--filterdir")
        .metavar("DIR")
        .help("directory to write the filtered set to, default: the output directory");
    parser.add_argument("--verify-tse")
        .action(Action::store_true)
        .help("after the conversion, verify the TSE signature of every transaction (with --validate-set: of "
              "each set), with a report beside the CSVs folder; exit status 1 when a signature is invalid");
    parser.add_argument("--validate")
        .action(Action::store_true)
        .help("after the conversion, validate the new set against its index.xml and the links between its "
              "tables; exit status 1 when it has errors");
    parser.add_argument("--report")
        .action(Action::store_true)
        .help("after the conversion and its checks, write the report Bericht.html and its facts as Bericht.json "
              "beside the CSVs folder: "
              "turnover per day, VAT rate and payment type, cash check, numbering, replaced totals, skipped "
              "entries, validation and TSE results, SHA-256 of the input files and of the set; the page needs no "
              "external resources");
    parser.add_argument("--zip")
        .action(Action::store_true)
        .help("after the conversion, write the hand-over archive DSFinV-K_<register>_<first day>_<last day>.zip "
              "beside the CSVs folder: index.xml, the DTD and the 20 tables at its root, the documents under "
              "Dokumente/, no log; the same bytes for the same set");
    // Takes the words that follow it as sets, so a JSON file typed right after the folders would
    // count as one more set and fail the folder test.
    parser.add_argument("--validate-set")
        .nargs(Nargs::one_or_more)
        .metavar("DIR")
        .help("validate existing DSFinV-K sets (a CSVs folder, a folder holding one, or a hand-over ZIP) without "
              "converting; no JSON files then; the full list of each check goes beside each set "
              "(_Validierung.log, _TSE-Pruefung.log, _TSE-Abgleich.log for a CSVs folder; for any other folder "
              "and for a ZIP _Validierung_<name>.log and so on), or into the --log-dir folder");
    parser.add_argument("--log-dir")
        .metavar("DIR")
        .help("with --validate-set: write the full lists of the validation, of --verify-tse and of --tse-export "
              "into DIR instead of beside each set, for sets on media that take no files; nothing is written "
              "beside the sets then. A further set of the same folder name gets _2, _3, ... before .log");
    // The cross-check with the TSE's own export: one archive per option, so
    // that JSON files may follow it.
    parser.add_argument("--tse-export")
        .action(Action::append)
        .metavar("TAR")
        .help("after the conversion (with --validate-set: for each set), compare the set with the TAR export of "
              "a TSE: every signed transaction with its log message, every log message's signature and the "
              "certificate chain; repeat the option for each TAR; a report _TSE-Abgleich.log beside the set; exit "
              "status 1 when a value differs, a transaction or log lacks its counterpart or a signature is invalid");
    return parser;
}

// Arguments that were not given leave their fields as ParserConsoleOptions creates them, and the
// later checks read an empty list or string as "not given". An explicitly empty text, as in
// --log-dir "", therefore looks the same as leaving the option out.
ParserConsoleOptions parser_console_options(const ParsedArgs& args) {
    ParserConsoleOptions options;
    if (!args.is_none("JSON")) options.json = args.get_list("JSON");
    options.outdir = args.get_string("outdir");
    // Narrowing to int loses nothing for debug and jobs, whose declared ranges end at 50 and 1024.
    options.debug = static_cast<int>(args.get_int("debug"));
    options.verbose = static_cast<int>(args.get_int("verbose"));
    options.checkonly = args.get_bool("checkonly");
    options.additional_csv_checks = args.get_bool("additional_csv_checks");
    options.fiscalaudit = args.get_bool("fiscalaudit");
    options.jobs = static_cast<int>(args.get_int("jobs"));
    if (!args.is_none("filter_znr")) options.filter_znr = args.get_list("filter_znr");
    if (!args.is_none("filter_date")) options.filter_date = args.get_list("filter_date");
    if (!args.is_none("filterdir")) options.filterdir = args.get_string("filterdir");
    options.verify_tse = args.get_bool("verify_tse");
    options.validate = args.get_bool("validate");
    options.report = args.get_bool("report");
    options.zip = args.get_bool("zip");
    if (!args.is_none("validate_set")) options.validate_set = args.get_list("validate_set");
    if (!args.is_none("log_dir")) options.log_dir = args.get_string("log_dir");
    if (!args.is_none("tse_export")) options.tse_export = args.get_list("tse_export");
    return options;
}

// A hand-over archive given to --validate-set instead of a folder.
bool is_zip_archive(const std::filesystem::path& file) {
    // ".ZIP" too: archives copied from Windows media often carry it.
    std::string extension = file.extension().string();
    // Shifts only A to Z, whatever the locale: 'Z' - 'A' is 25 and 'a' + 25 is 'z', so "Set.ZIP"
    // gives ".zip". Other bytes stay as they are.
    for (char& c : extension) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // A file called just ".zip" has no extension for std::filesystem and is refused. So is a
    // folder whose name ends in .zip, which the caller accepts through its own directory test
    // instead.
    return extension == ".zip" && std::filesystem::is_regular_file(file);
}

// The checks run in order and count on parser.error not returning: no line after a call tests
// whether it fired. The first broken rule thus decides the message, and a new rule belongs before
// the return of its branch.
ParserConsoleOptions parse_parser_console_cmdline(int argc, const char* const* argv, std::ostream& out,
                                                  std::ostream& err) {
    const ArgumentParser parser = cmdline_parser();
    ParserConsoleOptions options = parser_console_options(parser.parse_args(argc, argv, out, err));
    if (!options.filter_znr.empty() && !options.filter_date.empty())
        parser.error("argument --filter-date: not allowed with argument --filter-znr", err);
    for (const std::string& tar : options.tse_export)
        if (!std::filesystem::is_regular_file(tar)) parser.error("argument --tse-export: file not found: " + tar, err);
    // Conversion branch: it returns on its own, so the rules further down apply only when sets are
    // to be validated.
    if (options.validate_set.empty()) {
        // Stands before the JSON test so that --log-dir alone is answered with the missing
        // --validate-set and not with missing JSON files.
        if (!options.log_dir.empty()) parser.error("argument --log-dir: only allowed with argument --validate-set", err);
        if (options.json.empty()) parser.error("the following arguments are required: JSON", err);
        return options;
    }
    if (!options.json.empty()) parser.error("argument --validate-set: not allowed with argument JSON", err);
    if (options.validate) parser.error("argument --validate-set: not allowed with argument --validate", err);
    if (options.report) parser.error("argument --validate-set: not allowed with argument --report", err);
    if (options.zip) parser.error("argument --validate-set: not allowed with argument --zip", err);
    // An entry passes as a directory or as a ZIP file; the archive test runs only when the
    // directory test has failed. One bad entry stops the whole command, even if the others are
    // fine.
    for (const std::string& folder : options.validate_set)
        if (!std::filesystem::is_directory(path_from_text(folder)) && !is_zip_archive(path_from_text(folder)))
            parser.error("argument --validate-set: folder not found: " + folder, err);
    // The folder has to exist already, as nothing here creates it. The emptiness test comes first
    // because an empty path is no directory and would fail without the option being used.
    if (!options.log_dir.empty() && !std::filesystem::is_directory(path_from_text(options.log_dir)))
        parser.error("argument --log-dir: folder not found: " + options.log_dir, err);
    return options;
}

}  // namespace kfk::cli
