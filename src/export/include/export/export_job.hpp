// The steps that follow a conversion whose set is committed, with their
// inputs gathered once. Both programs run them through run_export_job and
// say what its status reports: the console prints, the wizard posts lines on
// its message bus. Each program names its steps and their order.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/report_facts.hpp"
#include "conversion/run_parser.hpp"
#include "postprocessing/sub_parser.hpp"
#include "report/write_report.hpp"
#include "tse/closing_check.hpp"
#include "validation/validate_set.hpp"

namespace kfk::job {

enum class Step {
    csv_check,            ///< the completeness check of the set
    tse_check,            ///< the signatures of the converted closings
    tse_cross_check,      ///< the set against the TSE's own TAR exports
    filter,               ///< the filtered export
    filter_check,         ///< the completeness check of the filtered set
    filter_count,         ///< the closings the filtered set holds
    validation,           ///< the set against its index.xml
    filtered_validation,  ///< the filtered set against its index.xml
    zip,                  ///< the hand-over archive beside the set
    report,               ///< Bericht.html and Bericht.json beside the set
};

/// The filtered export's bounds: mode "ZNR" or "Date" as run_sub_parser takes them.
struct Filter {
    std::string mode;
    std::string from;
    std::string to;
    std::filesystem::path out_dir;
};

struct Job_Inputs {
    /// The closings converted, in the order of the run.
    std::vector<std::filesystem::path> json_files;
    /// The committed set ("CSVs").
    std::filesystem::path csv_set;
    /// The steps in the order they run; a step that needs a filtered set
    /// runs only after a filter step wrote one.
    std::vector<Step> steps;
    /// Threads of the validation and the report's digests (0: every core).
    int jobs = 0;
    std::optional<Filter> filter;
    std::vector<std::filesystem::path> tse_exports;
    /// The signature check made while the conversion read the closings: the
    /// step takes its verdicts and writes their list instead of reading the
    /// closings again. Empty: the step reads them.
    std::function<tse::LoggedCheck(const std::filesystem::path& csv_set)> tse_check_made{};
    /// The conversion's facts for the report; its closings move into the report.
    ReportFactsCollector* facts = nullptr;
    /// What the check before the conversion left out or repaired, for the report.
    std::vector<report::LeftOutInput> left_out{};
    std::vector<report::RepairedInput> repaired{};
};

/// What the steps gave, filled in as they end.
struct Job_Outcome {
    std::optional<tse::LoggedCheck> tse_check;
    /// Exit status of the cross-check (1 when a signed transaction fails it).
    int cross_check_status = 0;
    /// What the cross-check found, for the report.
    std::optional<report::TseExportSection> cross_check;
    std::optional<RunResult> filtered;
    std::optional<std::size_t> filtered_closings;
    std::optional<validation::ValidationResult> validated;
    std::optional<validation::ValidationResult> validated_filtered;
    /// The hand-over archive written beside the set, when one was.
    std::optional<std::filesystem::path> archive;
    /// The report written beside the set; empty: none.
    std::filesystem::path report_file;
    /// What the report's summary says, when it was written.
    std::optional<report::ReportSummary> report_summary;

    [[nodiscard]] bool filtered_set_written() const {
        return filtered && filtered->status && !filtered->output_dir.empty();
    }
};

/// The engine entries the steps call; tests replace them to provoke failures.
struct Job_Engine {
    std::function<std::string(const std::filesystem::path&, bool)> check_csvs;
    std::function<tse::LoggedCheck(const std::vector<std::filesystem::path>&, const std::filesystem::path&)>
        verify_tse;
    /// The cross-check: says its summary, writes its list, gives the exit
    /// status and what it found.
    struct CrossChecked {
        int status = 0;
        report::TseExportSection section;
    };
    std::function<CrossChecked(const std::filesystem::path&, const std::vector<std::filesystem::path>&)> cross_check;
    std::function<RunResult(const SubParserArgs&)> run_sub_parser;
    std::function<std::size_t(const std::filesystem::path&)> count_closings;
    std::function<validation::ValidationResult(const std::filesystem::path&, int)> validate;
    std::function<std::filesystem::path(const std::filesystem::path&, const std::vector<ClosingFacts>&, int)> write_zip;
    /// Takes the inputs whole: the signature check's list of a year moves into the report, never copied.
    std::function<report::WrittenReport(report::ReportInputs)> write_report;
};
Job_Engine real_job_engine();

/// What the job tells while it runs. A step is begun, says its own lines
/// (the completeness check's text, the filtered export's message) and ends
/// or fails; the job goes on with the next step after a failure the status
/// lets pass.
class Job_Status {
public:
    virtual ~Job_Status() = default;
    /// Asked before each step; false leaves it out.
    virtual bool step_wanted(Step) { return true; }
    virtual void step_begun(Step) {}
    virtual void line(Step, const std::string&) {}
    virtual void step_ended(Step, const Job_Outcome&) {}
    /// An unexpected failure of the step; by default it ends the job.
    virtual void step_failed(Step, std::exception_ptr failure) { std::rethrow_exception(failure); }
};

/// Runs `inputs.steps` in their order on the committed set.
Job_Outcome run_export_job(const Job_Inputs& inputs, Job_Status& status, const Job_Engine& engine = real_job_engine());

}  // namespace kfk::job
