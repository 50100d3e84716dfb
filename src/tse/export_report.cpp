/*
 * Turns the result of a cross-check into German text for the console and the log file, and runs
 * the whole check for the command line. cross_check_set reads the set, lets its number ranges
 * steer the reading of the exports and compares the two. The log and the console get the same
 * report, the log in full and the console with shortened lists.
 */
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "core/side_files.hpp"
#include "core/console.hpp"
#include "tse/export_check.hpp"
#include "tse/set_source.hpp"
#include "tse/tar_reader.hpp"

namespace kfk::tse {

namespace fs = std::filesystem;

namespace {

std::string_view severity_text(FindingSeverity s) {
    switch (s) {
        case FindingSeverity::error: return "FEHLER";
        case FindingSeverity::warning: return "WARNUNG";
        case FindingSeverity::info: return "HINWEIS";
    }
    return "";
}

// 16 digits are enough to tell the TSEs apart in a list; the block of each TSE shows the full
// serial.
std::string short_serial(const std::string& hex) { return hex.size() > 16 ? hex.substr(0, 16) + "…" : hex; }

std::string finding_text(const ExportFinding& f) {
    // Builds the place from what the finding has, such as "TSE 0123456789abcdef…, TANR 7", and
    // leaves out empty parts. Findings from the export alone have no Z_NR or BON_ID.
    std::string where;
    if (!f.tse.empty()) where += "TSE " + short_serial(f.tse);
    if (f.tanr) where += (where.empty() ? "" : ", ") + fmt::format("TANR {}", *f.tanr);
    if (!f.z_nr.empty()) where += ", Z_NR " + f.z_nr;
    if (!f.bon_id.empty()) where += ", BON_ID " + f.bon_id;
    return fmt::format("  {}: {}{}{}\n", severity_text(f.severity), where, where.empty() ? "" : ": ", f.text);
}

std::string tse_text(const TseExport& e, const TseComparison* c) {
    std::string out = fmt::format("TSE {}: {} Protokollnachrichten", e.serial_hex, e.messages);
    if (e.duplicates) out += fmt::format(" ({} doppelt in überlappenden Exporten, einmal gezählt)", e.duplicates);
    out += fmt::format("; Signaturen {} gültig, {} ungültig, {} nicht geprüft\n", e.valid, e.invalid, e.unchecked);
    out += "  " + e.chain + "\n";
    if (c)
        out += fmt::format("  Satz: {} Zeilen, {} gleich, {} abweichend, {} ohne Protokoll; Export: {} Finish ohne Zeile "
                           "im Satz, {} außerhalb des Bereichs des Satzes\n",
                           c->rows, c->equal, c->differing, c->without_log, c->logs_without_row, c->logs_out_of_scope);
    return out;
}

}  // namespace

// The same text as in the report, without its indent and line end, for use on its own.
std::string describe_export_finding(const ExportFinding& finding) {
    std::string text = finding_text(finding);
    text.erase(0, text.find_first_not_of(' '));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string cross_check_report(const CrossCheckResult& result, std::size_t listed, const fs::path& log_file) {
    std::string out = fmt::format("TSE-Abgleich mit {} TAR-Export{}: {} Protokollnachrichten gelesen\n", result.tars.size(),
                                  result.tars.size() == 1 ? "" : "en", result.messages);
    for (const TseExport& e : result.exports) {
        const TseComparison* c = nullptr;
        for (const TseComparison& x : result.comparisons)
            if (x.serial_hex == e.serial_hex) c = &x;
        out += tse_text(e, c);
    }
    std::vector<const ExportFinding*> findings, unfinished;
    // Unfinished transactions get a list of their own, so many of them cannot push other findings
    // past the limit.
    for (const ExportFinding& f : result.findings)
        (f.kind == FindingKind::unfinished ? unfinished : findings).push_back(&f);
    auto list = [&](const char* title, const std::vector<const ExportFinding*>& items) {
        if (items.empty()) return;
        // The limit holds for each list separately: with 20 listed, 35 findings show the first 20
        // and point to the log file.
        if (listed < items.size())
            out += fmt::format("{} (die ersten {} von {}; alle in {}):\n", title, listed, items.size(), log_file.string());
        else
            out += fmt::format("{} ({}):\n", title, items.size());
        for (std::size_t i = 0; i < items.size() && i < listed; ++i) out += finding_text(*items[i]);
    };
    list("Befunde", findings);
    list("Begonnen und nie abgeschlossen", unfinished);
    // Counts over all findings, not just those listed, and uses the same test as the exit status,
    // so the closing line and the status agree.
    const auto failing = static_cast<std::size_t>(
        std::count_if(result.findings.begin(), result.findings.end(), fails_cross_check));
    if (failing)
        out += fmt::format("FEHLER: Satz und TSE-Export stimmen nicht überein ({} Befund{}).\n", failing,
                           failing == 1 ? "" : "e");
    else
        out += "Satz und TSE-Export stimmen überein.\n";
    return out;
}

void write_cross_check_log(const fs::path& file, const CrossCheckResult& result) {
    // With the number of all findings as the limit, neither list can be cut.
    const std::string text = cross_check_report(result, result.findings.size(), file);
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 40);
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_side_file(file, crlf);
}

fs::path cross_check_log_path(const fs::path& set_folder) {
    return side_file_path(SideFile::tse_export_log, side_file_place(set_folder));
}

CrossCheckResult cross_check_set(const fs::path& set_folder, const std::vector<fs::path>& tars) {
    const std::vector<ClosingTse> set = read_set_tse(set_folder);
    // The set comes first, because its ranges decide which logs the reader keeps.
    CrossCheckResult result = compare_with_exports(set, read_tse_export_files(tars, set_tanr_ranges(set)));
    // The comparison does not know the paths; the report takes the number of exports from here.
    result.tars = tars;
    return result;
}

int cross_check_from_cli(const fs::path& set_folder, const std::vector<fs::path>& tars, const fs::path& log) {
    const CrossCheckResult result = cross_check_set(set_folder, tars);
    // Written before the console text, which refers to this file when a list is cut.
    write_cross_check_log(log, result);
    std::string text = cross_check_report(result, 20, log);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    say(text);
    return cross_check_exit_status(result);
}

}  // namespace kfk::tse
