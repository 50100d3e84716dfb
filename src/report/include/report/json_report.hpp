// The export report's facts as JSON (Bericht.json beside Bericht.html): the
// same figures and findings, every list complete, for programs that read
// them. The schema is described in the README ("Bericht.json").
#pragma once

#include "core/side_files.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include "report/report_data.hpp"

namespace kfk::report {

/// File name of the machine-readable report, beside Bericht.html.
inline const std::string REPORT_JSON_FILE = side_file_name(SideFile::report_data, SideFilePlace{});

/// The version of the schema, written as "schema"; raised only when a field
/// changes its meaning or goes away (new fields do not raise it).
inline constexpr int REPORT_JSON_SCHEMA = 1;

/// The whole document, UTF-8, LF line ends, ending in a line feed; its long
/// lists are rendered on `jobs` threads (0: every core), the bytes the same.
std::string render_report_json(const ReportData& data, int jobs = 1);

/// The same document written to the side file `target` as it is rendered,
/// never whole in memory.
void write_report_json(const ReportData& data, const std::filesystem::path& target, int jobs);

/// `text` as a JSON string: quotes, backslashes and control characters
/// escaped, every other character (non-ASCII too) kept as it is.
std::string json_string(std::string_view text);

}  // namespace kfk::report
