/*
 * Turns the finished results of three checks into the sections a report shows: the validation of
 * the rows, the check of the signatures and the comparison with an export of the TSE. Each section
 * is built by one function that only reads its result and resolves titles, verdicts and paths into
 * text on the way. The signature section alone is built on several threads; its runs share one
 * list, in which each writes its own stretch, and hand back subtotals that are joined in order.
 */
#include "report/checks.hpp"

#include <algorithm>

#include "core/ordered_work.hpp"
#include "core/path_text.hpp"

namespace kfk::report {

// The place of a tally in `result.rules` is the number of its rule, so the tallies must stay in
// the order of the enum `Rule`.
ValidationSection validation_section(const validation::ValidationResult& result) {
    ValidationSection section{true, result.rows, result.errors, result.warnings, {}, path_text(result.report_file)};
    for (std::size_t i = 0; i < result.rules.size(); ++i) {
        const validation::RuleTally& tally = result.rules[i];
        // Rules without a finding are left out, so a place in `section.rules` no longer tells the
        // number of the rule.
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

// A finding kind counted once more: kinds in the order of their first case.
void count_kind(std::vector<TseFindingKind>& kinds, const TseFindingKind& kind) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const TseFindingKind& k) {
        return k.verdict == kind.verdict && k.reason == kind.reason;
    });
    // The count is added rather than raised by one, so the same function takes a single finding
    // (count 1) and the subtotal of a run: 3 joined with 5 gives 8.
    if (it == kinds.end()) kinds.push_back(kind);
    else it->count += kind.count;
}

FlaggedSignature flagged_signature(const tse::FlaggedTransaction& f) {
    std::string verdict(tse::verdict_text(f.verdict.verdict));
    std::string reason(tse::reason_text(f.verdict.reason));
    std::string detail = reason;
    // With both texts present the detail reads "reason: detail"; if either is empty, the other
    // stands alone without the colon.
    if (!f.verdict.detail.empty()) detail += detail.empty() ? f.verdict.detail : ": " + f.verdict.detail;
    // A signature that does not hold has no reason of its own: its
    // detail names the kind ("Signatur passt nicht zu den signierten Daten").
    if (reason.empty()) reason = f.verdict.detail;
    return {f.file, f.z_nr, f.bon_id, std::move(verdict), std::move(detail), std::move(reason)};
}

}  // namespace

// A year without signatures flags every one of its transactions: the list is
// made in runs on `jobs` threads, each run counting its kinds, and the runs'
// kinds are joined in list order, so the kinds keep the order of their first case.
TseSection tse_section(const tse::CheckResult& result, int jobs) {
    TseSection section;
    section.ran = true;
    section.valid = result.count(tse::Verdict::valid);
    section.invalid = result.count(tse::Verdict::invalid);
    section.not_checkable = result.count(tse::Verdict::not_checkable);
    section.flagged_total = result.flagged.size();
    const std::vector<tse::FlaggedTransaction>& list = result.flagged;
    // Sized before the threads start: each run then fills only its own places, so the list needs
    // no lock and never moves in memory.
    section.flagged.resize(list.size());
    constexpr std::size_t RUN = 8192;
    // Rounded up: 8192 entries make one run, 8193 make two, an empty list none.
    const std::size_t runs = (list.size() + RUN - 1) / RUN;
    // A single run gains nothing from helpers and gets one thread; otherwise `jobs` of 0 or less
    // means the usable cores.
    const unsigned threads = runs > 1 ? (jobs > 0 ? static_cast<unsigned>(jobs) : usable_cores()) : 1u;
    produce_in_parallel_consume_in_order<std::vector<TseFindingKind>>(
        runs, threads,
        [&](std::size_t r, unsigned) {
            std::vector<TseFindingKind> kinds;
            // The last run ends with the list: of 10000 entries, run 1 takes 8192 to 9999.
            const std::size_t end = std::min(list.size(), (r + 1) * RUN);
            for (std::size_t i = r * RUN; i < end; ++i) {
                section.flagged[i] = flagged_signature(list[i]);
                count_kind(kinds, {section.flagged[i].verdict, section.flagged[i].reason, 1});
            }
            return kinds;
        },
        [&](std::size_t, std::vector<TseFindingKind>& kinds) {
            // `section.kinds` is touched only in this step, never by the runs themselves, which
            // count into a list of their own.
            for (const TseFindingKind& kind : kinds) count_kind(section.kinds, kind);
            return true;
        });
    for (const tse::TseSummary& t : result.tses) {
        // One TSE can add two breaks, one for each counter; a counter without a break adds
        // nothing.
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
        // Export and comparison are matched by serial number. An export that no comparison names
        // keeps the default of `in_set` and of the row counts.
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
        // Every finding is listed, but only those that fail the cross check are counted, so
        // `failing` can be smaller than the list.
        if (tse::fails_cross_check(f)) ++section.failing;
    }
    return section;
}

}  // namespace kfk::report
