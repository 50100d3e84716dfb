#include "report/checks.hpp"

#include <algorithm>

#include "core/path_text.hpp"

namespace kfk::report {

ValidationSection validation_section(const validation::ValidationResult& result) {
    ValidationSection section{true, result.rows, result.errors, result.warnings, {}, path_text(result.report_file)};
    for (std::size_t i = 0; i < result.rules.size(); ++i) {
        const validation::RuleTally& tally = result.rules[i];
        if (tally.count == 0) continue;
        const validation::RuleInfo& info = validation::rule_info(static_cast<validation::Rule>(i));
        RuleCount rule{std::string(info.title), info.severity == validation::Severity::error, tally.count, {},
                       std::string(info.advice)};
        for (const validation::Finding& finding : tally.first) rule.first.push_back(validation::describe_finding(finding));
        section.rules.push_back(std::move(rule));
    }
    return section;
}

namespace {

TseCounterBreak counter_break(const std::string& tse, const tse::SequenceBreak& b) {
    return {tse, b.counter, b.file, b.z_nr, b.bon_id, b.value, b.previous_bon_id, b.previous_value};
}

}  // namespace

TseSection tse_section(const tse::CheckResult& result) {
    TseSection section;
    section.ran = true;
    section.valid = result.count(tse::Verdict::valid);
    section.invalid = result.count(tse::Verdict::invalid);
    section.not_checkable = result.count(tse::Verdict::not_checkable);
    section.flagged_total = result.flagged.size();
    for (const tse::FlaggedTransaction& f : result.flagged) {
        const std::string verdict(tse::verdict_text(f.verdict.verdict));
        std::string reason(tse::reason_text(f.verdict.reason));
        std::string detail = reason;
        if (!f.verdict.detail.empty()) detail += detail.empty() ? f.verdict.detail : ": " + f.verdict.detail;
        // A signature that does not hold has no reason of its own: its
        // detail names the kind ("Signatur passt nicht zu den signierten Daten").
        if (reason.empty()) reason = f.verdict.detail;
        section.flagged.push_back({f.file, f.z_nr, f.bon_id, verdict, detail, reason});
        auto kind = std::find_if(section.kinds.begin(), section.kinds.end(), [&](const TseFindingKind& k) {
            return k.verdict == verdict && k.reason == reason;
        });
        if (kind == section.kinds.end()) section.kinds.push_back({verdict, reason, 1});
        else ++kind->count;
    }
    for (const tse::TseSummary& t : result.tses) {
        if (t.transaction_number_break) section.breaks.push_back(counter_break(t.label, *t.transaction_number_break));
        if (t.signature_counter_break) section.breaks.push_back(counter_break(t.label, *t.signature_counter_break));
    }
    return section;
}

TseExportSection tse_export_section(const tse::CrossCheckResult& result, const std::filesystem::path& log_file) {
    TseExportSection section;
    section.ran = true;
    section.tars = result.tars.size();
    section.messages = result.messages;
    section.log_file = path_text(log_file);
    for (const tse::TseExport& e : result.exports) {
        TseExportSection::Tse t{e.serial_hex, e.messages, e.valid, e.invalid, e.unchecked, e.chain};
        for (const tse::TseComparison& c : result.comparisons) {
            if (c.serial_hex != e.serial_hex) continue;
            t.in_set = true;
            t.rows = c.rows;
            t.equal = c.equal;
            t.differing = c.differing;
            t.without_log = c.without_log;
            t.logs_without_row = c.logs_without_row;
            t.logs_out_of_scope = c.logs_out_of_scope;
        }
        section.tses.push_back(std::move(t));
    }
    for (const tse::ExportFinding& f : result.findings) {
        section.findings.push_back(tse::describe_export_finding(f));
        if (tse::fails_cross_check(f)) ++section.failing;
    }
    return section;
}

}  // namespace kfk::report
