// The public key and curve of a TSE module, read from its X.509 certificate,
// and the serial number that belongs to a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kfk::tse {

struct CertificateKey {
    int curve_nid = 0;         ///< OpenSSL's number of the named curve
    std::string curve_name;    ///< e.g. "brainpoolP384r1"
    std::string public_point;  ///< the subjectPublicKey bytes (04 ‖ X ‖ Y)
};

/// Reads the elliptic-curve key of a DER certificate. Lenient on purpose: only
/// the layers down to subjectPublicKeyInfo are walked, so extensions that a
/// TSE maker encoded against RFC 5280 (a privateKeyUsagePeriod tagged
/// EXPLICIT was seen) do not matter, and bytes after the certificate are
/// ignored. nullopt when no EC key with a named curve is found.
std::optional<CertificateKey> read_certificate_key(std::string_view der);

/// The serial number a TSE gives itself: SHA-256 of the uncompressed public
/// point (not of the SubjectPublicKeyInfo), 32 raw bytes.
std::string serial_of_public_point(std::string_view point);

/// Hex text (either case) to bytes; nullopt for an odd length or a non-hex
/// character. Blanks around the text are ignored.
std::optional<std::string> decode_hex(std::string_view text);

}  // namespace kfk::tse
