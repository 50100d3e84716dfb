/*
 * Runs the requested steps one after another on a committed set and keeps what they give in one
 * Job_Outcome. Later steps read it from there: the checks of the filtered set take the folder the
 * filter step stored, and the report takes the signature check, validation, cross-check and
 * archive that are in place by then. The order of the steps therefore matters, as a report placed
 * before a check is written without that check's findings. The work goes through the functions of
 * Job_Engine, and progress and failures go to Job_Status.
 */
#include "export/export_job.hpp"

#include <algorithm>

#include "core/console.hpp"
#include "core/csv_set.hpp"
#include "core/path_text.hpp"
#include "postprocessing/check_csvs.hpp"
#include "report/checks.hpp"
#include "report/handover_zip.hpp"
#include "tse/export_check.hpp"

namespace kfk::job {

namespace fs = std::filesystem;

namespace {

// These steps read outcome.filtered without testing it, so run_export_job skips them until a
// filtered set is written. A new step that reads the filtered set must be listed here too.
bool needs_filtered_set(Step step) {
    return step == Step::filter_check || step == Step::filter_count || step == Step::filtered_validation;
}

// The report's inputs from the run and from the checks that ran before it.
report::ReportInputs report_inputs(const Job_Inputs& inputs, const Job_Outcome& outcome) {
    report::ReportInputs report{inputs.csv_set, inputs.json_files, {}, std::nullopt, std::nullopt, inputs.jobs};
    // facts is a plain pointer, so the closings can be moved out although inputs is const. A step
    // that runs later can no longer count on the collector's list.
    if (inputs.facts) report.closings = std::move(inputs.facts->closings);
    report.left_out = inputs.left_out;
    report.repaired = inputs.repaired;
    if (outcome.tse_check) {
        report.tse = report::tse_section(outcome.tse_check->result, inputs.jobs);
        report.tse->log_file = path_text(outcome.tse_check->log_file);
    }
    if (outcome.validated) report.validation = report::validation_section(*outcome.validated);
    report.archive = outcome.archive;
    report.tse_export = outcome.cross_check;
    return report;
}

// A result is stored only after its engine call has returned, so a call that throws leaves its
// part of the outcome as it was.
void run_step(Step step, const Job_Inputs& inputs, const Job_Engine& engine, Job_Status& status,
              Job_Outcome& outcome) {
    switch (step) {
    case Step::csv_check:
        status.line(step, engine.check_csvs(inputs.csv_set, false));
        break;
    case Step::tse_check:
        outcome.tse_check = inputs.tse_check_made ? inputs.tse_check_made(inputs.csv_set)
                                                  : engine.verify_tse(inputs.json_files, inputs.csv_set);
        break;
    case Step::tse_cross_check: {
        Job_Engine::CrossChecked checked = engine.cross_check(inputs.csv_set, inputs.tse_exports);
        outcome.cross_check_status = checked.status;
        outcome.cross_check = std::move(checked.section);
        break;
    }
    case Step::filter: {
        // value() throws when the filter step is listed without bounds, and run_export_job treats
        // that like any other failed step.
        const Filter& filter = inputs.filter.value();
        outcome.filtered = engine.run_sub_parser(
            SubParserArgs{inputs.csv_set, filter.mode, filter.from, filter.to, filter.out_dir});
        // The message goes out even when the run gave no set; filtered_set_written() then keeps
        // the steps on the filtered set from running.
        status.line(step, outcome.filtered->message);
        break;
    }
    case Step::filter_check:
        status.line(step, engine.check_csvs(outcome.filtered->output_dir, true));
        break;
    case Step::filter_count:
        outcome.filtered_closings = engine.count_closings(outcome.filtered->output_dir);
        break;
    case Step::validation:
        outcome.validated = engine.validate(inputs.csv_set, inputs.jobs);
        break;
    case Step::filtered_validation:
        outcome.validated_filtered = engine.validate(outcome.filtered->output_dir, inputs.jobs);
        break;
    case Step::zip:
        // Before the report, whose inputs take the closings' facts.
        outcome.archive = engine.write_zip(inputs.csv_set,
                                           inputs.facts ? inputs.facts->closings : std::vector<ClosingFacts>{},
                                           inputs.jobs);
        break;
    case Step::report:
    {
        report::WrittenReport written = engine.write_report(report_inputs(inputs, outcome));
        outcome.report_file = std::move(written.page);
        outcome.report_summary = std::move(written.summary);
        break;
    }
    }
}

}  // namespace

Job_Engine real_job_engine() {
    return {[](const fs::path& dir, bool sub) { return check_csvs(dir, sub); },
            [](const std::vector<fs::path>& files, const fs::path& csv_set) {
                return tse::check_and_log_converted_closings(files, csv_set);
            },
            [](const fs::path& set, const std::vector<fs::path>& tars) {
                const fs::path log = tse::cross_check_log_path(set);
                const tse::CrossCheckResult result = tse::cross_check_set(set, tars);
                tse::write_cross_check_log(log, result);
                std::string text = tse::cross_check_report(result, 20, log);
                if (!text.empty() && text.back() == '\n') text.pop_back();
                say(text);
                return Job_Engine::CrossChecked{tse::cross_check_exit_status(result),
                                                report::tse_export_section(result, log)};
            },
            [](const SubParserArgs& args) { return run_sub_parser(args); },
            [](const fs::path& dir) -> std::size_t {
                const std::size_t lines = count_content_lines(
                    dir / DSFINVK_CSV_FILES[static_cast<std::size_t>(Table::cashpointclosing)]);
                // A file with 4 content lines holds 3 closings. The count is unsigned, so 0 lines
                // must not reach the subtraction, which would wrap to a huge number.
                return lines > 0 ? lines - 1 : 0;  // without the header
            },
            [](const fs::path& dir, int jobs) {
                return validation::validate_set(validation::find_set_folder(dir), jobs);
            },
            [](const fs::path& set, const std::vector<ClosingFacts>& closings, int jobs) {
                return report::write_handover_zip(set, closings, jobs);
            },
            [](report::ReportInputs inputs) { return report::write_report_with_summary(std::move(inputs)); }};
}

Job_Outcome run_export_job(const Job_Inputs& inputs, Job_Status& status, const Job_Engine& engine) {
    Job_Outcome outcome;
    for (const Step step : inputs.steps) {
        // Tested before the status is asked, so a step without its filtered set is neither
        // announced nor reported as failed.
        if (needs_filtered_set(step) && !outcome.filtered_set_written()) continue;
        if (!status.step_wanted(step)) continue;
        status.step_begun(step);
        try {
            run_step(step, inputs, engine, status, outcome);
        } catch (...) {
            // The default step_failed rethrows, which ends the job without an outcome for the
            // caller; an override that returns lets the next step run. step_ended is not called
            // for a failed step.
            status.step_failed(step, std::current_exception());
            continue;
        }
        status.step_ended(step, outcome);
    }
    return outcome;
}

}  // namespace kfk::job
