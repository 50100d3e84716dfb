/*
 * Decides whether the signature of a finished TSE transaction is valid, invalid or not checkable.
 * prepare_module first turns a module record into key, serial and algorithm, or into the reason
 * why its signatures can't be checked. check_transaction then combines that result with one
 * transaction and the known client ids, rebuilds the signed bytes and verifies them through a
 * VerifierCache. Missing or unreadable values lead to not_checkable; invalid is returned only once
 * every combination of data form and client id has failed.
 */
#include "tse/check.hpp"

#include <charconv>
#include <chrono>

#include "conversion/certificate.hpp"
#include "core/render.hpp"
#include "core/utc_instant.hpp"
#include "tse/certificate_key.hpp"
#include "tse/signed_message.hpp"

namespace kfk::tse {

namespace {

bool is_blank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

// Folds only A to Z, independent of the locale: "UNIXTIME" equals "unixTime", while bytes outside
// ASCII must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The first problem wins and later calls change nothing, so the order of the checks in
// prepare_module decides which reason is reported. A module without certificate and with an
// unknown algorithm is reported for its certificate.
void refuse(PreparedModule& m, Unverifiable reason, std::string detail) {
    if (m.problem != Unverifiable::none) return;
    m.problem = reason;
    m.detail = std::move(detail);
}

// Absent, blank, undecodable and empty after decoding all give nullopt; a returned value holds at
// least one byte.
std::optional<std::string> base64_bytes(const std::optional<std::string>& text) {
    if (is_blank(text)) return std::nullopt;
    auto bytes = decode_base64_lenient(*text);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

PreparedModule prepare_module(const ModuleRecord& module) {
    PreparedModule m;
    m.id = module.id;
    const auto serial = module.serial ? decode_hex(*module.serial) : std::nullopt;
    // Decoding and encoding again makes serials that differ only in letter case share one key.
    // Without a usable serial the module's id stands in.
    m.tse_key = serial && !serial->empty() ? encode_hex(*serial) : "Modul " + module.id;
    if (serial) m.serial = *serial;

    // Key and curve.
    if (is_blank(module.certificate)) {
        refuse(m, Unverifiable::module_or_certificate_missing, "Zertifikat des TSE-Moduls fehlt");
    } else if (const auto der = base64_bytes(module.certificate); !der) {
        refuse(m, Unverifiable::module_or_certificate_missing, "Zertifikat ist kein gültiges Base64");
    } else if (const auto key = read_certificate_key(*der); !key) {
        refuse(m, Unverifiable::module_or_certificate_missing, "Zertifikat nicht lesbar oder ohne EC-Schlüssel");
    } else {
        m.curve_nid = key->curve_nid;
        m.curve_name = key->curve_name;
        m.point = key->public_point;
        // A public key given in the record replaces the certificate's point, but the curve still
        // comes from the certificate.
        if (!is_blank(module.public_key)) {
            const auto named = base64_bytes(module.public_key);
            if (!named) refuse(m, Unverifiable::module_or_certificate_missing, "Öffentlicher Schlüssel nicht lesbar");
            else m.point = *named;
        }
        // The point is tested only if it was readable; otherwise the certificate's point would be
        // tested in place of the named key.
        if (m.problem == Unverifiable::none)
            if (auto problem = public_point_problem(m.curve_nid, m.point))
                refuse(m, Unverifiable::invalid_public_key, std::move(*problem));
    }
    // Serial number against the key.
    if (m.problem == Unverifiable::none) {
        // A serial that is present but not hex counts as a mismatch, not as missing. The blank
        // test comes first because the message dereferences module.serial.
        if (is_blank(module.serial)) refuse(m, Unverifiable::value_missing, "Seriennummer der TSE fehlt");
        else if (!serial || *serial != serial_of_public_point(m.point))
            refuse(m, Unverifiable::key_serial_mismatch,
                   "Seriennummer " + *module.serial + " ist nicht SHA-256 des öffentlichen Schlüssels (" +
                       encode_hex(serial_of_public_point(m.point)) + ")");
    }
    // Algorithm and time format.
    if (is_blank(module.algorithm)) {
        // Runs even for a module already refused, so the algorithm is filled in where known while
        // the earlier reason stays.
        refuse(m, Unverifiable::unknown_algorithm, "Signaturverfahren fehlt");
    } else if (!(m.algorithm = find_signature_algorithm(*module.algorithm))) {
        refuse(m, Unverifiable::unknown_algorithm, "Signaturverfahren unbekannt: " + *module.algorithm);
    }
    if (is_blank(module.log_time_format)) {
        refuse(m, Unverifiable::log_time_not_unix, "Zeitformat der TSE fehlt");
    } else if (!equal_ignoring_case(*module.log_time_format, "unixTime")) {
        // UTCTime and GeneralizedTime are signed as text whose exact form an
        // ISO rendering does not tell.
        refuse(m, Unverifiable::log_time_not_unix, "Zeitformat " + *module.log_time_format + " statt unixTime");
    }
    return m;
}

// The NID is all digits, so the colon ends it clearly before the raw point bytes, as in "415:"
// plus point. An empty result of EcVerifier::make is stored too, so an unusable key is tried once
// and gives null on each later call. The cache keeps ownership of the verifier.
EcVerifier* VerifierCache::verifier_for(const PreparedModule& module) {
    std::string key = std::to_string(module.curve_nid) + ':' + module.point;
    auto it = verifiers_.find(key);
    if (it == verifiers_.end()) it = verifiers_.emplace(std::move(key), EcVerifier::make(module.curve_nid, module.point)).first;
    return it->second.get();
}

// Plain digits are taken as Unix seconds; other text must parse as a UTC instant. Fractions are
// floored, not cut toward zero: 1.9 s gives 1 and -0.5 s gives -1.
std::optional<std::int64_t> log_time_seconds(std::string_view text) {
    if (const auto seconds = counter_value(text)) return static_cast<std::int64_t>(*seconds);
    const auto instant = parse_utc_instant(text);
    if (!instant) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(*instant).time_since_epoch().count();
}

// The whole text must be one unsigned 64-bit number. "007" gives 7; "12a" fails because parsing
// stops before the end, and a sign, a blank or an overflow fails as well.
std::optional<std::uint64_t> counter_value(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

namespace {

TransactionVerdict not_checkable(Unverifiable reason, std::string detail) {
    return {Verdict::not_checkable, reason, std::move(detail), std::nullopt};
}

// id points into the ClientIds passed in, which must outlive the candidate.
struct Candidate {
    const std::string* id;
    ClientMatch match;
};

// Lists the serials that may have been signed as client id, likeliest first: the transaction's own
// terminal, the register, then the other terminals. Empty serials are left out. With terminals A
// and B and a transaction on B, the order is B, register, A.
std::vector<Candidate> client_candidates(const TransactionRecord& t, const ClientIds& clients) {
    std::vector<Candidate> out;
    const Terminal* own = nullptr;
    if (!t.terminal_id.empty())
        for (const Terminal& terminal : clients.terminals)
            if (terminal.id == t.terminal_id && !terminal.serial.empty()) own = &terminal;
    if (own) out.push_back({&own->serial, {false, own->id}});
    if (clients.register_serial && !clients.register_serial->empty())
        out.push_back({&*clients.register_serial, {true, {}}});
    // Compares addresses, not ids, so just the entry already listed is skipped.
    for (const Terminal& terminal : clients.terminals)
        if (&terminal != own && !terminal.serial.empty()) out.push_back({&terminal.serial, {false, terminal.id}});
    return out;
}

}  // namespace

TransactionVerdict check_transaction(const TransactionRecord& t, const PreparedModule* module, const ClientIds& clients,
                                     VerifierCache& cache) {
    if (!t.has_finish) return not_checkable(Unverifiable::no_finish_record, "kein Abschluss der Transaktion (finish)");
    if (!module)
        return not_checkable(Unverifiable::module_or_certificate_missing,
                             "TSE-Modul " + (t.module_id.empty() ? std::string("(ohne Id)") : t.module_id) + " fehlt");
    // Past this line module->algorithm is set, since prepare_module records a problem when it
    // finds none; the dereferences below rely on it.
    if (module->problem != Unverifiable::none) return not_checkable(module->problem, module->detail);
    if (t.unrecoverable) return not_checkable(Unverifiable::value_missing, *t.unrecoverable);

    FinishTransactionLog log;
    const auto number = t.transaction_number ? counter_value(*t.transaction_number) : std::nullopt;
    if (!number) return not_checkable(Unverifiable::value_missing, "Transaktionsnummer (TANR) fehlt oder ist keine Zahl");
    const auto counter = t.signature_counter ? counter_value(*t.signature_counter) : std::nullopt;
    if (!counter) return not_checkable(Unverifiable::value_missing, "Signaturzähler fehlt oder ist keine Zahl");
    const auto time = t.finish_time ? log_time_seconds(*t.finish_time) : std::nullopt;
    if (!time) return not_checkable(Unverifiable::value_missing, "Ende-Zeitpunkt der Transaktion fehlt oder ist unlesbar");
    // Only absence counts for type and data: an empty string is a value and goes into the signed
    // message.
    if (!t.process_type) return not_checkable(Unverifiable::value_missing, "Vorgangsart fehlt");
    if (!t.process_data) return not_checkable(Unverifiable::value_missing, "Vorgangsdaten fehlen");
    const auto signature = base64_bytes(t.signature);
    if (!signature) return not_checkable(Unverifiable::value_missing, "Signatur fehlt oder ist kein gültiges Base64");
    const std::vector<Candidate> candidates = client_candidates(t, clients);
    if (candidates.empty())
        return not_checkable(Unverifiable::value_missing, "Client-ID fehlt (keine Seriennummer der Kasse oder der Terminals)");

    EcVerifier* verifier = cache.verifier_for(*module);
    if (!verifier) return not_checkable(Unverifiable::invalid_public_key, "Öffentlicher Schlüssel unbrauchbar");

    log.process_type = *t.process_type;
    log.transaction_number = *number;
    log.serial = module->serial;
    log.algorithm_oid = std::string(module->algorithm->oid);
    log.signature_counter = *counter;
    log.log_time = *time;
    const std::vector<ProcessDataForm> forms = process_data_forms(*t.process_data, t.process_data_alternative);
    // The record doesn't tell which form and client id were signed, so each pair is tried until
    // one verifies. Two forms and three candidates need at most 6 verifications; all candidates
    // are tried with one form before the next form.
    for (const ProcessDataForm& form : forms) {
        log.process_data = form.bytes;
        for (const Candidate& candidate : candidates) {
            log.client_id = *candidate.id;
            if (verifier->verify(*module->algorithm, finish_transaction_signed_bytes(log), *signature)) {
                TransactionVerdict v{Verdict::valid, Unverifiable::none, std::string(data_form_text(form.form)),
                                     candidate.match, form.form};
                if (form.form == DataForm::literal && t.process_data_alternative)
                    v.detail = "gültig mit der ersten Lesart der Vorgangsdaten (\\n als Backslash und n)";
                return v;
            }
        }
    }
    std::string detail = "Signatur passt nicht zu den signierten Daten";
    if (t.process_data_alternative) detail += " (beide Lesarten der Vorgangsdaten geprüft: \\n mehrdeutig)";
    // One form, or two with an alternative reading, is the plain case; more means that resolved
    // sequences were tried too. Three forms with an alternative add both notes.
    if (forms.size() > (t.process_data_alternative ? 2u : 1u)) detail += " (auch mit aufgelösten \\u-Folgen geprüft)";
    return {Verdict::invalid, Unverifiable::none, std::move(detail), std::nullopt};
}

}  // namespace kfk::tse
