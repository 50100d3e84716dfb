/*
 * Joins the signed rows of a data set with the Finish and Start logs of TSE exports, by TSE serial
 * and transaction number, and turns each difference into a finding. set_tanr_ranges runs before
 * the exports are read and tells the reader which TSEs and numbers to keep. compare_with_exports
 * then takes the reading, groups the rows in the same way and runs compare_tse for each TSE found
 * on both sides. The reader's findings come first in the result, those of the comparison after
 * them. The exit status follows from the kinds of the findings, not from their severity or the
 * counters.
 */
#include <algorithm>
#include <set>
#include <unordered_map>

#include "conversion/certificate.hpp"
#include "core/render.hpp"
#include "core/utc_instant.hpp"
#include "tse/certificate_key.hpp"
#include "tse/check.hpp"
#include "tse/export_check.hpp"
#include "tse/process_data_forms.hpp"

namespace kfk::tse {

namespace {

// Input data as the report shows it: quoted, escaped, long values cut.
std::string shown(std::string_view value) {
    // The limit counts bytes before escaping, so 120 line feeds come out as 240 characters. The
    // ellipsis stands inside the quotes.
    std::string out = "\"" + printable_text(value.substr(0, 120));
    if (value.size() > 120) out += "…";
    return out + "\"";
}

// Drops each CR, not just one before an LF: "a\r\nb" and "a\nb" both become "a\nb". It only serves
// to word a finding; it does not make two values equal.
std::string without_cr(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (c != '\r') out += c;
    return out;
}

std::string time_text(std::optional<std::int64_t> seconds) {
    if (!seconds) return "-";
    return render_utc_instant(UtcInstant(std::chrono::seconds(*seconds)));
}

// Decoding and encoding again gives one spelling for a serial however the set writes it. The
// reader forms its lookup key with the same encode_hex, so both sides meet. An empty result means
// that the serial is missing or not hex, and rows_by_tse leaves such rows out.
std::string serial_hex_of(const ModuleRecord& m) {
    const auto raw = m.serial ? decode_hex(*m.serial) : std::nullopt;
    return raw && !raw->empty() ? encode_hex(*raw) : std::string();
}

// Points into the caller's vector of ClosingTse, which must stay alive and unchanged while rows
// are in use. The number is kept parsed, as rows_by_tse has already refused rows whose number
// cannot be read.
struct SetRow {
    const ClosingTse* closing;
    const TransactionRecord* t;
    std::uint64_t tanr;
};

// Per TSE serial, the set's signed rows (those with a finish and a number).
std::map<std::string, std::vector<SetRow>> rows_by_tse(const std::vector<ClosingTse>& set) {
    std::map<std::string, std::vector<SetRow>> out;
    for (const ClosingTse& closing : set)
        for (const TransactionRecord& t : closing.transactions) {
            if (!t.has_finish) continue;
            const auto tanr = t.transaction_number ? counter_value(*t.transaction_number) : std::nullopt;
            if (!tanr) continue;
            // The first module with the row's id decides. A row whose module is not found, or has
            // no usable serial, belongs to no TSE and takes no part in the comparison.
            for (const ModuleRecord& m : closing.modules)
                if (m.id == t.module_id) {
                    if (const std::string serial = serial_hex_of(m); !serial.empty())
                        out[serial].push_back({&closing, &t, *tanr});
                    break;
                }
        }
    return out;
}

// A log's client ID may name the register or one of its terminals, so both kinds of serial count.
std::set<std::string> client_ids_of(const ClosingTse& c) {
    std::set<std::string> ids;
    if (c.clients.register_serial && !c.clients.register_serial->empty()) ids.insert(*c.clients.register_serial);
    for (const Terminal& t : c.clients.terminals) ids.insert(t.serial);
    return ids;
}

// Collects findings for one TSE. It holds references to the result and to the serial inside the
// reading, so it must not outlive compare_tse; the reading is moved away only after all
// comparisons.
class Comparer {
public:
    Comparer(CrossCheckResult& result, const std::string& serial) : result_(result), serial_(serial) {}

    // The row is null for findings that come from the export alone; Z_NR and BON_ID then stay
    // empty and the report leaves them out.
    void add(FindingSeverity severity, FindingKind kind, std::optional<std::uint64_t> tanr, const SetRow* row,
             std::string text) {
        result_.findings.push_back({severity, kind, serial_, tanr, row ? row->t->z_nr : std::string(),
                                    row ? row->t->bon_id : std::string(), std::move(text)});
    }

    // The values of one row against its Finish log (and its Start log);
    // true when all that can be compared is equal.
    bool compare(const SetRow& row, const TarFinishLog& log, const TarStartLog* start) {
        const TransactionRecord& t = *row.t;
        bool equal = true;
        // Records a difference and goes on, so one row can yield several findings but counts once
        // as differing.
        auto differs = [&](const std::string& column, const std::string& in_set, const std::string& in_tar) {
            add(FindingSeverity::error, FindingKind::value_differs, row.tanr, &row,
                column + " weicht ab: im Satz " + in_set + ", im TSE-Export " + in_tar);
            equal = false;
        };
        // Signatures are compared as decoded bytes, not as Base64 text. A missing or undecodable
        // signature counts as a difference.
        const auto signature = t.signature ? decode_base64_lenient(*t.signature) : std::nullopt;
        if (!signature || std::string(signature->begin(), signature->end()) != log.signature)
            differs("TSE_TA_SIG", t.signature ? shown(*t.signature) : "leer",
                    shown(encode_base64(std::vector<std::uint8_t>(log.signature.begin(), log.signature.end()))));
        // An empty optional is unequal to every number, so a missing or unreadable counter is
        // reported too.
        const auto counter = t.signature_counter ? counter_value(*t.signature_counter) : std::nullopt;
        if (counter != log.signature_counter)
            differs("TSE_TA_SIGZ", shown(t.signature_counter.value_or("")), std::to_string(log.signature_counter));
        // A log without a time cannot be compared and is passed over; a row without a readable
        // time differs from a log that has one.
        const auto end = t.finish_time ? log_time_seconds(*t.finish_time) : std::nullopt;
        if (log.log_time && end != log.log_time)
            differs("TSE_TA_ENDE", shown(t.finish_time.value_or("")), time_text(log.log_time));
        if (t.process_type.value_or("") != log.process_type)
            differs("TSE_TA_VORGANGSART", shown(t.process_type.value_or("")), shown(log.process_type));
        // Only the process data are exempt for an unrecoverable row; its other columns are still
        // compared.
        if (!t.unrecoverable) compare_process_data(row, log, equal);
        // The start time is checked only when the export holds a Start log for this number; its
        // absence is no difference.
        if (start) {
            const auto begun = t.start_time ? log_time_seconds(*t.start_time) : std::nullopt;
            if (start->log_time && begun != start->log_time)
                differs("TSE_TA_START", shown(t.start_time.value_or("")), time_text(start->log_time));
        }
        // Only the serials of the row's own closing count here, while the search for logs without
        // a row uses those of the whole set.
        const std::set<std::string> clients = client_ids_of(*row.closing);
        if (!clients.count(log.client_id))
            differs("Client-ID", "KASSE_SERIENNR/TERMINAL_SERIENNR ohne " + shown(log.client_id), shown(log.client_id));
        return equal;
    }

private:
    // The set's process data can stand for several byte strings; one that equals the log's bytes
    // is enough. A row without process data gives no finding.
    void compare_process_data(const SetRow& row, const TarFinishLog& log, bool& equal) {
        const TransactionRecord& t = *row.t;
        if (!t.process_data) return;
        const std::vector<ProcessDataForm> forms = process_data_forms(*t.process_data, t.process_data_alternative);
        for (const ProcessDataForm& f : forms)
            if (f.bytes == log.process_data) return;
        const std::string tar_plain = without_cr(log.process_data);
        // Decides only the wording: "A\r\nB" against "A\nB" is still an error, but the text says
        // that just the line ends differ.
        bool only_line_ends = false;
        for (const ProcessDataForm& f : forms) only_line_ends = only_line_ends || without_cr(f.bytes) == tar_plain;
        add(FindingSeverity::error, FindingKind::value_differs, row.tanr, &row,
            std::string("TSE_VORGANGSDATEN weicht ab") + (only_line_ends ? " (nur in den Zeilenenden: CR/LF)" : "") +
                ": im Satz " + shown(*t.process_data) + ", im TSE-Export " + shown(log.process_data));
        equal = false;
    }

    CrossCheckResult& result_;
    const std::string& serial_;
};

void compare_tse(const std::vector<SetRow>& rows, const TseExport& tar, const std::set<std::string>& set_clients,
                 CrossCheckResult& result) {
    // The reference stays valid because nothing else is appended to the comparisons until this
    // function returns; the Comparer appends to the findings only.
    TseComparison& cmp = result.comparisons.emplace_back();
    cmp.serial_hex = tar.serial_hex;
    Comparer comparer(result, tar.serial_hex);

    std::unordered_map<std::uint64_t, std::vector<const TarFinishLog*>> finishes;
    for (const TarFinishLog& f : tar.finishes) finishes[f.transaction_number].push_back(&f);
    std::unordered_map<std::uint64_t, const TarStartLog*> starts;
    // try_emplace keeps the first Start log of a number; later ones with the same number are not
    // used for comparing rows.
    for (const TarStartLog& s : tar.starts) starts.try_emplace(s.transaction_number, &s);
    std::unordered_map<std::uint64_t, std::size_t> in_set;
    for (const SetRow& row : rows) ++in_set[row.tanr];

    // The range begins empty. When no row has a readable end time it stays so, and each log
    // without a row counts as out of scope.
    std::int64_t first_end = INT64_MAX, last_end = INT64_MIN;
    std::set<std::uint64_t> reported;
    for (const SetRow& row : rows) {
        ++cmp.rows;
        if (const auto end = row.t->finish_time ? log_time_seconds(*row.t->finish_time) : std::nullopt) {
            first_end = std::min(first_end, *end);
            last_end = std::max(last_end, *end);
        }
        // Three rows with TANR 7 give one warning, at the first of them, with the count 3. All
        // three are still compared.
        if (in_set[row.tanr] > 1 && reported.insert(row.tanr).second)
            comparer.add(FindingSeverity::warning, FindingKind::duplicate_in_set, row.tanr, &row,
                         "TANR " + std::to_string(row.tanr) + " steht " + std::to_string(in_set[row.tanr]) +
                             "-mal im Satz");
        const auto found = finishes.find(row.tanr);
        if (found == finishes.end()) {
            ++cmp.without_log;
            comparer.add(FindingSeverity::error, FindingKind::row_without_log, row.tanr, &row,
                         "Zeile des Satzes ohne Finish-Protokoll im TSE-Export");
            continue;
        }
        // After a restart of the counters one TANR has several logs: the row
        // belongs to the one with its signature, if any.
        const TarFinishLog* log = found->second.front();
        // When no signature matches, the first log stays chosen, so the row shows up with its
        // differing values and not as a row without a log.
        const auto signature = row.t->signature ? decode_base64_lenient(*row.t->signature) : std::nullopt;
        for (const TarFinishLog* f : found->second)
            if (signature && std::string(signature->begin(), signature->end()) == f->signature) log = f;
        const auto start = starts.find(row.tanr);
        // Each row ends up in exactly one of equal, differing and without_log, so the three add up
        // to rows.
        if (comparer.compare(row, *log, start == starts.end() ? nullptr : start->second)) ++cmp.equal;
        else ++cmp.differing;
    }

    for (const auto& [tanr, logs] : finishes)
        if (logs.size() > 1)
            comparer.add(FindingSeverity::warning, FindingKind::duplicate_in_tar, tanr, nullptr,
                         "TANR " + std::to_string(tanr) + " steht " + std::to_string(logs.size()) +
                             "-mal im TSE-Export (Zähler neu begonnen?)");
    for (const TarFinishLog& f : tar.finishes) {
        if (in_set.count(f.transaction_number)) continue;
        // A log without a row is an error only if its client belongs to the set and its time lies
        // between the first and last end of this TSE's rows, both included. With rows ending from
        // 1000 to 2000, a log at 2500 is merely counted as out of scope.
        const bool in_scope = set_clients.count(f.client_id) && f.log_time && *f.log_time >= first_end &&
                              *f.log_time <= last_end;
        if (!in_scope) {
            ++cmp.logs_out_of_scope;
            continue;
        }
        ++cmp.logs_without_row;
        comparer.add(FindingSeverity::error, FindingKind::log_without_row, f.transaction_number, nullptr,
                     "Finish-Protokoll ohne Zeile im Satz (Signaturzähler " + std::to_string(f.signature_counter) +
                         ", Client-ID " + shown(f.client_id) + ", Ende " + time_text(f.log_time) + ")" +
                         (f.additional_data ? "; es trägt zusätzliche Daten (additionalExternalData), die keine "
                                              "Spalte des Satzes hält"
                                            : ""));
    }
    std::vector<const TarStartLog*> open;
    // The reader keeps Start and Finish logs by the same number range, so a Start log in this list
    // did not lose its Finish log to that filter.
    for (const TarStartLog& s : tar.starts)
        if (!finishes.count(s.transaction_number)) open.push_back(&s);
    for (const TarStartLog* s : open)
        comparer.add(FindingSeverity::info, FindingKind::unfinished, s->transaction_number, nullptr,
                     "begonnen " + time_text(s->log_time) + ", Client-ID " + shown(s->client_id) +
                         ", nie abgeschlossen");
}

}  // namespace

// Tabs and bytes from 0x80 pass unchanged, so UTF-8 stays readable; the byte 0x1B becomes \x1b. A
// backslash is not doubled, so the text is for reading, not for decoding back.
std::string printable_text(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 are negative: without the cast they would pass as
        // control characters and index hex below its start.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if ((u < 0x20 && c != '\t') || u == 0x7F) out += std::string("\\x") + hex[u >> 4] + hex[u & 0xF];
        else out += c;
    }
    return out;
}

// A kind that is not listed here does not fail the check, whatever its severity; a new failing
// kind has to be added.
bool fails_cross_check(const ExportFinding& f) {
    switch (f.kind) {
        case FindingKind::value_differs:
        case FindingKind::row_without_log:
        case FindingKind::log_without_row:
        case FindingKind::invalid_signature: return true;
        default: return false;
    }
}

std::map<std::string, TanrRange> set_tanr_ranges(const std::vector<ClosingTse>& set) {
    std::map<std::string, TanrRange> out;
    for (const auto& [serial, rows] : rows_by_tse(set)) {
        // The inverted start lets the first row set both ends, and each serial has at least one
        // row. Rows 12, 7 and 30 give 7 to 30; the numbers between stay in range, so that logs
        // without a row can be found.
        TanrRange range{UINT64_MAX, 0};
        for (const SetRow& row : rows) {
            range.low = std::min(range.low, row.tanr);
            range.high = std::max(range.high, row.tanr);
        }
        out[serial] = range;
    }
    return out;
}

CrossCheckResult compare_with_exports(const std::vector<ClosingTse>& set, ExportReading reading) {
    CrossCheckResult result;
    result.messages = reading.messages;
    result.findings = std::move(reading.findings);
    std::set<std::string> set_clients;
    for (const ClosingTse& c : set) set_clients.merge(client_ids_of(c));
    const auto rows = rows_by_tse(set);
    for (const TseExport& tar : reading.tses) {
        const auto it = rows.find(tar.serial_hex);
        if (it != rows.end()) compare_tse(it->second, tar, set_clients, result);
    }
    // The reader drops a TSE without messages, so its rows are reported here as well. As a hint
    // this does not change the exit status.
    for (const auto& entry : rows) {
        const std::string& serial = entry.first;
        const bool exported = std::any_of(reading.tses.begin(), reading.tses.end(),
                                          [&](const TseExport& e) { return e.serial_hex == serial; });
        if (!exported)
            result.findings.push_back({FindingSeverity::info, FindingKind::not_checked, serial, std::nullopt, {}, {},
                                       std::to_string(entry.second.size()) +
                                           " Zeilen des Satzes nicht geprüft: kein TAR-Export dieser TSE angegeben"});
    }
    // Moved last, because the comparisons and the search above still read these exports.
    result.exports = std::move(reading.tses);
    return result;
}

int cross_check_exit_status(const CrossCheckResult& result) {
    return std::any_of(result.findings.begin(), result.findings.end(), fails_cross_check) ? 1 : 0;
}

}  // namespace kfk::tse
