#include "wizard/jp_convert.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/german_numbers.hpp"
#include "core/export_folder.hpp"
#include "core/path_text.hpp"
#include "plausibility/comparison.hpp"
#include "validation/validate_set.hpp"
#include "jp_convert_parts.hpp"
#include "wizard/end_summary.hpp"
#include "wizard/folder_check.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::worker;
namespace r = texts::run;
namespace fs = std::filesystem;

namespace {

// The conversion and the filtered export reconfigure the process-wide log,
// so two runs must never overlap, whoever started them.
std::mutex& run_mutex() {
    static std::mutex m;
    return m;
}

// The record keeps folders as UTF-8 texts; a path must know that on every system.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

constexpr std::string_view PARSING_LOG = "_Parsing.log";

// The unfinished sets ("CSVs.unvollstaendig-...") below a base folder.
std::vector<fs::path> unfinished_sets(const fs::path& base) {
    std::vector<fs::path> sets;
    const std::string prefix = std::string("CSVs").append(INCOMPLETE_MARK);
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(prefix)) sets.push_back(it->path());
    return sets;
}

// The set a failed conversion left: the one it names, else the one that is
// new below the base (a run that threw names none).
fs::path unfinished_set_of(const RunResult* result, const std::vector<fs::path>& before, const fs::path& base) {
    if (result && result->output_dir.filename().string().find(INCOMPLETE_MARK) != std::string::npos)
        return result->output_dir;
    for (const fs::path& set : unfinished_sets(base))
        if (std::find(before.begin(), before.end(), set) == before.end()) return set;
    return {};
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// Counts what the job logs while it lives, whatever log file the steps attach.
class Log_Count {
public:
    Log_Count() : counter_(std::make_shared<log::CountingOutput>(std::string(REPLACED_TOTAL_RECORD))) {
        log::root().add_output(counter_);
    }
    ~Log_Count() { log::root().remove_output(counter_); }
    Log_Count(const Log_Count&) = delete;
    Log_Count& operator=(const Log_Count&) = delete;
    [[nodiscard]] log::CountingOutput::Counts counts() const { return counter_->counts(); }

private:
    std::shared_ptr<log::CountingOutput> counter_;
};

}  // namespace

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unbekannter Fehler";
    }
}

Convert_Job job_from(const JP_App_Data& data) {
    return {data.selected_filter,         data.json_todo,           data.json_broken,
            utf8_path(data.csv_outdir),   utf8_path(data.csv_filterdir), data.filter_zno_start,
            data.filter_zno_end,          data.filter_date_start,   data.filter_date_end,
            data.verify_tse,              data.tse_exports,         data.json_defects,
            data.json_repaired,           data.write_zip};
}

Convert_Engine real_convert_engine() {
    job::Job_Engine steps = job::real_job_engine();
    return {[](const RunParserArgs& args) { return run_parser(args); },
            std::move(steps.check_csvs),
            std::move(steps.run_sub_parser),
            [](const fs::path& dir) -> std::shared_ptr<void> { return std::make_shared<ExportLock>(dir); },
            std::move(steps.verify_tse),
            [](const fs::path& dir) { return validation::validate_set(dir); },
            std::move(steps.cross_check),
            std::move(steps.count_closings),
            std::move(steps.write_report),
            std::move(steps.write_zip)};
}

std::string filter_Date_Text(const std::optional<Date_Time>& date) {
    if (!date) return {};
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(*date)};
    return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                       static_cast<int>(ymd.year()));
}

std::string shown_Date_Text(const std::optional<Date_Time>& date) {
    std::string text = filter_Date_Text(date);
    std::replace(text.begin(), text.end(), '/', '.');
    return text;
}

JP_Convert::JP_Convert(Convert_Job job, Message_Bus& bus, Convert_Engine engine)
    : msg_start(t::msg_start), msg_ended(t::msg_ended), job_(std::move(job)), bus_(bus), engine_(std::move(engine)) {
    // Last, so the thread sees every member initialised.
    thread_ = std::thread([this] { run(); });
}

JP_Convert::~JP_Convert() { join(); }

void JP_Convert::join() {
    if (thread_.joinable()) thread_.join();
}

void JP_Convert::run() {
    const std::lock_guard<std::mutex> one_run_at_a_time(run_mutex());
    _run_started();
    try {
        // The conversion and its filtered export are one job: no other
        // program may write into either folder between the two.
        std::vector<std::shared_ptr<void>> locks;
        if (engine_.lock_folder) {
            locks.push_back(engine_.lock_folder(job_.csv_outdir));
            if (job_.selected_filter != no_filter && !job_.csv_filterdir.empty())
                locks.push_back(engine_.lock_folder(job_.csv_filterdir));
        }
        const Log_Count count;
        try {
            _run_convert();
            // A filtered set is made from this run's whole set only, never
            // from an older set or a partial one.
            if (parsed) _run_job();
            else if (job_.selected_filter != no_filter) send_Processing_Update(std::string(r::filter_skipped), "warn");
        } catch (...) {
            log_counts = count.counts();
            throw;
        }
        log_counts = count.counts();
    } catch (const ExportLockedError& e) {
        send_Processing_Update(std::string(e.what()) + "\n", "error");
    } catch (...) {
        // A folder that cannot be made or written is the user's to mend.
        if (const auto fs_failure = filesystem_failure_text(std::current_exception()))
            send_Processing_Update(std::string(t::convert_problem) + *fs_failure + "\n", "error");
        else
            send_Unexpected(t::unexpected_run_parser, describe(std::current_exception()));
    }
    _run_ended();
}

void JP_Convert::_run_started() {
    started_ = std::chrono::steady_clock::now();
    send_Status_Update(msg_start);
    send_Processing_Update(msg_start, "info");
}

void JP_Convert::_run_convert() {
    send_Processing_Update(std::string(t::convert_started), "info");
    const std::vector<fs::path> before = unfinished_sets(job_.csv_outdir);
    RunParserArgs args{job_.json_todo, job_.csv_outdir, false, 0, 0};
    args.on_file_written = [this, total = job_.json_todo.size()](std::size_t index, const fs::path& file) {
        bus_.post(topic::Convert_Progress{index + 1, total, path_text(file.filename())});
    };
    args.cancel = &cancel_;
    // The committed set stays as its report describes it, log included.
    args.failure_in_previous_log = false;
    if (wants_Facts()) args.report_facts = &facts_;
    std::optional<RunResult> result;
    try {
        result = engine_.run_parser(args);
        parsed = result->status;
        message = result->message;
        csvdir = result->output_dir;
    } catch (...) {
        // A file-system failure becomes the problem line below, in German.
        if (const auto fs_failure = filesystem_failure_text(std::current_exception())) message = *fs_failure;
        else send_Unexpected(t::unexpected_run_parser, describe(std::current_exception()));
    }
    if (parsed) {
        send_Processing_Update(std::string(t::convert_success) + path_text(csvdir) + "\n", "success");
        return;
    }
    cancelled = message.starts_with(RUN_CANCELLED_MESSAGE);
    if (cancelled) send_Processing_Update(fmt::format(fmt::runtime(r::cancelled), message), "warn");
    else send_Processing_Update(std::string(t::convert_problem) + message + "\n", "error");
    unfinished = unfinished_set_of(result ? &*result : nullptr, before, job_.csv_outdir);
    send_Incomplete_Set();
}

// Neither the partial set nor the one it left in place is the export the
// user asked for: say so in red, naming the folder that must not be handed on.
void JP_Convert::send_Incomplete_Set() {
    const fs::path target = job_.csv_outdir / "CSVs";
    std::error_code ec;
    const bool had_set = fs::is_directory(fs::symlink_status(target, ec));
    if (unfinished.empty())
        send_Processing_Update(fmt::format(fmt::runtime(had_set ? r::no_set : r::no_first_set), path_text(target)),
                               "error");
    else
        send_Processing_Update(fmt::format(fmt::runtime(had_set ? r::incomplete_set : r::incomplete_first_set),
                                           path_text(unfinished), path_text(target)),
                               "error");
}

// The last lines: the validation's verdict, what the log holds, the end;
// the page ends its progress on the end message, the broken files follow it.
void JP_Convert::_run_ended() {
    send_Validation_Result();
    // The report's own figures close the page: no second count of them here.
    if (report_summary) {
        const auto run_time =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
        for (const Page_Line& line : report_Summary_Lines(*report_summary, run_time))
            send_Processing_Update(line.text, line.mode);
    } else {
        send_Log_Counts();
    }
    send_Status_Update(msg_ended);
    send_Processing_Update(msg_ended, "info");
    bus_.post(results());
    if (!job_.json_broken.empty()) {
        for (const auto line : t::broken_intro) send_Processing_Update(std::string(line), "error");
        for (const fs::path& path : job_.json_broken) send_Processing_Update(path_text(path) + "\n", "error");
    }
}

topic::Convert_Thread_Is_Done JP_Convert::results() const {
    const fs::path folder = parsed ? csvdir : unfinished;
    if (!path_exists(folder)) return {};
    const fs::path log_file = folder / PARSING_LOG;
    return {path_text(folder), path_exists(log_file) ? path_text(log_file) : std::string(),
            parsed && path_exists(report_file) ? path_text(report_file) : std::string()};
}

void JP_Convert::send_Log_Counts() {
    if (!log_counts) return;
    const log::CountingOutput::Counts& c = *log_counts;
    if (c.warnings == 0 && c.errors == 0 && c.marked == 0) {
        send_Processing_Update(std::string(r::log_clean), "success");
        return;
    }
    std::string text = fmt::format(fmt::runtime(r::log_counts), grouped_count(c.warnings),
                                   c.warnings == 1 ? r::warning_one : r::warning_many,
                                   grouped_count(c.errors));
    if (c.marked == 1) text += r::replaced_one;
    else if (c.marked > 1) text += fmt::format(fmt::runtime(r::replaced_many), grouped_count(c.marked));
    send_Processing_Update(text, c.errors > 0 ? "error" : "warn");
}

void JP_Convert::send_Validation_Result() {
    if (!validation_failure_.empty()) send_Unexpected(t::unexpected_validation, validation_failure_);
    else if (validated) send_Validation_Line(*validated, false);
    if (!filtered_validation_failure_.empty()) send_Unexpected(t::unexpected_validation, filtered_validation_failure_);
    else if (validated_filtered) send_Validation_Line(*validated_filtered, true);
}

void JP_Convert::send_Validation_Line(const validation::ValidationResult& v, bool filtered) {
    const std::string rows = grouped_count(v.rows);
    const std::string report = path_text(v.report_file);
    const auto send = [&](const std::string& text, const std::string& mode) {
        send_Processing_Update(
            filtered ? fmt::format(fmt::runtime(texts::desktop::filtered_validation), text) : text, mode);
    };
    if (v.errors > 0)
        send(fmt::format(fmt::runtime(validation::breaks_its_index(v) ? t::validation_errors : t::validation_rule_errors),
                         grouped_count(v.errors),
                         grouped_count(v.warnings), rows, report),
             "error");
    else if (v.warnings > 0)
        send(fmt::format(fmt::runtime(t::validation_warnings), rows, grouped_count(v.warnings), report),
             "warn");
    else
        send(fmt::format(fmt::runtime(t::validation_clean), rows), "success");
}

void JP_Convert::send_Status_Update(const std::string& text) { bus_.post(topic::Update_StatusBar{text}); }

void JP_Convert::send_Processing_Update(const std::string& text, const std::string& mode) {
    bus_.post(topic::Convert_Update_Processing{text, mode});
}

void JP_Convert::send_Unexpected(std::string_view headline, const std::string& description) {
    send_Processing_Update(std::string(headline), "error");
    send_Processing_Update(std::string(t::failure_detail) + description + "\n", "error");
}

}  // namespace kfk::wizard
