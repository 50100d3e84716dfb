/*
 * Renders a CheckResult as German text, once as a short report with a capped list and once as a
 * complete log file. Both are put together from the same head, list heading and tail, so their
 * counts and verdict lines agree. The short report is one string with bare line feeds, while the
 * log is written piece by piece with CR LF, its long lists rendered in parallel. A result without
 * transactions gets a single sentence in place of all these parts.
 */
#include "tse/report.hpp"

#include <fmt/format.h>

#include <functional>
#include <stdexcept>
#include <string_view>

#include "core/ordered_work.hpp"

namespace kfk::tse {

namespace {

// Relies on the array's order: valid, invalid, not checkable.
std::string counts_text(const std::array<std::size_t, 3>& counts) {
    return fmt::format("{} gültig, {} ungültig, {} nicht prüfbar", counts[0], counts[1], counts[2]);
}

std::string client_text(const TseSummary& tse) {
    std::string out;
    // A count of zero matches is left out. When nothing matched at all the text stays empty, and
    // report_head() then drops the whole "Client-ID" part.
    if (tse.register_matches) out = fmt::format("Seriennummer der Kasse {}×", tse.register_matches);
    for (const auto& [terminal, n] : tse.terminal_matches)
        out += fmt::format("{}Seriennummer des Terminals {} {}×", out.empty() ? "" : ", ", terminal, n);
    return out;
}

std::string break_text(const SequenceBreak& b) {
    return fmt::format("    {} steigt nicht streng: BON_ID {} (Z_NR {}, {}) hat {} nach {} (BON_ID {})\n", b.counter,
                       b.bon_id, b.z_nr, b.file, b.value, b.previous_value, b.previous_bon_id);
}

std::string flagged_text(const FlaggedTransaction& f) {
    std::string what(verdict_text(f.verdict.verdict));
    // Only a transaction that could not be checked carries a reason in brackets; for an invalid
    // one the detail at the end of the line has to do.
    if (f.verdict.verdict == Verdict::not_checkable) what += fmt::format(" ({})", reason_text(f.verdict.reason));
    return fmt::format("  {}: Datei {}, Z_NR {}, BON_ID {}, TANR {}, Signaturzähler {}, {}: {}\n", what, f.file,
                       f.z_nr, f.bon_id, f.transaction_number.empty() ? "-" : f.transaction_number,
                       f.signature_counter.empty() ? "-" : f.signature_counter, f.tse, f.verdict.detail);
}

}  // namespace

namespace {

// The report up to its list: the counts and each TSE's summary.
std::string report_head(const CheckResult& result) {
    std::string out = fmt::format("TSE-Signaturprüfung: {} Transaktionen mit TSE-Daten\n", result.total());
    out += fmt::format("  gültig: {}\n  ungültig: {}\n  nicht prüfbar: {}\n", result.count(Verdict::valid),
                       result.count(Verdict::invalid), result.count(Verdict::not_checkable));
    for (const TseSummary& tse : result.tses) {
        out += fmt::format("{}: {}", tse.label, counts_text(tse.counts));
        if (const std::string clients = client_text(tse); !clients.empty()) out += "; Client-ID: " + clients;
        out += '\n';
        if (tse.transaction_number_break) out += break_text(*tse.transaction_number_break);
        if (tse.signature_counter_break) out += break_text(*tse.signature_counter_break);
    }
    return out;
}

// Names the log file only when the list below is shorter than the number of flagged transactions.
// With 20 listed of 50 it reads "die ersten 20 von 50", with all 50 listed just "(50)".
std::string list_heading(const CheckResult& result, std::size_t listed, const std::filesystem::path& log_file) {
    if (result.flagged.empty()) return {};
    if (listed < result.flagged.size())
        return fmt::format("Ungültig oder nicht prüfbar (die ersten {} von {}; alle in {}):\n", listed,
                           result.flagged.size(), log_file.string());
    return fmt::format("Ungültig oder nicht prüfbar ({}):\n", result.flagged.size());
}

// The verdict lines after the list.
std::string report_tail(const CheckResult& result) {
    std::string out;
    if (const std::size_t n = result.count(Verdict::invalid))
        out += fmt::format("FEHLER: {} TSE-Signatur{} ungültig.\n", n, n == 1 ? " ist" : "en sind");
    if (const std::size_t n = result.count(Verdict::not_checkable))
        out += fmt::format("WARNUNG: {} Transaktion{} nicht prüfbar.\n", n, n == 1 ? " ist" : "en sind");
    // Zero valid of zero in total would pass this test as well. Both callers deal with an empty
    // result before they come here.
    if (result.count(Verdict::valid) == result.total()) out += "Alle TSE-Signaturen sind gültig.\n";
    return out;
}

const std::string NOTHING_FOUND = "TSE-Signaturprüfung: keine Transaktion mit TSE-Daten gefunden.\n";

}  // namespace

std::string check_report(const CheckResult& result, std::size_t listed, const std::filesystem::path& log_file) {
    if (result.total() == 0) return NOTHING_FOUND;
    std::string out = report_head(result) + list_heading(result, listed, log_file);
    // `listed` is an upper limit and may exceed the number of flagged transactions, so both bounds
    // are tested.
    for (std::size_t i = 0; i < result.flagged.size() && i < listed; ++i) out += flagged_text(result.flagged[i]);
    return out + report_tail(result);
}

namespace {

// Every "\n" of the text as CR LF, appended to `out`.
void append_crlf(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
}

// The lines of a long list, CR LF ended, rendered on every core in runs of
// lines and written in list order as each run is done: the full list of a
// year's closings holds hundreds of thousands of them, never whole in memory.
void write_list(SideFileWriter& out, const std::vector<FlaggedTransaction>& list) {
    constexpr std::size_t RUN = 4096;
    // Rounds up, so that a partly filled last run counts: 4097 lines make 2 runs, an empty list
    // makes none.
    const std::size_t runs = (list.size() + RUN - 1) / RUN;
    // May run on several threads at once: it only reads the list and builds a string of its own.
    const std::function<std::string(std::size_t, unsigned)> render = [&](std::size_t r, unsigned) {
        std::string text;
        // Run r starts at line r * RUN, and the list's end cuts the last one short. Of 5000 lines,
        // run 1 renders 4096 to 4999.
        for (std::size_t i = r * RUN; i < list.size() && i < (r + 1) * RUN; ++i) append_crlf(text, flagged_text(list[i]));
        return text;
    };
    // All writing to the file happens here and not in `render`, as the lines must reach it in list
    // order.
    const std::function<bool(std::size_t, std::string&)> join = [&](std::size_t, std::string& text) {
        out.write(text);
        return true;
    };
    // A list that fits in one run has nothing to share out, so one worker is asked for.
    produce_in_parallel_consume_in_order(runs, runs > 1 ? usable_cores() : 1u, render, join);
}

}  // namespace

// The full list: the report with every flagged transaction and, after it,
// those valid only with their process data rewritten.
void write_check_log(const std::filesystem::path& file, const CheckResult& result) {
    SideFileWriter out(file);
    const auto write_crlf = [&out](std::string_view text) {
        std::string crlf;
        append_crlf(crlf, text);
        out.write(crlf);
    };
    if (result.total() == 0) {
        write_crlf(NOTHING_FOUND);
    } else {
        // Passing the full number of flagged transactions selects the plain heading, so the log
        // does not refer the reader to itself.
        write_crlf(report_head(result) + list_heading(result, result.flagged.size(), file));
        write_list(out, result.flagged);
        write_crlf(report_tail(result));
    }
    // Stands outside the branch above because these transactions are valid and therefore not part
    // of the flagged list.
    if (!result.rewritten.empty()) {
        write_crlf(fmt::format("Gültig mit umgeschriebenen Vorgangsdaten ({}):\n", result.rewritten.size()));
        write_list(out, result.rewritten);
    }
    // Must stay the last step: an exception from any write above leaves the function before the
    // commit.
    out.commit();
}

// Only invalid signatures make the status 1. Transactions that could not be checked, or a set with
// no TSE data, still give 0.
int check_exit_status(const CheckResult& result) { return result.count(Verdict::invalid) > 0 ? 1 : 0; }

}  // namespace kfk::tse
