/*
 * Condenses the results of the validation and of the TSE check into the plain sections that the
 * report data carries. Totals are taken over in full, while the listed examples may be fewer.
 */
#include "report/checks.hpp"

#include "core/path_text.hpp"

namespace kfk::report {

ValidationSection validation_section(const validation::ValidationResult& result) {
    ValidationSection section{true, result.rows, result.errors, result.warnings, {}, path_text(result.report_file)};
    // The position in `rules` is the numeric value of the rule, which is why the index can be cast
    // back to look up title and severity.
    for (std::size_t i = 0; i < result.rules.size(); ++i) {
        const validation::RuleTally& tally = result.rules[i];
        if (tally.count == 0) continue;
        const validation::RuleInfo& info = validation::rule_info(static_cast<validation::Rule>(i));
        RuleCount rule{std::string(info.title), info.severity == validation::Severity::error, tally.count, {}};
        for (const validation::Finding& finding : tally.first) rule.first.push_back(validation::describe_finding(finding));
        section.rules.push_back(std::move(rule));
    }
    return section;
}

TseSection tse_section(const tse::CheckResult& result) {
    TseSection section;
    section.ran = true;
    section.valid = result.count(tse::Verdict::valid);
    section.invalid = result.count(tse::Verdict::invalid);
    section.not_checkable = result.count(tse::Verdict::not_checkable);
    // Taken before the list is cut at LIST_CAP, so the page can say how many entries exist.
    section.flagged_total = result.flagged.size();
    for (const tse::FlaggedTransaction& f : result.flagged) {
        if (section.flagged.size() == LIST_CAP) break;
        std::string detail(tse::reason_text(f.verdict.reason));
        // Gives the reason, the detail or "reason: detail", depending on which of them has text.
        if (!f.verdict.detail.empty()) detail += detail.empty() ? f.verdict.detail : ": " + f.verdict.detail;
        section.flagged.push_back({f.file, f.z_nr, f.bon_id, std::string(tse::verdict_text(f.verdict.verdict)), detail});
    }
    return section;
}

}  // namespace kfk::report
