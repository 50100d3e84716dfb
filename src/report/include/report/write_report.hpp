// Writes the export report of a finished run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/report_facts.hpp"
#include "report/report_data.hpp"
#include "report/summary.hpp"

namespace kfk::report {

struct LeftOutInput {
    std::filesystem::path file;
    std::string reason;
};
struct RepairedInput {
    std::filesystem::path file;
    std::filesystem::path original;  ///< the original as the repair kept it
};

struct ReportInputs {
    /// The committed set ("CSVs"); the report goes beside it.
    std::filesystem::path set_folder;
    std::vector<std::filesystem::path> json_files;
    std::vector<ClosingFacts> closings;
    std::optional<ValidationSection> validation;
    std::optional<TseSection> tse;
    /// Threads for digesting the set's files (0: every core), as the run's.
    int jobs = 0;
    /// The hand-over ZIP written beside the set, when one was.
    std::optional<std::filesystem::path> archive{};
    /// The cross-check with the TSEs' TAR exports, when it ran.
    std::optional<TseExportSection> tse_export{};
    /// Files the check before the conversion left out, with the reason.
    std::vector<LeftOutInput> left_out{};
    /// Files the check repaired before the conversion.
    std::vector<RepairedInput> repaired{};
};

/// The report's data: figures, file digests of the inputs and of every file
/// of the set ("CSVs" and "Dokumente" beside it), version and time.
ReportData collect_report_data(ReportInputs inputs);

/// Writes REPORT_JSON_FILE and REPORT_FILE beside the set folder (never inside
/// it), each whole or not at all (write_side_file), and returns the path of
/// REPORT_FILE. Throws an error with a German description naming the file on
/// failure.
std::filesystem::path write_report(ReportInputs inputs);

/// The report written, and what its summary says.
struct WrittenReport {
    std::filesystem::path page;
    ReportSummary summary;
};
/// write_report(), giving the summary of the facts it wrote as well.
WrittenReport write_report_with_summary(ReportInputs inputs);

}  // namespace kfk::report
