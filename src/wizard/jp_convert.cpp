#include "wizard/jp_convert.hpp"

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/export_folder.hpp"
#include "postprocessing/check_csvs.hpp"
#include "wizard/folder_check.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::worker;
namespace fs = std::filesystem;

namespace {

// The conversion and the filtered export reconfigure the process-wide log,
// so two runs must never overlap, whoever started them.
std::mutex& run_mutex() {
    static std::mutex m;
    return m;
}

std::string path_text(const fs::path& path) {
    const auto u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unbekannter Fehler";
    }
}

// The record keeps folders as UTF-8 texts; a path must know that on every system.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

Convert_Job job_from(const JP_App_Data& data) {
    return {data.selected_filter,         data.json_todo,           data.json_broken,
            utf8_path(data.csv_outdir),   utf8_path(data.csv_filterdir), data.filter_zno_start,
            data.filter_zno_end,          data.filter_date_start,   data.filter_date_end,
            data.verify_tse};
}

Convert_Engine real_convert_engine() {
    return {[](const RunParserArgs& args) { return run_parser(args); },
            [](const fs::path& dir, bool sub) { return check_csvs(dir, sub); },
            [](const SubParserArgs& args) { return run_sub_parser(args); },
            [](const fs::path& dir) -> std::shared_ptr<void> { return std::make_shared<ExportLock>(dir); },
            [](const std::vector<fs::path>& files, const fs::path& csv_set) {
                return tse::check_and_log_converted_closings(files, csv_set);
            },
            [](const fs::path& dir) { return validation::validate_set(dir); }};
}

std::string filter_Date_Text(const std::optional<Date_Time>& date) {
    if (!date) return {};
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(*date)};
    return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                       static_cast<int>(ymd.year()));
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
        _run_convert();
        _run_tse_check();
        _run_sub_parser();
        _run_validation();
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
    send_Status_Update(msg_start);
    send_Processing_Update(msg_start, "info");
}

void JP_Convert::_run_convert() {
    send_Processing_Update(std::string(t::convert_started), "info");
    try {
        const RunResult result = engine_.run_parser(RunParserArgs{job_.json_todo, job_.csv_outdir, false, 0, 0});
        parsed = result.status;
        message = result.message;
        csvdir = result.output_dir;
    } catch (...) {
        // A file-system failure becomes the problem line below, in German.
        if (const auto fs_failure = filesystem_failure_text(std::current_exception())) message = *fs_failure;
        else send_Unexpected(t::unexpected_run_parser, describe(std::current_exception()));
    }
    if (parsed) {
        send_Processing_Update(std::string(t::convert_success) + path_text(csvdir) + "\n", "success");
        send_Processing_Update(std::string(t::checking_csvs), "info");
        check_Set(csvdir, false);
    } else {
        send_Processing_Update(std::string(t::convert_problem) + message + "\n", "error");
    }
}

// The signature check of the closings just converted, as one status line:
// green when every signature holds, orange when some cannot be checked, red
// when one is invalid.
void JP_Convert::_run_tse_check() {
    if (!job_.verify_tse || !parsed || !engine_.verify_tse) return;
    send_Processing_Update(std::string(t::tse_started), "info");
    try {
        const tse::LoggedCheck check = engine_.verify_tse(job_.json_todo, csvdir);
        const tse::CheckResult& r = check.result;
        const std::size_t invalid = r.count(tse::Verdict::invalid);
        const std::size_t unchecked = r.count(tse::Verdict::not_checkable);
        send_Processing_Update(fmt::format(fmt::runtime(t::tse_result), r.count(tse::Verdict::valid), invalid, unchecked,
                                           path_text(check.log_file)),
                               invalid ? "error" : unchecked ? "warn" : "success");
    } catch (...) {
        send_Unexpected(t::unexpected_tse_check, describe(std::current_exception()));
    }
}

void JP_Convert::_run_sub_parser() {
    switch (job_.selected_filter) {
    case no_filter:
        return;
    case filter_zno:
        send_Processing_Update(
            fmt::format(fmt::runtime(t::filter_zno_started), job_.filter_zno_start, job_.filter_zno_end), "info");
        call_Sub_Parser("ZNR", job_.filter_zno_start, job_.filter_zno_end);
        break;
    case filter_date: {
        const std::string from = filter_Date_Text(job_.filter_date_start);
        const std::string to = filter_Date_Text(job_.filter_date_end);
        send_Processing_Update(fmt::format(fmt::runtime(t::filter_date_started), from, to), "info");
        call_Sub_Parser("Date", from, to);
        break;
    }
    default:
        send_Processing_Update(fmt::format(fmt::runtime(t::filter_mode_invalid), job_.selected_filter), "error");
        break;
    }
    if (subbed) {
        send_Processing_Update(std::string(t::filter_success) + path_text(subdir) + "\n", "success");
        send_Processing_Update(std::string(t::checking_filtered), "info");
        check_Set(subdir, true);
    } else {
        send_Processing_Update(std::string(t::filter_problem) + submsg + "\n", "error");
    }
}

void JP_Convert::call_Sub_Parser(const std::string& mode, const std::string& n1, const std::string& n2) {
    try {
        const RunResult result = engine_.run_sub_parser(SubParserArgs{csvdir, mode, n1, n2, job_.csv_filterdir});
        subbed = result.status;
        submsg = result.message;
        subdir = result.output_dir;
    } catch (...) {
        send_Unexpected(t::unexpected_run_sub_parser, describe(std::current_exception()));
    }
}

void JP_Convert::check_Set(const fs::path& dir, bool sub) {
    try {
        send_Processing_Update(engine_.check_csvs(dir, sub), "warn");
    } catch (...) {
        send_Unexpected(t::unexpected_check_csvs, describe(std::current_exception()));
    }
}

// Runs while the folders are still this job's; its line comes last.
void JP_Convert::_run_validation() {
    if (!parsed || !engine_.validate) return;
    try {
        validated = engine_.validate(csvdir);
    } catch (...) {
        validation_failure_ = describe(std::current_exception());
    }
}

void JP_Convert::_run_ended() {
    send_Status_Update(msg_ended);
    send_Processing_Update(msg_ended, "info");
    // The page closes its dialog on this; the broken-file lines follow it.
    bus_.post(topic::Convert_Thread_Is_Done{});
    if (!job_.json_broken.empty()) {
        for (const auto line : t::broken_intro) send_Processing_Update(std::string(line), "error");
        for (const fs::path& path : job_.json_broken) send_Processing_Update(path_text(path) + "\n", "error");
    }
    send_Validation_Result();
}

void JP_Convert::send_Validation_Result() {
    if (!validation_failure_.empty()) {
        send_Unexpected(t::unexpected_validation, validation_failure_);
        return;
    }
    if (!validated) return;
    const validation::ValidationResult& v = *validated;
    const std::string rows = validation::grouped_count(v.rows);
    const std::string report = path_text(v.report_file);
    if (v.errors > 0)
        send_Processing_Update(fmt::format(fmt::runtime(t::validation_errors), validation::grouped_count(v.errors),
                                           validation::grouped_count(v.warnings), rows, report),
                               "error");
    else if (v.warnings > 0)
        send_Processing_Update(
            fmt::format(fmt::runtime(t::validation_warnings), rows, validation::grouped_count(v.warnings), report),
            "warn");
    else
        send_Processing_Update(fmt::format(fmt::runtime(t::validation_clean), rows), "success");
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
