// Where findings go while a set is validated: counted per rule and per file,
// the first cases kept for the summary, every case written to the report.
#pragma once

#include <functional>
#include <string_view>
#include <string>

#include "validation/validation_result.hpp"

namespace kfk::validation {

struct FindingSink {
    ValidationResult& result;
    /// Takes report lines in blocks; throws when they cannot be written.
    std::function<void(std::string_view)> report;
    std::string buffer{};  // report lines not yet written
    // The closing and receipt of the row being checked: every finding on it
    // names them, so that an adviser finds the closing without the line.
    std::string_view row_z_nr{};
    std::string_view row_bon_id{};
};

/// The tally of `file`, added at the end of the result's list when new.
TableTally& tally_of(ValidationResult& result, const std::string& file);

void add_finding(FindingSink& sink, Finding finding);

/// Writes what is buffered; throws when the report fails.
void flush_report(FindingSink& sink);

/// Takes in the counts and first cases of what a table checked apart from
/// the others found, as if its findings had gone into `sink` one by one.
void take_findings(FindingSink& sink, const ValidationResult& apart);
/// Adds report lines (those a table checked apart wrote) after the ones so far.
void add_report_text(FindingSink& sink, std::string_view text);

}  // namespace kfk::validation
