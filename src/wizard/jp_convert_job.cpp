// The wizard's side of the export job: which steps it runs after the
// conversion and in which order, and each step's lines on the message bus.
#include <algorithm>

#include <fmt/format.h>

#include "core/path_text.hpp"
#include "jp_convert_parts.hpp"
#include "wizard/jp_convert.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::worker;
namespace r = texts::run;
namespace fs = std::filesystem;

namespace {

bool is_filter_step(job::Step step) {
    return step == job::Step::filter || step == job::Step::filter_check || step == job::Step::filter_count ||
           step == job::Step::filtered_validation;
}

}  // namespace

// The wizard's steps after the conversion, in its order: the completeness
// check first, then the signatures, the filtered export with its checks,
// the validations, the hand-over archive and the report, which names the
// archive's digest.
std::vector<job::Step> JP_Convert::job_Steps() const {
    std::vector<job::Step> steps{job::Step::csv_check};
    if (job_.verify_tse && engine_.verify_tse) steps.push_back(job::Step::tse_check);
    if (!job_.tse_exports.empty() && engine_.cross_check) steps.push_back(job::Step::tse_cross_check);
    if (job_.selected_filter != no_filter) {
        steps.insert(steps.end(), {job::Step::filter, job::Step::filter_check});
        if (engine_.count_closings) steps.push_back(job::Step::filter_count);
    }
    if (engine_.validate) steps.insert(steps.end(), {job::Step::validation, job::Step::filtered_validation});
    if (job_.write_zip && engine_.write_zip) steps.push_back(job::Step::zip);
    if (engine_.write_report) steps.push_back(job::Step::report);
    return steps;
}

// The archive's name comes from the closings' registers and business days.
bool JP_Convert::wants_Facts() const {
    return engine_.write_report || (job_.write_zip && engine_.write_zip);
}

// The filter's bounds; the export takes its own form of the dates.
std::optional<job::Filter> JP_Convert::job_Filter() const {
    if (job_.selected_filter == filter_zno)
        return job::Filter{"ZNR", job_.filter_zno_start, job_.filter_zno_end, job_.csv_filterdir};
    if (job_.selected_filter == filter_date)
        return job::Filter{"Date", filter_Date_Text(job_.filter_date_start), filter_Date_Text(job_.filter_date_end),
                           job_.csv_filterdir};
    return std::nullopt;
}

std::vector<report::LeftOutInput> JP_Convert::left_Out() const {
    std::vector<report::LeftOutInput> files;
    for (const Broken_File& file : job_.defects) files.push_back({file.path, file.reason});
    return files;
}

// Only the repaired files that this run converted.
std::vector<report::RepairedInput> JP_Convert::repaired_Inputs() const {
    std::vector<report::RepairedInput> files;
    for (const Repaired_File& file : job_.repaired)
        if (std::find(job_.json_todo.begin(), job_.json_todo.end(), file.path) != job_.json_todo.end())
            files.push_back({file.path, file.backup});
    return files;
}

job::Job_Engine JP_Convert::job_Engine() const {
    job::Job_Engine steps;
    steps.check_csvs = engine_.check_csvs;
    steps.verify_tse = engine_.verify_tse;
    steps.cross_check = engine_.cross_check;
    steps.run_sub_parser = engine_.run_sub_parser;
    steps.count_closings = engine_.count_closings;
    if (engine_.validate)
        steps.validate = [validate = engine_.validate](const fs::path& dir, int) { return validate(dir); };
    steps.write_zip = engine_.write_zip;
    steps.write_report = engine_.write_report;
    return steps;
}

void JP_Convert::_run_job() {
    const job::Job_Outcome outcome =
        job::run_export_job({.json_files = job_.json_todo,
                             .csv_set = csvdir,
                             .steps = job_Steps(),
                             .jobs = 0,
                             .filter = job_Filter(),
                             .tse_exports = job_.tse_exports,
                             .facts = wants_Facts() ? &facts_ : nullptr,
                             .left_out = left_Out(),
                             .repaired = repaired_Inputs()},
                            *this, job_Engine());
    send_Too_Late();
    if (outcome.filtered) {
        subbed = outcome.filtered->status;
        submsg = outcome.filtered->message;
        subdir = outcome.filtered->output_dir;
    }
    validated = outcome.validated;
    validated_filtered = outcome.validated_filtered;
    report_file = outcome.report_file;
    report_summary = outcome.report_summary;
}

// A cancel that comes after the commit is too late for the set: the page
// says so once, and the cancel button may stop the checks.
void JP_Convert::send_Too_Late() {
    if (!cancel_ || told_too_late_) return;
    told_too_late_ = true;
    send_Processing_Update(std::string(r::cancel_too_late), "warn");
    bus_.post(topic::Convert_Cancel_Too_Late{});
}

// The checks stopped: no side file of another run may stand beside the new
// set in place of those they would have written.
void JP_Convert::stop_Checks() {
    if (told_cancel_) return;
    told_cancel_ = true;
    send_Processing_Update(std::string(r::steps_cancelled), "warn");
    for (const auto& [file, reason] : remove_side_files_of_old_set(csvdir, written_))
        send_Processing_Update(fmt::format(fmt::runtime(r::side_file_stays), path_text(file), reason), "error");
}

// After a cancel that came too late for the conversion, the filtered export
// is left out and the checks that describe the new set go on, until a
// second cancel stops them.
bool JP_Convert::step_wanted(job::Step step) {
    send_Too_Late();
    if (stop_checks_) {
        stop_Checks();
        return false;
    }
    if (cancel_ && is_filter_step(step)) return false;
    if (step == job::Step::filter && !job_Filter()) {
        send_Processing_Update(fmt::format(fmt::runtime(t::filter_mode_invalid), job_.selected_filter), "error");
        send_Processing_Update(std::string(t::filter_problem) + "\n", "error");
        return false;
    }
    return true;
}

void JP_Convert::step_begun(job::Step step) {
    switch (step) {
    case job::Step::csv_check:
        send_Processing_Update(std::string(t::checking_csvs), "info");
        break;
    case job::Step::tse_check:
        send_Processing_Update(std::string(t::tse_started), "info");
        break;
    case job::Step::tse_cross_check:
        send_Processing_Update(std::string(t::tse_export_started), "info");
        break;
    case job::Step::filter:
        if (job_.selected_filter == filter_zno)
            send_Processing_Update(
                fmt::format(fmt::runtime(t::filter_zno_started), job_.filter_zno_start, job_.filter_zno_end), "info");
        else
            send_Processing_Update(fmt::format(fmt::runtime(t::filter_date_started),
                                               shown_Date_Text(job_.filter_date_start),
                                               shown_Date_Text(job_.filter_date_end)),
                                   "info");
        break;
    case job::Step::filter_check:
        send_Processing_Update(std::string(t::checking_filtered), "info");
        break;
    case job::Step::zip:
        send_Processing_Update(std::string(t::zip_started), "info");
        break;
    default:
        break;
    }
}

// The completeness checks' texts; the filtered export's own message shows
// only when it fails.
void JP_Convert::line(job::Step step, const std::string& text) {
    if (step == job::Step::csv_check || step == job::Step::filter_check) send_Processing_Update(text, "warn");
}

void JP_Convert::step_ended(job::Step step, const job::Job_Outcome& outcome) {
    switch (step) {
    case job::Step::tse_check:
        written_.insert(SideFile::tse_check_log);
        send_Tse_Result(*outcome.tse_check);
        break;
    case job::Step::tse_cross_check:
        written_.insert(SideFile::tse_export_log);
        send_Cross_Check_Result(*outcome.cross_check);
        break;
    case job::Step::validation:
        written_.insert(SideFile::validation_log);
        break;
    case job::Step::zip:
        written_.insert(SideFile::handover_zip);
        send_Processing_Update(fmt::format(fmt::runtime(t::zip_written), path_text(*outcome.archive)), "success");
        break;
    case job::Step::report:
        written_.insert({SideFile::report_page, SideFile::report_data});
        break;
    case job::Step::filter:
        if (outcome.filtered->status)
            send_Processing_Update(std::string(t::filter_success) + path_text(outcome.filtered->output_dir) + "\n",
                                   "success");
        else
            send_Processing_Update(std::string(t::filter_problem) + outcome.filtered->message + "\n", "error");
        break;
    case job::Step::filter_count:
        if (outcome.filtered_closings == 0u) send_Processing_Update(std::string(r::filter_empty), "warn");
        break;
    default:
        break;
    }
}

// A failure of one step is told and the job goes on with the next; the
// validations' failures are told with their results at the end.
void JP_Convert::step_failed(job::Step step, std::exception_ptr failure) {
    const std::string description = describe(failure);
    switch (step) {
    case job::Step::csv_check:
    case job::Step::filter_check:
    case job::Step::filter_count:
        send_Unexpected(t::unexpected_check_csvs, description);
        break;
    case job::Step::tse_check:
        send_Unexpected(t::unexpected_tse_check, description);
        break;
    case job::Step::tse_cross_check:
        // A TAR that is no export or cannot be read is the user's file, not a fault of ours.
        send_Processing_Update(std::string(t::unexpected_tse_export) + description + "\n", "error");
        break;
    case job::Step::filter:
        send_Unexpected(t::unexpected_run_sub_parser, description);
        send_Processing_Update(std::string(t::filter_problem) + "\n", "error");
        break;
    case job::Step::validation:
        validation_failure_ = description;
        break;
    case job::Step::filtered_validation:
        filtered_validation_failure_ = description;
        break;
    case job::Step::zip:
        send_Unexpected(t::unexpected_zip, description);
        break;
    case job::Step::report:
        send_Unexpected(t::unexpected_report, description);
        break;
    default:
        send_Unexpected(t::unexpected_run_parser, description);
        break;
    }
}

// The signature check of the closings just converted, as one status line:
// green when every signature holds, orange when some cannot be checked, red
// when one is invalid.
void JP_Convert::send_Tse_Result(const tse::LoggedCheck& check) {
    const tse::CheckResult& result = check.result;
    const std::size_t invalid = result.count(tse::Verdict::invalid);
    const std::size_t unchecked = result.count(tse::Verdict::not_checkable);
    send_Processing_Update(fmt::format(fmt::runtime(t::tse_result), result.count(tse::Verdict::valid), invalid,
                                       unchecked, path_text(check.log_file)),
                           invalid ? "error" : unchecked ? "warn" : "success");
}

void JP_Convert::send_Cross_Check_Result(const report::TseExportSection& checked) {
    if (checked.failing == 0)
        send_Processing_Update(fmt::format(fmt::runtime(t::tse_export_result_equal), checked.messages, checked.log_file),
                               "success");
    else
        send_Processing_Update(fmt::format(fmt::runtime(t::tse_export_result_failing), checked.messages,
                                           checked.failing, checked.log_file),
                               "error");
}

}  // namespace kfk::wizard
