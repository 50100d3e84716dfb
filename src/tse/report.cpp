#include "tse/report.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kfk::tse {

namespace {

std::string counts_text(const std::array<std::size_t, 3>& counts) {
    return fmt::format("{} gültig, {} ungültig, {} nicht prüfbar", counts[0], counts[1], counts[2]);
}

std::string client_text(const TseSummary& tse) {
    std::string out;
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
    if (f.verdict.verdict == Verdict::not_checkable) what += fmt::format(" ({})", reason_text(f.verdict.reason));
    return fmt::format("  {}: Datei {}, Z_NR {}, BON_ID {}, TANR {}, Signaturzähler {}, {}: {}\n", what, f.file,
                       f.z_nr, f.bon_id, f.transaction_number.empty() ? "-" : f.transaction_number,
                       f.signature_counter.empty() ? "-" : f.signature_counter, f.tse, f.verdict.detail);
}

}  // namespace

std::string check_report(const CheckResult& result, std::size_t listed, const std::filesystem::path& log_file) {
    if (result.total() == 0) return "TSE-Signaturprüfung: keine Transaktion mit TSE-Daten gefunden.\n";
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
    if (!result.flagged.empty()) {
        if (listed < result.flagged.size())
            out += fmt::format("Ungültig oder nicht prüfbar (die ersten {} von {}; alle in {}):\n", listed,
                               result.flagged.size(), log_file.string());
        else
            out += fmt::format("Ungültig oder nicht prüfbar ({}):\n", result.flagged.size());
        for (std::size_t i = 0; i < result.flagged.size() && i < listed; ++i) out += flagged_text(result.flagged[i]);
    }
    if (const std::size_t n = result.count(Verdict::invalid))
        out += fmt::format("FEHLER: {} TSE-Signatur{} ungültig.\n", n, n == 1 ? " ist" : "en sind");
    if (const std::size_t n = result.count(Verdict::not_checkable))
        out += fmt::format("WARNUNG: {} Transaktion{} nicht prüfbar.\n", n, n == 1 ? " ist" : "en sind");
    if (result.count(Verdict::valid) == result.total()) out += "Alle TSE-Signaturen sind gültig.\n";
    return out;
}

namespace {

// The full list names the transactions whose signature matched only another
// form of their process data, and which form it was.
std::string rewritten_text(const CheckResult& result) {
    if (result.rewritten.empty()) return {};
    std::string out = fmt::format("Gültig mit umgeschriebenen Vorgangsdaten ({}):\n", result.rewritten.size());
    for (const FlaggedTransaction& f : result.rewritten) out += flagged_text(f);
    return out;
}

}  // namespace

void write_check_log(const std::filesystem::path& file, const CheckResult& result) {
    const std::string text = check_report(result, result.flagged.size(), file) + rewritten_text(result);
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 40);
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_side_file(file, crlf);
}

int check_exit_status(const CheckResult& result) { return result.count(Verdict::invalid) > 0 ? 1 : 0; }

}  // namespace kfk::tse
