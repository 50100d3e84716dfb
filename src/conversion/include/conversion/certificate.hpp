// The public key of a TSE certificate, as the tse table shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kfk {

/// Decodes standard Base64 the lenient way the registers' certificate texts
/// need: characters outside the alphabet (line breaks, blanks) are skipped,
/// "=" counts as padding only after two data characters of a group, and the
/// text ends with the first completely padded group. Gives nullopt when a
/// group is left incomplete (wrong padding or length).
std::optional<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view text);

/// Standard Base64 with padding, without line breaks.
std::string encode_base64(const std::vector<std::uint8_t>& bytes);

/// Takes the Base64 text of a DER X.509 certificate (no marker lines) and
/// gives the subjectPublicKey bit string of the certificate in Base64; the
/// empty text when the text is no valid Base64 or the bytes are no
/// certificate. Bytes after the certificate are ignored.
std::string get_public_key_from_pem_string(std::string_view certificate);

}  // namespace kfk
