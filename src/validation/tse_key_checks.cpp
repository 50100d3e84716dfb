/*
 * Judges the public key in each row of the tse table against the certificate beside it and against
 * the serial number. The constructor resolves the column positions once, and check uses them for
 * each row. check indexes the row with key_ untested, so it may be called only while active() is
 * true. A row yields one finding at most, because each failed step returns before the next one.
 */
#include "tse_key_checks.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "conversion/certificate.hpp"
#include "core/render.hpp"
#include "tse/certificate_key.hpp"
#include "tse/ec_verifier.hpp"
#include "content_checks.hpp"

namespace kfk::validation {

namespace {

// Empty text, text that does not decode and text that decodes to no bytes all give nullopt. A
// caller that must tell empty from invalid has to look at the text itself, as check does.
std::optional<std::string> base64_bytes(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto bytes = decode_base64_lenient(text);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

TseKeyChecker::TseKeyChecker(const TablePlan& plan, FindingSink& sink, bool tells_unchecked)
    : plan_(plan), sink_(sink) {
    FindingSink* const told = tells_unchecked ? &sink : nullptr;
    // For other roles the positions stay at -1, which is what makes active() false.
    if (plan.role != TableRole::tse) return;
    key_ = column_position(plan, "TSE_PUBLIC_KEY");
    serial_ = column_position(plan, "TSE_SERIAL");
    certificate_ = column_position(plan, "TSE_ZERTIFIKAT_I");
    certificate_rest_ = column_position(plan, "TSE_ZERTIFIKAT_II");
    // A rule with one of its two columns only is told once, not judged.
    const std::string_view key_name = "TSE_PUBLIC_KEY";
    const std::string_view serial_name = "TSE_SERIAL";
    const std::string_view certificate_name = "TSE_ZERTIFIKAT_I";
    // Comparing the two tests with != is true when exactly one of the columns is declared. With
    // both or neither there is nothing to tell.
    if ((key_ >= 0) != (serial_ >= 0))
        report_unchecked(plan, told, Rule::tse_serial_mismatch, std::array{key_, serial_},
                         std::array{key_name, serial_name});
    if ((key_ >= 0) != (certificate_ >= 0))
        report_unchecked(plan, told, Rule::tse_key_not_certificate, std::array{key_, certificate_},
                         std::array{key_name, certificate_name});
}

// An empty key or certificate is not judged here: what a row must hold is the
// columns' own rules. Only what is there and cannot be right is a finding.
void TseKeyChecker::check(std::span<const std::string_view> fields, std::size_t line) {
    const std::string_view key_text = fields[static_cast<std::size_t>(key_)];
    const std::optional<std::string> point = base64_bytes(key_text);
    std::optional<tse::CertificateKey> certified;
    if (certificate_ >= 0) {
        std::string certificate(fields[static_cast<std::size_t>(certificate_)]);
        // The two columns are joined as text before decoding, since the cut may fall inside a
        // Base64 group. If the result cannot be read, certified stays empty and the key is
        // compared with the serial number only.
        if (certificate_rest_ >= 0) certificate += fields[static_cast<std::size_t>(certificate_rest_)];
        if (const auto der = base64_bytes(certificate)) certified = tse::read_certificate_key(*der);
    }
    if (!key_text.empty() && !point) {
        report(sink_, plan_, Rule::tse_key_invalid, line, key_, key_text, "kein gültiges Base64");
        return;
    }
    // Past the test above, a missing point means that the key text was empty.
    if (!point) return;
    if (certified) {
        // The curve comes from the certificate, so a key without a readable certificate is not
        // tested against a curve.
        if (const auto problem = tse::public_point_problem(certified->curve_nid, *point)) {
            report(sink_, plan_, Rule::tse_key_invalid, line, key_, key_text, *problem);
            return;
        }
        // A key of another TSE makes its serial number wrong as well: one finding.
        if (*point != certified->public_point) {
            report(sink_, plan_, Rule::tse_key_not_certificate, line, key_, key_text,
                   "Schlüssel des Zertifikats " + encode_hex(certified->public_point));
            return;
        }
    }
    if (serial_ >= 0) {
        const std::string_view serial = fields[static_cast<std::size_t>(serial_)];
        const std::string expected = encode_hex(tse::serial_of_public_point(*point));
        // Only the row's serial is lowered, so the compare relies on encode_hex writing lower-case
        // digits. An empty serial is passed over.
        if (!serial.empty() && lower(serial) != expected)
            report(sink_, plan_, Rule::tse_serial_mismatch, line, serial_, serial, "SHA-256 des Schlüssels " + expected);
    }
}

}  // namespace kfk::validation
