// Pieces of the report page shared by its source files (not public).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/report_data.hpp"

namespace kfk::report {

std::string_view page_style();
std::string_view sort_script();

// Cells and headings; every text is escaped.
std::string e(std::string_view text);
/// An amount that sorts as a number.
std::string num_cell(double value);
std::string count_cell(std::uint64_t n);
std::string number_cell(std::int64_t n);
std::string text_cell(std::string_view text);
/// A closing number, sorting by its value where it has one.
std::string z_cell(std::string_view z_nr);
/// A business day in German form, sorting by date.
std::string day_cell(std::string_view day);
std::string head_row(std::initializer_list<std::pair<std::string_view, bool>> columns);
std::string head_row(const std::vector<std::pair<std::string, bool>>& columns);
/// "Gezeigt werden die ersten 200 von 250 Einträgen." when not all are shown.
std::string capped_note(std::size_t shown, std::size_t total);
std::string section_start(std::string_view id, std::string_view title);
/// A fold that shows `summary` and opens to the detail (opened in print).
std::string details_start(std::string_view summary);
inline constexpr std::string_view DETAILS_END = "</details>\n";

// Sections of their own source files.
std::string numbering_section(const ReportData& data, std::string_view title);
std::string validation_section(const ReportData& data, std::string_view title);
std::string tse_section_html(const ReportData& data, std::string_view title);
std::string tse_export_section_html(const ReportData& data, std::string_view title);
std::string files_section(const ReportData& data, std::string_view title);
std::string handover_section(const ReportData& data);
std::string months_section(const ReportData& data, std::string_view title);
std::string receipts_section(const ReportData& data, std::string_view title);
/// A span of seconds as German texts write it: "7 Min. 5 Sek.", "2 Std. 3 Min.".
std::string duration_text(std::int64_t seconds);
/// A month "YYYY-MM" as German texts write it, "März 2024"; any other text as it is.
std::string month_text(std::string_view month);
/// A digest in groups of eight digits, breaking only between groups.
std::string hash_html(std::string_view sha256);

}  // namespace kfk::report
