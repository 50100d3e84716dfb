/*
 * Runs run_export_job against a fake engine and a status that records its calls, so the order of
 * steps, the handling of failures and the data passed between steps are tested without any real
 * export. A test builds its inputs with inputs_with, sets switches on Fake_Engine and hands over
 * the callbacks that engine() builds. The job reports progress to the status and calls those
 * callbacks, which return fixed results or throw. The assertions then compare the recorded calls,
 * the arguments the fake kept and the returned Job_Outcome. The fake's callbacks point back into
 * it, so it must outlive the run.
 */
#include "export/export_job.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kfk::job {
namespace {

namespace fs = std::filesystem;

// The names end up inside the recorded entries, so the expected lists in the tests depend on these
// exact spellings. The switch has no default; a value without a case falls through to "?".
const char* name_of(Step step) {
    switch (step) {
    case Step::csv_check: return "csv_check";
    case Step::tse_check: return "tse_check";
    case Step::tse_cross_check: return "tse_cross_check";
    case Step::filter: return "filter";
    case Step::filter_check: return "filter_check";
    case Step::filter_count: return "filter_count";
    case Step::validation: return "validation";
    case Step::filtered_validation: return "filtered_validation";
    case Step::zip: return "zip";
    case Step::report: return "report";
    }
    return "?";
}

// Writes down what the job tells, one entry per call.
class Recording_Status : public Job_Status {
public:
    std::vector<std::string> seen;
    // Steps for which step_wanted answers false; left empty, every step is wanted.
    std::vector<Step> unwanted;
    // Decides what a failure does to the job: false rethrows it out of step_failed, true swallows
    // it so that the job can go on.
    bool let_failures_pass = false;

    bool step_wanted(Step step) override {
        return std::find(unwanted.begin(), unwanted.end(), step) == unwanted.end();
    }
    void step_begun(Step step) override { seen.push_back(std::string("begun ") + name_of(step)); }
    void line(Step step, const std::string& text) override { seen.push_back(std::string(name_of(step)) + ": " + text); }
    void step_ended(Step step, const Job_Outcome&) override { seen.push_back(std::string("ended ") + name_of(step)); }
    void step_failed(Step step, std::exception_ptr failure) override {
        // Recorded before the rethrow, so the entry is there even when the exception ends the job.
        seen.push_back(std::string("failed ") + name_of(step));
        if (!let_failures_pass) std::rethrow_exception(failure);
    }
};

// Stands in for the real work: each callback first gives throw_at the chance to fail, then returns
// a small fixed result that the tests recognise later.
struct Fake_Engine {
    bool filter_writes = true;
    // Has no effect until fail is set, so the default does not make the report fail.
    Step failing = Step::report;
    bool fail = false;
    std::optional<report::ReportInputs> report;
    // Stays empty until the zip callback runs, which tells "not called" from "called with no
    // closings".
    std::optional<std::size_t> zipped_closings;

    void throw_at(Step step) const {
        if (fail && failing == step) throw std::runtime_error("kaputt");
    }
    // The callbacks are given by position, so their order here must match what Job_Engine expects.
    // They capture this and must not be used after the fake is gone.
    Job_Engine engine() {
        return {[this](const fs::path& dir, bool sub) {
                    // One callback serves two steps; the flag tells the check of the filtered set
                    // from that of the main set.
                    throw_at(sub ? Step::filter_check : Step::csv_check);
                    return "geprüft " + dir.generic_string();
                },
                [this](const std::vector<fs::path>&, const fs::path& set) {
                    throw_at(Step::tse_check);
                    tse::LoggedCheck check;
                    // The counts add up to 3, the total the report test expects from the outcome.
                    check.result.counts = {2, 1, 0};
                    check.log_file = set.parent_path() / "_TSE-Pruefung.log";
                    return check;
                },
                [this](const fs::path&, const std::vector<fs::path>&) {
                    throw_at(Step::tse_cross_check);
                    Job_Engine::CrossChecked checked{1, {}};
                    checked.section.ran = true;
                    checked.section.failing = 1;
                    return checked;
                },
                [this](const SubParserArgs& args) {
                    throw_at(Step::filter);
                    // With the filter folder "/gefiltert" the set becomes "/gefiltert/CSVs_Z1-Z2",
                    // the path filter_check later shows. The failing variant returns an empty
                    // path, so no filtered set exists for the steps after it.
                    return filter_writes ? RunResult{true, "gefiltert", args.csv_out_dir / "CSVs_Z1-Z2"}
                                         : RunResult{false, "nichts gefiltert", {}};
                },
                [this](const fs::path&) -> std::size_t {
                    throw_at(Step::filter_count);
                    return 2;
                },
                [this](const fs::path& dir, int) {
                    // This callback gets no flag, so the folder name decides: "/out/CSVs" counts
                    // as validation, "/gefiltert/CSVs_Z1-Z2" as filtered_validation.
                    throw_at(dir.filename() == "CSVs" ? Step::validation : Step::filtered_validation);
                    validation::ValidationResult result;
                    result.set_folder = dir;
                    result.rows = 7;
                    return result;
                },
                [this](const fs::path& set, const std::vector<ClosingFacts>& closings, int) {
                    throw_at(Step::zip);
                    // Only the number is kept, taken at the time of the call, so it stays right if
                    // the closings are moved on to the report afterwards.
                    zipped_closings = closings.size();
                    return set.parent_path() / "DSFinV-K_1_2024-01-02_2024-01-02.zip";
                },
                [this](const report::ReportInputs& inputs) {
                    throw_at(Step::report);
                    // A copy, so the tests can inspect it after the job and its inputs are
                    // finished.
                    report = inputs;
                    return report::WrittenReport{inputs.set_folder.parent_path() / "Bericht.html", {}};
                }};
    }
};

// The filter stands before the steps that need its set, and the report stands last because the
// failure test expects "ended report" as the final entry.
const std::vector<Step> ALL_STEPS{Step::tse_check,    Step::tse_cross_check, Step::csv_check,
                                  Step::filter,       Step::filter_check,    Step::filter_count,
                                  Step::validation,   Step::filtered_validation, Step::zip,
                                  Step::report};

// Paths are plain names that the fake never opens. Tests that need conversion facts or a ready
// signature check set them on the returned value.
Job_Inputs inputs_with(std::vector<Step> steps) {
    return {.json_files = {"/in/json_Z1.json"},
            .csv_set = "/out/CSVs",
            .steps = std::move(steps),
            .jobs = 1,
            .filter = Filter{"ZNR", "1", "2", "/gefiltert"},
            .tse_exports = {"/in/tse.tar"},
            .facts = nullptr};
}

TEST(ExportJob, RunsTheStepsInTheGivenOrderAndLeavesOutWhatHasNoFilteredSet) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool filter_writes;
        std::vector<Step> unwanted;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"the wizard's order, a filtered set written",
         {Step::csv_check, Step::tse_check, Step::filter, Step::filter_check, Step::filter_count, Step::validation,
          Step::filtered_validation, Step::report},
         true,
         {},
         {"begun csv_check", "csv_check: geprüft /out/CSVs", "ended csv_check", "begun tse_check", "ended tse_check",
          "begun filter", "filter: gefiltert", "ended filter", "begun filter_check",
          "filter_check: geprüft /gefiltert/CSVs_Z1-Z2", "ended filter_check", "begun filter_count",
          "ended filter_count", "begun validation", "ended validation", "begun filtered_validation",
          "ended filtered_validation", "begun report", "ended report"}},
        {"a filter that wrote nothing: its set's steps are left out",
         {Step::filter, Step::filter_check, Step::filter_count, Step::filtered_validation, Step::validation},
         false,
         {},
         {"begun filter", "filter: nichts gefiltert", "ended filter", "begun validation", "ended validation"}},
        {"a step the status does not want",
         {Step::tse_check, Step::tse_cross_check, Step::validation},
         true,
         {Step::tse_cross_check},
         {"begun tse_check", "ended tse_check", "begun validation", "ended validation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake_Engine fake;
        fake.filter_writes = c.filter_writes;
        Recording_Status status;
        status.unwanted = c.unwanted;
        run_export_job(inputs_with(c.steps), status, fake.engine());
        // Compares the whole list, so a missing, additional or misplaced call fails the case. An
        // unwanted or left-out step must not leave even a "begun" entry.
        EXPECT_EQ(status.seen, c.expected);
    }
}

TEST(ExportJob, AFailedStepEndsTheJobUnlessTheStatusLetsItPass) {
    for (const Step failing : ALL_STEPS) {
        SCOPED_TRACE(name_of(failing));
        Fake_Engine fake;
        fake.failing = failing;
        fake.fail = true;
        Recording_Status stopping;
        EXPECT_THROW(run_export_job(inputs_with(ALL_STEPS), stopping, fake.engine()), std::runtime_error);
        // The failure must be the last thing told: no later step may begin after it.
        EXPECT_EQ(stopping.seen.back(), std::string("failed ") + name_of(failing));

        Recording_Status passing;
        passing.let_failures_pass = true;
        // The same fake is used again with fail still set, so the same step fails; only the status
        // differs.
        const Job_Outcome outcome = run_export_job(inputs_with(ALL_STEPS), passing, fake.engine());
        const auto failed = std::find(passing.seen.begin(), passing.seen.end(), std::string("failed ") + name_of(failing));
        // Must stop here if the entry is missing, since the next search starts from it and would
        // find nothing and pass.
        ASSERT_NE(failed, passing.seen.end());
        EXPECT_EQ(std::find(failed, passing.seen.end(), std::string("ended ") + name_of(failing)), passing.seen.end());
        // When the report itself fails there is neither an "ended report" entry nor a written file
        // to compare.
        if (failing != Step::report) {
            EXPECT_EQ(passing.seen.back(), "ended report");
            EXPECT_EQ(outcome.report_file, fs::path("/out/Bericht.html"));
        }
    }
}

TEST(ExportJob, TheReportGetsTheChecksThatRanBeforeItAndTheConversionsFacts) {
    Fake_Engine fake;
    ReportFactsCollector facts;
    // Three default closings are enough, as only their number is followed: first to the archive,
    // then to the report.
    facts.closings.resize(3);
    Job_Inputs inputs = inputs_with({Step::tse_check, Step::tse_cross_check, Step::validation, Step::zip, Step::report});
    inputs.facts = &facts;
    // The base class is enough here, as the assertions look at what the engine received and not at
    // the recorded steps.
    Job_Status status;
    const Job_Outcome outcome = run_export_job(inputs, status, fake.engine());
    // The archive is made from the facts before the report takes them, and
    // the report names it.
    EXPECT_EQ(fake.zipped_closings, 3u);
    ASSERT_TRUE(fake.report);
    EXPECT_EQ(fake.report->archive, fs::path("/out/DSFinV-K_1_2024-01-02_2024-01-02.zip"));
    ASSERT_TRUE(fake.report->tse_export);
    EXPECT_EQ(fake.report->tse_export->failing, 1u);
    EXPECT_EQ(fake.report->set_folder, fs::path("/out/CSVs"));
    EXPECT_EQ(fake.report->json_files, inputs.json_files);
    EXPECT_EQ(fake.report->closings.size(), 3u);
    EXPECT_EQ(fake.report->jobs, 1);
    ASSERT_TRUE(fake.report->tse);
    ASSERT_TRUE(fake.report->validation);
    EXPECT_EQ(outcome.validated->rows, 7u);
    // The fake's counts 2, 1 and 0 make 3.
    EXPECT_EQ(outcome.tse_check->result.total(), 3u);

    // Without the checks before it, the report says they did not run.
    Fake_Engine alone;
    // inputs_with leaves facts null, so this also covers a report without any facts from a
    // conversion.
    run_export_job(inputs_with({Step::report}), status, alone.engine());
    ASSERT_TRUE(alone.report);
    EXPECT_FALSE(alone.report->tse);
    EXPECT_FALSE(alone.report->validation);
    EXPECT_FALSE(alone.report->archive);
    EXPECT_FALSE(alone.report->tse_export);
}

// A signature check made while the conversion read the closings stands for
// the step: its verdicts are taken, the closings are not read again.
TEST(ExportJob, ASignatureCheckMadeDuringTheConversionIsTakenAsItIs) {
    Fake_Engine fake;
    Job_Inputs inputs = inputs_with({Step::tse_check});
    inputs.tse_check_made = [](const fs::path& set) {
        tse::LoggedCheck check;
        // A total of 5 differs from the 3 the fake engine would give, so the last assertion shows
        // which check was used.
        check.result.counts = {5, 0, 0};
        check.log_file = set.parent_path() / "_TSE-Pruefung.log";
        return check;
    };
    fake.fail = true;
    fake.failing = Step::tse_check;  // the engine's reading would throw
    Job_Status status;
    const Job_Outcome outcome = run_export_job(inputs, status, fake.engine());
    ASSERT_TRUE(outcome.tse_check);
    EXPECT_EQ(outcome.tse_check->result.total(), 5u);
}

}  // namespace
}  // namespace kfk::job
