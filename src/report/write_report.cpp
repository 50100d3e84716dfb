/*
 * Gathers the facts about a converted set into one ReportData and writes them beside the set
 * folder, first as JSON, then as an HTML page. Both outputs and the returned summary come from the
 * same constant data, so they describe the same state.
 */
#include "report/write_report.hpp"

#include <ctime>
#include <utility>

#include "core/local_time.hpp"
#include "core/path_text.hpp"
#include "core/side_files.hpp"
#include "core/path_text.hpp"
#include "report/files.hpp"
#include "report/handover.hpp"
#include "report/html.hpp"
#include "report/json_report.hpp"

namespace kfk::report {

namespace fs = std::filesystem;

namespace {

// The set's documents folder: "Dokumente" beside "CSVs".
constexpr std::string_view DOCUMENTS = "Dokumente";

}  // namespace

// The inputs are taken whole: the TSE check's list, every transaction of a
// year without signatures, moves into the report instead of being copied.
ReportData collect_report_data(ReportInputs inputs) {
    ReportData data = build_report_data(inputs.closings);
    const fs::path base = inputs.set_folder.parent_path();
    data.inputs = describe_files(inputs.json_files, inputs.closings);
    for (const LeftOutInput& file : inputs.left_out) data.left_out.push_back({path_text(file.file), file.reason});
    // Each pair holds the file as it came and its repaired copy; only the copy is described
    // together with the closings.
    for (const RepairedInput& file : inputs.repaired)
        data.repaired_inputs.push_back(
            {describe_files({file.original}).front(), describe_files({file.file}, inputs.closings).front()});
    data.set_files = describe_folders(base, {inputs.set_folder, base / DOCUMENTS}, inputs.jobs);
    // Must run before the log is erased below, since handover_facts is given the list that still
    // holds it.
    data.handover = handover_facts(data.set_files, path_text(inputs.set_folder.filename()));
    // The log is no file of the set: it is listed apart, on the hand-over page.
    const std::string log = path_text(inputs.set_folder.filename() / PARSING_LOG_NAME);
    std::erase_if(data.set_files, [&](const FileEntry& f) { return f.name == log; });
    if (inputs.archive) {
        // The file is described by its full path first; only then is the name cut down to the bare
        // file name.
        data.handover.archive = describe_files({*inputs.archive}).front();
        data.handover.archive->name = path_text(inputs.archive->filename());
    }
    // An input that is absent leaves the field as build_report_data set it.
    if (inputs.validation) data.validation = *inputs.validation;
    if (inputs.tse) data.tse = std::move(*inputs.tse);
    if (inputs.tse_export) data.tse_export = std::move(*inputs.tse_export);
    data.program_version = "KorvantFiskalKonverter " KFK_VERSION;
    // The clock is read once, so both renderings name the same second.
    const std::time_t now = std::time(nullptr);
    data.created = local_time_text(now, "%d.%m.%Y %H:%M:%S");
    data.created_iso = local_time_text(now, "%Y-%m-%dT%H:%M:%S%z");
    return data;
}

WrittenReport write_report_with_summary(ReportInputs inputs) {
    // Folder and job count are taken out before inputs is moved from; afterwards its content can't
    // be relied on.
    const fs::path folder = inputs.set_folder.parent_path();
    const int jobs = inputs.jobs;
    const ReportData data = collect_report_data(std::move(inputs));
    write_report_json(data, folder / REPORT_JSON_FILE, jobs);
    const fs::path target = folder / REPORT_FILE;
    write_side_file(target, render_report_html(data));
    return {target, summarize_report(data)};
}

// The summary is still computed here, but only the page's path is handed on.
fs::path write_report(ReportInputs inputs) { return write_report_with_summary(std::move(inputs)).page; }

}  // namespace kfk::report
