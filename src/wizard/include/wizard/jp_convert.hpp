// The conversion worker of page `convert`: converts, checks the CSV set,
// filters and checks the filtered set on its own thread, and reports every
// step as a coloured line. It never touches a window: each line is posted on
// the message bus, which delivers it on the GUI thread in posting order.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "validation/validate_set.hpp"
#include "conversion/run_parser.hpp"
#include "core/log.hpp"
#include "core/side_files.hpp"
#include "export/export_job.hpp"
#include "postprocessing/sub_parser.hpp"
#include "report/write_report.hpp"
#include "tse/closing_check.hpp"
#include "wizard/app_data.hpp"
#include "wizard/message_bus.hpp"

namespace kfk::wizard {

/// What a run needs from the wizard record, copied on the GUI thread when the
/// run starts, so the worker never reads the record while the GUI may write it.
struct Convert_Job {
    int selected_filter = no_filter;
    std::vector<std::filesystem::path> json_todo;
    std::vector<std::filesystem::path> json_broken;
    std::filesystem::path csv_outdir;
    std::filesystem::path csv_filterdir;
    std::string filter_zno_start;
    std::string filter_zno_end;
    std::optional<Date_Time> filter_date_start;
    std::optional<Date_Time> filter_date_end;
    bool verify_tse = false;
    /// The TSE's TAR exports the set is compared with; none: no comparison.
    std::vector<std::filesystem::path> tse_exports{};
    /// The file check's findings, for the report.
    std::vector<Broken_File> defects{};
    std::vector<Repaired_File> repaired{};
    /// The hand-over archive beside the set, as `--zip` writes it.
    bool write_zip = false;
};
Convert_Job job_from(const JP_App_Data& data);

/// The engine entries the worker calls; tests replace them to provoke failures.
struct Convert_Engine {
    std::function<RunResult(const RunParserArgs&)> run_parser;
    std::function<std::string(const std::filesystem::path&, bool)> check_csvs;
    std::function<RunResult(const SubParserArgs&)> run_sub_parser;
    /// Holds an output folder for the whole job (the export lock); empty: no lock.
    std::function<std::shared_ptr<void>(const std::filesystem::path&)> lock_folder{};
    /// The signature check of the converted closings; empty: not available.
    std::function<tse::LoggedCheck(const std::vector<std::filesystem::path>&, const std::filesystem::path&)>
        verify_tse{};
    /// Validation of the converted set; empty: none.
    std::function<validation::ValidationResult(const std::filesystem::path&)> validate{};
    /// The comparison of the set with the TSE's TAR exports; empty: not available.
    std::function<job::Job_Engine::CrossChecked(const std::filesystem::path&, const std::vector<std::filesystem::path>&)>
        cross_check{};
    /// The closings a set holds; empty: not known.
    std::function<std::size_t(const std::filesystem::path&)> count_closings{};
    /// Writes the export report and gives its path; empty: no report.
    std::function<report::WrittenReport(report::ReportInputs)> write_report{};
    /// Writes the hand-over archive beside the set and gives its path; empty: not available.
    std::function<std::filesystem::path(const std::filesystem::path&, const std::vector<ClosingFacts>&, int)>
        write_zip{};
};
Convert_Engine real_convert_engine();

/// A date of the filter as the filtered export and the report take it: "31/12/2023".
std::string filter_Date_Text(const std::optional<Date_Time>& date);
/// The same date as the user reads it: "31.12.2023".
std::string shown_Date_Text(const std::optional<Date_Time>& date);

class JP_Convert : private job::Job_Status {
public:
    /// Starts the thread at once.
    JP_Convert(Convert_Job job, Message_Bus& bus, Convert_Engine engine = real_convert_engine());
    /// Waits for the thread: a run is never cut off, its output never lost.
    ~JP_Convert() override;
    JP_Convert(const JP_Convert&) = delete;
    JP_Convert& operator=(const JP_Convert&) = delete;

    void join();
    /// Asks the run to stop: the conversion after the closing it is writing.
    /// Once the new set is committed that is too late: the checks that
    /// describe the set still run, the filtered export does not, and a second
    /// request stops the checks before the next one begins. Any thread.
    void request_Cancel() noexcept {
        if (cancel_.exchange(true)) stop_checks_ = true;
    }
    /// Both at once: the run ends after the step it is in (closing the window).
    void request_Stop() noexcept {
        cancel_ = true;
        stop_checks_ = true;
    }
    [[nodiscard]] bool cancel_Requested() const noexcept { return cancel_; }

    const std::string msg_start;
    const std::string msg_ended;
    // Written by the worker thread only; read them after join().
    bool parsed = false;
    std::string message;
    std::filesystem::path csvdir;
    bool subbed = false;
    std::string submsg;
    std::filesystem::path subdir;
    std::optional<validation::ValidationResult> validated;
    /// The filtered set's validation, when a filtered set was written.
    std::optional<validation::ValidationResult> validated_filtered;
    /// The conversion stopped on request.
    bool cancelled = false;
    /// The unfinished set a failed or cancelled conversion left; empty: none.
    std::filesystem::path unfinished;
    /// What the job logged, counted while it ran; set when the conversion ran.
    std::optional<log::CountingOutput::Counts> log_counts;
    /// The report written beside the set; empty: none.
    std::filesystem::path report_file;
    /// What the report's summary says, when it was written.
    std::optional<report::ReportSummary> report_summary;

private:
    void run();
    void _run_started();
    void _run_convert();
    void _run_job();
    [[nodiscard]] std::vector<job::Step> job_Steps() const;
    /// The report and the archive are made from the closings' facts.
    [[nodiscard]] bool wants_Facts() const;
    [[nodiscard]] std::optional<job::Filter> job_Filter() const;
    [[nodiscard]] job::Job_Engine job_Engine() const;
    [[nodiscard]] std::vector<report::LeftOutInput> left_Out() const;
    [[nodiscard]] std::vector<report::RepairedInput> repaired_Inputs() const;
    // What the export job reports, posted as lines on the bus.
    bool step_wanted(job::Step step) override;
    void step_begun(job::Step step) override;
    void line(job::Step step, const std::string& text) override;
    void step_ended(job::Step step, const job::Job_Outcome& outcome) override;
    void step_failed(job::Step step, std::exception_ptr failure) override;
    void send_Tse_Result(const tse::LoggedCheck& check);
    void send_Cross_Check_Result(const report::TseExportSection& checked);
    void send_Too_Late();
    void stop_Checks();
    void _run_ended();
    void send_Validation_Result();
    void send_Validation_Line(const validation::ValidationResult& v, bool filtered);
    void send_Log_Counts();
    void send_Incomplete_Set();
    [[nodiscard]] topic::Convert_Thread_Is_Done results() const;
    void send_Status_Update(const std::string& text);
    void send_Processing_Update(const std::string& text, const std::string& mode);
    void send_Unexpected(std::string_view headline, const std::string& description);

    Convert_Job job_;
    Message_Bus& bus_;
    Convert_Engine engine_;
    std::string validation_failure_;
    std::string filtered_validation_failure_;
    ReportFactsCollector facts_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> stop_checks_{false};
    bool told_cancel_ = false;
    bool told_too_late_ = false;
    /// The side files this run has written beside its set so far.
    std::set<SideFile> written_;
    std::chrono::steady_clock::time_point started_;
    std::thread thread_;
};

}  // namespace kfk::wizard
