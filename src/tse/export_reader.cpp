/*
 * Reads TAR exports of TSEs into one ExportReading: counts, signature results, certificate chains,
 * findings, and the Start and Finish logs that the comparison needs. Each archive is gone through
 * twice, first for certificates and then for log messages. The map of wanted serials fixes at the
 * start which TSEs get a state; messages of other TSEs are only counted. What cannot be parsed as
 * a log message or certificate ends the whole reading with a TarError, while lesser oddities
 * become findings. finish closes the work by building the chains and handing over the result.
 */
#include "tse/export_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <unordered_set>

#include "core/render.hpp"
#include "export_certificates.hpp"
#include "tse/algorithms.hpp"
#include "tse/ec_verifier.hpp"
#include "tse/log_message.hpp"
#include "tse/tar_reader.hpp"

namespace kfk::tse {

namespace fs = std::filesystem;

namespace {

// No log message or certificate comes near this; a larger member is passed
// over, never read into memory.
constexpr std::uint64_t MEMBER_LIMIT = 16u << 20;

std::string base_name(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The counterpart of the skips in read_certificates: a member passed over there by name or content
// is taken here. A ".log" member that is no log message therefore reaches the decoder and ends the
// reading with an error.
bool is_log_member(const TarMember& m, std::string_view content) {
    return ends_with(m.name, ".log") || looks_like_log_message(content);
}

// Touches only A to F, which is enough for hex digits.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The serial a certificate's name states: "<64 hex>_X509.der" or ".pem".
std::optional<std::string> named_serial(const std::string& name) {
    const std::string base = base_name(name);
    // The suffix has 9 characters, so the name must have exactly 73. A name of another length or
    // suffix states no serial, and nothing is compared with it.
    if (base.size() != 64 + 9 || (!ends_with(base, "_X509.der") && !ends_with(base, "_X509.pem"))) return std::nullopt;
    return lower(base.substr(0, 64));
}

std::string kind_text(const LogMessage& m) {
    if (m.kind == LogKind::transaction)
        return printable_text(m.operation) + " TANR " + std::to_string(m.transaction_number);
    if (m.kind == LogKind::system) return "Systemprotokoll " + printable_text(m.operation);
    return "Auditprotokoll";
}

// 128 bits of a message's SHA-256: what tells an exact duplicate from
// another message, across the exports.
using MessageKey = std::array<std::uint64_t, 2>;
// Bits of a SHA-256 are evenly spread, so the first word serves as the hash as it is; equality
// still compares both words.
struct MessageKeyHash {
    std::size_t operator()(const MessageKey& k) const noexcept { return static_cast<std::size_t>(k[0]); }
};

MessageKey message_key(std::string_view content) {
    const std::string digest = digest_of(Digest::sha256, {content});
    MessageKey key{};
    // Takes the first 16 bytes of the digest. The value of the words depends on the machine's byte
    // order, so a key is good only within one run.
    std::memcpy(key.data(), digest.data(), sizeof key);
    return key;
}

// All that is gathered for one wanted TSE across the archives. The range limits only which
// transactions are kept; messages outside it are still counted and verified.
struct TseState {
    TseExport out;
    TanrRange range;
    std::unique_ptr<EcVerifier> verifier;
    // Says that making a verifier was tried, not that it worked, so a failure is reported once and
    // not tried again for each message.
    bool verifier_made = false;
    std::string no_verifier;  ///< why there is none
    // Algorithms already reported for this TSE, so that each gives one finding and not one per
    // message.
    std::set<std::string> unknown_algorithms;
    std::string algorithm_der;  ///< of the message before, with its algorithm
    std::string algorithm_dotted;
    const SignatureAlgorithm* algorithm = nullptr;
};

// What one archive says of one TSE's counters, for the gap check.
struct CounterTrack {
    std::vector<std::uint64_t> counters;
    bool initialized = false;  ///< holds the Initialize system log
};

// Holds the state of one run. Certificates of all archives must be read before the first logs, and
// finish may be called once, as it moves the results out.
class Reading {
public:
    Reading(const std::map<std::string, TanrRange>& wanted, bool verify) : verify_(verify) {
        for (const auto& [serial, range] : wanted) {
            // This is the only place that adds to tses_. Later code looks serials up with find, so
            // a TSE that is not in the set never gets a state.
            TseState& s = tses_[serial];
            s.out.serial_hex = serial;
            s.range = range;
        }
    }

    void read_certificates(const TarSource& source) {
        rewind(source);
        TarReader reader(*source.in, source.size, source.label);
        while (const auto member = reader.next()) {
            // Tested before the content is read, so the size limit also limits the memory used.
            // Only this pass reports the member; read_logs passes over it without a second
            // finding.
            if (member->size > MEMBER_LIMIT) {
                add_finding(FindingSeverity::warning, FindingKind::foreign_member, {},
                            "Eintrag " + printable_text(member->name) + " in " + source.label + " ist mit " +
                                std::to_string(member->size) + " Bytes zu groß und wird nicht gelesen");
                continue;
            }
            // A member named as a log message is read as one in the second pass.
            if (ends_with(member->name, ".log")) continue;
            const std::string content = reader.read_content();
            if (looks_like_log_message(content)) continue;
            if (base_name(member->name) == "info.csv") continue;
            // A DER certificate is an ASN.1 SEQUENCE and starts with the byte 0x30. This is only a
            // first sorting: a member that passes but does not parse ends the reading in
            // check_certificate.
            if (!is_pem_certificate(content) && (content.empty() || content[0] != '\x30')) {
                add_finding(FindingSeverity::warning, FindingKind::foreign_member, {},
                            "Eintrag " + printable_text(member->name) + " in " + source.label +
                                " ist weder Protokollnachricht noch Zertifikat");
                continue;
            }
            check_certificate(*member, content, source.label);
        }
    }

    void read_logs(const TarSource& source) {
        rewind(source);
        TarReader reader(*source.in, source.size, source.label);
        std::map<std::string, CounterTrack> tracks;
        // One buffer serves all members and is overwritten by the next, so what must last longer
        // than one turn of the loop is copied into strings.
        std::string content;
        while (const auto member = reader.next()) {
            if (member->size > MEMBER_LIMIT) continue;
            reader.read_content(content);
            if (!is_log_member(*member, content)) continue;
            // Counts each log message read, including duplicates and those of TSEs outside the
            // set.
            ++result_.messages;
            auto decoded = decode_log_message(content);
            if (auto* fault = std::get_if<std::string>(&decoded))
                throw TarError("TAR-Export " + source.label + ": die Protokollnachricht " + printable_text(member->name) +
                               " ist nicht lesbar: " + *fault);
            const LogMessage& m = std::get<LogMessage>(decoded);
            // An export holds one TSE's messages: its serial is looked up once.
            if (m.serial != last_serial_) {
                // The remembered serial, its hex form and its state change together; a null state
                // means that this TSE is not wanted.
                last_serial_ = std::string(m.serial);
                last_hex_ = encode_hex(m.serial);
                const auto found = tses_.find(last_hex_);
                last_state_ = found == tses_.end() ? nullptr : &found->second;
            }
            const std::string& serial = last_hex_;
            if (!last_state_) {
                // Counted before the duplicate check, so a message that lies in two archives
                // counts twice here.
                ++others_[serial];
                continue;
            }
            TseState& state = *last_state_;
            ++state.out.messages;
            // The key comes from the content alone, so the same message under two names is a
            // duplicate. It is counted but neither verified nor kept: with verification on, 10
            // messages with 2 duplicates leave 8 spread over valid, invalid and unchecked.
            if (!seen_.insert(message_key(content)).second) {
                ++state.out.duplicates;
                continue;
            }
            // A name that does not follow the expected pattern states nothing and gives no
            // finding; only a parsed name can contradict the content.
            if (const auto name = parse_log_file_name(member->name))
                if (const std::string differs = log_name_mismatch(*name, m); !differs.empty())
                    add_finding(FindingSeverity::warning, FindingKind::name_mismatch, serial,
                                "Dateiname " + printable_text(member->name) + " in " + source.label + " passt nicht zum Inhalt: " + printable_text(differs));
            CounterTrack& track = tracks[serial];
            track.counters.push_back(m.signature_counter);
            if (m.kind == LogKind::system && m.operation == "Initialize") track.initialized = true;
            if (verify_) verify(state, m, member->name, source.label);
            keep(state, m);
        }
        for (auto& [serial, track] : tracks) report_gaps(serial, track, source.label);
    }

    ExportReading finish() {
        for (auto& [serial, state] : tses_) {
            if (const ExportCertificate* c = certificates_.tse_certificate(serial))
                state.out.chain = certificates_.chain_text(*c, state.out.chain_valid);
            else
                state.out.chain = "kein Zertifikat der TSE im Export";
            // Must come before the move below, which empties state.out. A TSE without messages
            // gives no chain warning.
            if (!state.out.chain_valid && state.out.messages > 0)
                add_finding(FindingSeverity::warning, FindingKind::chain, serial, state.out.chain);
            // A wanted TSE without messages is left out; compare_with_exports then reports its
            // rows as not checked.
            if (state.out.messages > 0) result_.tses.push_back(std::move(state.out));
        }
        for (const auto& [serial, n] : others_)
            add_finding(FindingSeverity::info, FindingKind::other_tse, serial,
                        "TSE " + serial + " kommt im Satz nicht vor: " + std::to_string(n) +
                            " Protokollnachrichten übergangen");
        return std::move(result_);
    }

private:
    // The first pass can leave the stream in a failed or end state, and seekg does not move a
    // failed stream, so the flags are cleared first.
    static void rewind(const TarSource& source) {
        source.in->clear();
        source.in->seekg(0);
    }

    void add_finding(FindingSeverity severity, FindingKind kind, std::string tse, std::string text,
                     std::optional<std::uint64_t> tanr = std::nullopt) {
        result_.findings.push_back({severity, kind, std::move(tse), tanr, {}, {}, std::move(text)});
    }

    // The name of a certificate is the SHA-256 of its own point.
    void check_certificate(const TarMember& member, const std::string& content, const std::string& label) {
        std::string serial;
        if (const auto fault = certificates_.add(content, label + ": " + member.name, &serial))
            throw TarError("TAR-Export " + label + ": das Zertifikat " + printable_text(member.name) + " ist nicht lesbar: " + *fault);
        const auto named = named_serial(member.name);
        // Compared only when the name states a serial and the certificate has an EC key. Issuer
        // certificates under other names thus pass without a finding, and the finding is filed
        // under the serial of the key, not that of the name.
        if (named && !serial.empty() && serial != *named)
            add_finding(FindingSeverity::warning, FindingKind::name_mismatch, serial,
                        "Zertifikat " + printable_text(member.name) + " in " + label + " gehört zur Seriennummer " + serial);
    }

    // Adds each message to exactly one of valid, invalid and unchecked.
    void verify(TseState& state, const LogMessage& m, const std::string& member, const std::string& label) {
        if (!state.verifier_made) make_verifier(state);
        if (!state.verifier) {
            ++state.out.unchecked;
            return;
        }
        // The algorithm is looked up again only when it differs from that of the message before,
        // which spares the work for runs of messages with the same one. A null result is
        // remembered in the same way.
        if (m.algorithm_oid != state.algorithm_der) {
            state.algorithm_der = std::string(m.algorithm_oid);
            state.algorithm_dotted = dotted_oid(m.algorithm_oid).value_or("?");
            state.algorithm = find_signature_algorithm(state.algorithm_dotted);
        }
        const SignatureAlgorithm* algorithm = state.algorithm;
        if (!algorithm) {
            ++state.out.unchecked;
            if (state.unknown_algorithms.insert(state.algorithm_dotted).second)
                add_finding(FindingSeverity::warning, FindingKind::not_checked, state.out.serial_hex,
                            "Signaturverfahren " + state.algorithm_dotted + " unbekannt: Signaturen nicht geprüft");
            return;
        }
        if (state.verifier->verify(*algorithm, m.signed_bytes, m.signature)) {
            ++state.out.valid;
            return;
        }
        ++state.out.invalid;
        // Only transaction logs carry a TANR; for system and audit logs the signature counter in
        // the text tells which message it is.
        add_finding(FindingSeverity::error, FindingKind::invalid_signature, state.out.serial_hex,
                    "Signatur ungültig: " + kind_text(m) + ", Signaturzähler " + std::to_string(m.signature_counter) +
                        " (" + label + ": " + printable_text(member) + ")",
                    m.kind == LogKind::transaction ? std::optional(m.transaction_number) : std::nullopt);
    }

    // Runs at the first message of a TSE that is to be verified, when the certificates of all
    // archives are known.
    void make_verifier(TseState& state) {
        state.verifier_made = true;
        const ExportCertificate* c = certificates_.tse_certificate(state.out.serial_hex);
        if (!c) {
            state.no_verifier = "kein Zertifikat mit dieser Seriennummer im Export";
        } else if (const auto problem = public_point_problem(c->curve_nid, c->point)) {
            state.no_verifier = "öffentlicher Schlüssel ungültig: " + *problem;
        } else {
            state.verifier = EcVerifier::make(c->curve_nid, c->point);
            if (!state.verifier) state.no_verifier = "öffentlicher Schlüssel ungültig";
        }
        if (!state.verifier)
            add_finding(FindingSeverity::warning, FindingKind::not_checked, state.out.serial_hex,
                        "Signaturen nicht geprüft: " + state.no_verifier);
    }

    // Keeps just what compare_tse needs: Start and Finish logs within the range, both ends
    // included. With a range of 7 to 30, a Finish log with TANR 31 has been counted and verified
    // but is not stored, so a large export does not fill the memory.
    static void keep(TseState& state, const LogMessage& m) {
        if (m.kind != LogKind::transaction) return;
        if (m.transaction_number < state.range.low || m.transaction_number > state.range.high) return;
        if (m.operation == "StartTransaction") {
            state.out.starts.push_back({m.transaction_number, m.log_time, std::string(m.client_id)});
        } else if (m.operation == "FinishTransaction") {
            state.out.finishes.push_back({m.transaction_number, m.signature_counter, m.log_time,
                                          std::string(m.client_id), std::string(m.process_type),
                                          std::string(m.process_data), std::string(m.signature),
                                          m.has_additional_data});
        }
    }

    // Only a full export (its counters begin at 1 and it holds the Initialize
    // log) must hold every counter; a filtered one has gaps by design.
    void report_gaps(const std::string& serial, CounterTrack& track, const std::string& label) {
        std::vector<std::uint64_t>& c = track.counters;
        // Messages need not come in counter order. Once sorted and without repeats, neighbours
        // differ by at least 1, so the subtraction below cannot wrap.
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
        if (c.empty() || c.front() != 1 || !track.initialized) return;
        for (std::size_t i = 1; i < c.size(); ++i) {
            if (c[i] == c[i - 1] + 1) continue;
            // The counters 1, 2, 5 give from = 3 and to = 4, hence one finding for both missing
            // numbers, not one each.
            const std::uint64_t from = c[i - 1] + 1, to = c[i] - 1;
            add_finding(FindingSeverity::warning, FindingKind::counter_gap, serial,
                        (from == to ? "Signaturzähler " + std::to_string(from) + " fehlt"
                                    : "Signaturzähler " + std::to_string(from) + " bis " + std::to_string(to) + " fehlen") +
                            " im vollständigen Export " + label);
        }
    }

    bool verify_;
    CertificateStore certificates_;
    std::map<std::string, TseState> tses_;
    std::map<std::string, std::size_t> others_;
    std::unordered_set<MessageKey, MessageKeyHash> seen_;
    std::string last_serial_ = std::string(1, '\xff');  // no serial is one byte FF
    std::string last_hex_;
    // Stays valid across archives, because a std::map keeps its elements in place and tses_ does
    // not change after the constructor.
    TseState* last_state_ = nullptr;
    ExportReading result_;
};

}  // namespace

ExportReading read_tse_exports(const std::vector<TarSource>& sources, const std::map<std::string, TanrRange>& wanted,
                               bool verify) {
    Reading reading(wanted, verify);
    // Two loops, not one: a certificate in the last archive may be needed for messages in the
    // first.
    for (const TarSource& source : sources) reading.read_certificates(source);
    for (const TarSource& source : sources) reading.read_logs(source);
    return reading.finish();
}

ExportReading read_tse_export_files(const std::vector<fs::path>& files, const std::map<std::string, TanrRange>& wanted,
                                    bool verify) {
    constexpr std::streamsize READ_BUFFER = 1 << 18;
    std::vector<std::ifstream> streams;
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<TarSource> sources;
    // The sources hold pointers to these streams. Without the reserve a growing vector would move
    // the streams and leave the pointers dangling.
    streams.reserve(files.size());
    for (const fs::path& file : files) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            throw TarError("TAR-Export " + file.string() + ": keine lesbare Datei");
        const std::uint64_t size = fs::file_size(file, ec);
        // A buffer of its own per archive: fewer reads of the file.
        std::ifstream& in = streams.emplace_back();
        buffers.push_back(std::make_unique<char[]>(READ_BUFFER));
        // Set before the file is opened, because libstdc++ ignores a buffer given to a file that
        // is already open.
        in.rdbuf()->pubsetbuf(buffers.back().get(), READ_BUFFER);
        in.open(file, std::ios::binary);
        // Also catches a failed file_size, whose error code has not been looked at until here. All
        // files are opened before the first is read, so one that cannot be opened stops the run
        // early.
        if (ec || !in) throw TarError("TAR-Export " + file.string() + ": die Datei kann nicht geöffnet werden");
        sources.push_back({&in, size, file.string()});
    }
    return read_tse_exports(sources, wanted, verify);
}

}  // namespace kfk::tse
