#include "cli/parser_console.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "conversion/readability_check.hpp"
#include "conversion/report_facts.hpp"
#include "conversion/run_parser.hpp"
#include "core/console.hpp"
#include "core/export_folder.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/platform/console_setup.hpp"
#include "core/side_files.hpp"
#include "export/export_job.hpp"
#include "postprocessing/check_csvs.hpp"
#include "report/handover_zip.hpp"
#include "tse/closing_check.hpp"
#include "tse/export_check.hpp"
#include "tse/report.hpp"
#include "tse/set_check.hpp"
#include "validation/archive_set.hpp"
#include "validation/validate_set.hpp"

namespace kfk::cli {

namespace fs = std::filesystem;

namespace {

// The command line's paths: UTF-8 text, whatever the system's code page.
std::vector<fs::path> paths_of(const std::vector<std::string>& texts) {
    std::vector<fs::path> paths;
    for (const std::string& text : texts) paths.push_back(path_from_text(text));
    return paths;
}

}  // namespace

namespace {

// Says the check's outcome; true when every file is readable.
bool say_readability(const ReadabilityResult& result) {
    if (result.status) {
        say(result.message);
        return true;
    }
    say("Einige JSON-Dateien sind nicht lesbar.");
    if (result.is_list()) {
        for (const std::string& text : result.errors) say("\t" + text);
    } else {
        say("\t" + result.message);
    }
    return false;
}

}  // namespace

bool check_json_files_from_cli(const std::vector<fs::path>& json_list, int jobs) {
    return say_readability(check_json_files(json_list, jobs));
}

namespace {

bool wants_filter(const ParserConsoleOptions& options) {
    return !options.filter_znr.empty() || !options.filter_date.empty();
}

void say_validation_summary(const validation::ValidationResult& result) {
    std::string summary = validation::validation_summary(result);
    if (!summary.empty() && summary.back() == '\n') summary.pop_back();
    say(summary);
}

// Prints what the export job reports, in the console's words, and keeps the
// exit status of the steps that give one.
class Console_Status final : public job::Job_Status {
public:
    void line(job::Step, const std::string& text) override { say(text); }

    void step_ended(job::Step step, const job::Job_Outcome& outcome) override {
        switch (step) {
        case job::Step::tse_check:
            status_ = std::max(status_, tse::print_converted_check(*outcome.tse_check));
            break;
        case job::Step::tse_cross_check:
            status_ = std::max(status_, outcome.cross_check_status);
            break;
        case job::Step::filter:
            if (!outcome.filtered->status) status_ = std::max(status_, 1);
            break;
        case job::Step::validation:
            say_validation_summary(*outcome.validated);
            break;
        case job::Step::zip:
            say("Übergabearchiv geschrieben: " + path_text(*outcome.archive));
            break;
        case job::Step::report:
            say("Bericht geschrieben: " + path_text(outcome.report_file));
            break;
        default:
            break;
        }
    }

    [[nodiscard]] int status() const { return status_; }

private:
    int status_ = 0;
};

// The console's steps after a conversion, in its order: the signatures
// first, then the completeness check, the filter, the validation, the
// hand-over archive and the report, which describes what the steps before it
// found.
std::vector<job::Step> console_steps(const ParserConsoleOptions& options) {
    std::vector<job::Step> steps;
    if (options.verify_tse) steps.push_back(job::Step::tse_check);
    if (!options.tse_export.empty()) steps.push_back(job::Step::tse_cross_check);
    if (options.additional_csv_checks) steps.push_back(job::Step::csv_check);
    if (wants_filter(options)) steps.insert(steps.end(), {job::Step::filter, job::Step::filter_check});
    if (options.validate) steps.push_back(job::Step::validation);
    if (options.zip) steps.push_back(job::Step::zip);
    if (options.report) steps.push_back(job::Step::report);
    return steps;
}

std::optional<job::Filter> console_filter(const ParserConsoleOptions& options) {
    if (!wants_filter(options)) return std::nullopt;
    const bool by_znr = !options.filter_znr.empty();
    const std::vector<std::string>& bounds = by_znr ? options.filter_znr : options.filter_date;
    return job::Filter{by_znr ? "ZNR" : "Date", bounds.at(0), bounds.at(1),
                       path_from_text(options.filterdir.empty() ? options.outdir : options.filterdir)};
}

// The signatures of an unpacked hand-over archive, its texts naming the
// archive, never the temporary folder it was read from.
int check_archive_signatures(const validation::UnpackedArchive& unpacked, const fs::path& log) {
    const tse::LoggedCheck check = tse::check_and_log_set(unpacked.set_folder(), log);
    validation::name_archive_in_log(log, unpacked);
    std::string text = validation::name_archive_in(tse::check_report(check.result, tse::CONSOLE_LISTED, check.log_file), unpacked);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say(text);
    return tse::check_exit_status(check.result);
}

// The cross-check of a set with the TSE exports of --tse-export, when given;
// its full list goes to `log`.
int cross_check_from_cli(const ParserConsoleOptions& options, const fs::path& set, const fs::path& log) {
    if (options.tse_export.empty()) return 0;
    const std::vector<fs::path> tars(options.tse_export.begin(), options.tse_export.end());
    return tse::cross_check_from_cli(set, tars, log);
}

// Each set validated and, with --verify-tse, its signatures checked after;
// with --tse-export compared with the TSE's export. Their full lists go
// beside each set or into --log-dir, and no two sets of the run share one.
int run_cli_validation(const ParserConsoleOptions& options) {
    SideFilePlaces places(options.log_dir.empty() ? std::nullopt
                                                  : std::optional<fs::path>(path_from_text(options.log_dir)));
    bool clean = true;
    int tse_status = 0;
    for (std::size_t i = 0; i < options.validate_set.size(); ++i) {
        if (i > 0) say("");
        const fs::path given = path_from_text(options.validate_set[i]);
        // A hand-over archive is checked unpacked, its lists named after it.
        std::optional<validation::UnpackedArchive> unpacked;
        if (is_zip_archive(given)) unpacked.emplace(given);
        const fs::path set_folder = unpacked ? unpacked->set_folder() : validation::find_set_folder(given);
        // A set that a conversion is writing is no set to check yet; other
        // checks of it may run side by side.
        const SetReadLock reading(set_folder);
        const SideFilePlace place = places.place_for(plain_set_folder(unpacked ? given : set_folder));
        const fs::path log = side_file_path(SideFile::validation_log, place);
        const validation::ValidationResult result = unpacked ? validation::validate_archive(*unpacked, options.jobs, log)
                                                             : validation::validate_set(set_folder, options.jobs, log);
        say_validation_summary(result);
        clean = result.errors == 0 && clean;
        if (options.verify_tse) {
            const fs::path tse_log = side_file_path(SideFile::tse_check_log, place);
            tse_status = std::max(tse_status, unpacked ? check_archive_signatures(*unpacked, tse_log)
                                                       : tse::check_existing_set(set_folder, tse_log));
        }
        tse_status = std::max(tse_status,
                              cross_check_from_cli(options, set_folder, side_file_path(SideFile::tse_export_log, place)));
    }
    return clean ? tse_status : 1;
}

}  // namespace

namespace {

// The readability check, the conversion with its checks, filter and
// validation. Returns the exit status; `readable` tells whether the check
// passed, `converted` a caller that catches an error whether the new set had
// been written.
int convert_from_cli(const ParserConsoleOptions& options, bool& readable, bool& converted) {
    std::optional<ExportLock> set_lock;
    std::optional<ExportLock> filter_lock;
    ReadabilityInRun readability;
    readability.on_checked = [&](const ReadabilityResult& checked) {
        readable = say_readability(checked);
        if (!readable) return;
        // The conversion and its filtered export are one job: no other run
        // may write into either folder between the two.
        set_lock.emplace(path_from_text(options.outdir));
        if (wants_filter(options) && !options.filterdir.empty()) filter_lock.emplace(path_from_text(options.filterdir));
    };

    const std::vector<fs::path> json_list = paths_of(options.json);
    ReportFactsCollector facts;
    // The signature check reads each closing with the conversion, on its threads.
    std::optional<tse::CheckDuringRun> tse_during;
    if (options.verify_tse) tse_during.emplace(options.jobs > 0 ? static_cast<unsigned>(options.jobs) : 0u);
    const RunResult result = run_parser({.json_list = json_list,
                                         .csv_dir = path_from_text(options.outdir),
                                         .fiscalauditcheck = options.fiscalaudit,
                                         .verbose = options.verbose,
                                         .jobs = options.jobs,
                                         .report_facts = options.report || options.zip ? &facts : nullptr,
                                         .closing_reading = tse_during ? &tse_during->reading() : nullptr,
                                         .readability = &readability});
    if (!readability.passed) return 1;
    if (!result.status) {
        say(result.message);
        return 1;
    }
    converted = true;
    std::function<tse::LoggedCheck(const fs::path&)> tse_check_made;
    if (tse_during)
        tse_check_made = [&](const fs::path& csv_set) { return tse_during->finish_and_log(csv_set); };
    Console_Status status;
    const job::Job_Outcome outcome = job::run_export_job({.json_files = json_list,
                                                          .csv_set = result.output_dir,
                                                          .steps = console_steps(options),
                                                          .jobs = options.jobs,
                                                          .filter = console_filter(options),
                                                          .tse_exports = paths_of(options.tse_export),
                                                          .tse_check_made = tse_check_made,
                                                          .facts = options.report || options.zip ? &facts : nullptr},
                                                         status);
    if (!outcome.validated) return status.status();
    const bool clean = outcome.validated->errors == 0;
    say(std::string("Ergebnis: Konvertierung erfolgreich, ") +
        (clean ? "Validierung ohne Fehler." : "Validierung mit Fehlern."));
    return clean ? status.status() : 1;
}

}  // namespace

int run_cli_parser(const ParserConsoleOptions& options) {
    if (!options.validate_set.empty())
        return run_cli_validation(options);
    if (options.checkonly) {
        return check_json_files_from_cli(paths_of(options.json), options.jobs) ? 0 : 1;
    }

    // A failed run leaves no new set behind to validate; the last line says so.
    constexpr std::string_view NOT_VALIDATED = "Ergebnis: Konvertierung fehlgeschlagen, keine Validierung.";
    bool readable = false;
    bool converted = false;
    try {
        const int status = convert_from_cli(options, readable, converted);
        if (options.validate && readable && !converted) say(NOT_VALIDATED);
        return status;
    } catch (const std::exception&) {
        if (options.validate && readable && !converted) say(NOT_VALIDATED);
        throw;
    }
}

int parser_console_main(int argc, const char* const* argv) {
    // A reader that stops early (`| head`, `| grep -q`) must not end the
    // conversion half-way; the exit status still tells how the run went.
    platform::prepare_console_streams();
    ParserConsoleOptions options;
    // A usage error quotes the arguments: it reaches the terminal escaped.
    std::ostringstream usage_error;
    try {
        options = parse_parser_console_cmdline(argc, argv, std::cout, usage_error);
    } catch (const ParserExit& e) {
        write_usage_error(usage_error.str());
        return e.status();
    }
    // Log records go to the error stream as LEVEL:root:message, besides the
    // parsing log that the run attaches.
    if (!log::root().has_console_output()) log::root().add_output(std::make_shared<log::ConsoleOutput>());
    try {
        const int status = run_cli_parser(options);
        std::cout.flush();
        return status;
    } catch (const std::exception& e) {
        write_error_line(e.what());
        return 1;
    }
}

}  // namespace kfk::cli
