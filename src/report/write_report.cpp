#include "report/write_report.hpp"

#include <ctime>

#include "core/local_time.hpp"
#include "core/side_files.hpp"
#include "report/files.hpp"
#include "report/html.hpp"

namespace kfk::report {

namespace fs = std::filesystem;

namespace {

// The set's documents folder: "Dokumente" beside "CSVs".
constexpr std::string_view DOCUMENTS = "Dokumente";

}  // namespace

ReportData collect_report_data(const ReportInputs& inputs) {
    ReportData data = build_report_data(inputs.closings);
    const fs::path base = inputs.set_folder.parent_path();
    data.inputs = describe_files(inputs.json_files, inputs.closings);
    data.set_files = describe_folders(base, {inputs.set_folder, base / DOCUMENTS}, inputs.jobs);
    if (inputs.validation) data.validation = *inputs.validation;
    if (inputs.tse) data.tse = *inputs.tse;
    data.program_version = "KorvantFiskalKonverter " KFK_VERSION;
    data.created = local_time_text(std::time(nullptr), "%d.%m.%Y %H:%M:%S");
    return data;
}

fs::path write_report(const ReportInputs& inputs) {
    const std::string html = render_report_html(collect_report_data(inputs));
    const fs::path target = inputs.set_folder.parent_path() / REPORT_FILE;
    write_side_file(target, html);
    return target;
}

}  // namespace kfk::report
