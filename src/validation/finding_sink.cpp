/*
 * Each finding is counted per file, per rule and in total, kept as an example while its rule has
 * room, and appended as a line to a buffer that goes to the report in blocks. Results of tables
 * checked apart are merged in two steps: take_findings() adds the counts and examples,
 * add_report_text() the lines. Whoever fills the sink must end with flush_report(), or the last
 * partial block stays unwritten.
 */
#include "validation/finding_sink.hpp"

#include <stdexcept>

namespace kfk::validation {

namespace {

// The report goes out in blocks of this size, not line by line.
constexpr std::size_t REPORT_BLOCK = std::size_t{1} << 16;

void flush_when_full(FindingSink& sink) {
    if (sink.buffer.size() >= REPORT_BLOCK) flush_report(sink);
}

}  // namespace

TableTally& tally_of(ValidationResult& result, const std::string& file) {
    for (TableTally& tally : result.tables)
        if (tally.file == file) return tally;
    return result.tables.emplace_back(TableTally{.file = file});
}

void add_finding(FindingSink& sink, Finding finding) {
    if (finding.z_nr.empty()) finding.z_nr = sink.row_z_nr;
    if (finding.bon_id.empty()) finding.bon_id = sink.row_bon_id;
    const bool error = rule_info(finding.rule).severity == Severity::error;
    TableTally& tally = tally_of(sink.result, finding.file);
    (error ? tally.errors : tally.warnings)++;
    (error ? sink.result.errors : sink.result.warnings)++;
    // The line is built before the finding may be moved into the rule's examples further down.
    sink.buffer += describe_finding(finding);
    sink.buffer += '\n';
    RuleTally& rule = sink.result.rules[static_cast<std::size_t>(finding.rule)];
    if (++rule.count <= CASES_SHOWN) rule.first.push_back(std::move(finding));
    flush_when_full(sink);
}

void take_findings(FindingSink& sink, const ValidationResult& apart) {
    for (const TableTally& table : apart.tables) {
        TableTally& tally = tally_of(sink.result, table.file);
        tally.rows += table.rows;
        tally.errors += table.errors;
        tally.warnings += table.warnings;
    }
    sink.result.unchecked_links.insert(sink.result.unchecked_links.end(), apart.unchecked_links.begin(),
                                       apart.unchecked_links.end());
    sink.result.rows += apart.rows;
    sink.result.rows_left_out += apart.rows_left_out;
    sink.result.errors += apart.errors;
    sink.result.warnings += apart.warnings;
    for (std::size_t r = 0; r < RULE_COUNT; ++r) {
        RuleTally& rule = sink.result.rules[r];
        std::size_t taken = 0;
        for (const Finding& finding : apart.rules[r].first) {
            // count still holds the old total during the loop, so taken is added to it. With a
            // limit of 5, 3 cases here and 4 there, two are copied and the count becomes 7.
            if (rule.count + taken >= CASES_SHOWN) break;
            rule.first.push_back(finding);
            ++taken;
        }
        rule.count += apart.rules[r].count;
    }
}

void add_report_text(FindingSink& sink, std::string_view text) {
    sink.buffer += text;
    flush_when_full(sink);
}

void flush_report(FindingSink& sink) {
    // The buffer is cleared only after the write, so its lines are still there when report throws.
    sink.report(sink.buffer);
    sink.buffer.clear();
}

}  // namespace kfk::validation
