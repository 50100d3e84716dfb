// The export report as one self-contained HTML file: inline CSS with a print
// stylesheet for A4, inline SVG charts, a few lines of script that sort the
// tables, and no reference to anything outside the file.
#pragma once

#include <string>

#include "core/side_files.hpp"
#include "report/report_data.hpp"

namespace kfk::report {

/// File name of the report, beside "CSVs" and "Dokumente".
inline const std::string REPORT_FILE = side_file_name(SideFile::report_page, SideFilePlace{});

/// The whole page. Every text taken from the data is escaped.
std::string render_report_html(const ReportData& data);

}  // namespace kfk::report
