#include "conversion/certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace kfk {

namespace {

// Value of a Base64 alphabet character, or -1 for any other byte.
int base64_value(unsigned char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

struct X509Deleter {
    void operator()(X509* x) const noexcept { X509_free(x); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    int group_pos = 0;  // data characters of the current group
    int pads = 0;       // "=" counted as padding of the current group
    unsigned bits = 0;  // bits of the group not yet emitted
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '=') {
            // Padding only makes sense once a group holds a whole byte; a
            // stray "=" before that is skipped like any foreign character.
            if (group_pos >= 2 && group_pos + ++pads >= 4) return out;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0) continue;
        pads = 0;
        switch (group_pos) {
            case 0:
                bits = static_cast<unsigned>(v);
                group_pos = 1;
                break;
            case 1:
                out.push_back(static_cast<std::uint8_t>((bits << 2) | (static_cast<unsigned>(v) >> 4)));
                bits = static_cast<unsigned>(v) & 0x0F;
                group_pos = 2;
                break;
            case 2:
                out.push_back(static_cast<std::uint8_t>((bits << 4) | (static_cast<unsigned>(v) >> 2)));
                bits = static_cast<unsigned>(v) & 0x03;
                group_pos = 3;
                break;
            default:
                out.push_back(static_cast<std::uint8_t>((bits << 6) | static_cast<unsigned>(v)));
                bits = 0;
                group_pos = 0;
                break;
        }
    }
    if (group_pos != 0) return std::nullopt;
    return out;
}

std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string get_public_key_from_pem_string(std::string_view certificate) {
    const auto der = decode_base64_lenient(certificate);
    if (!der || der->empty()) return {};

    // A text that is no certificate only costs its key column; whatever the
    // decoder leaves in the thread's error queue is dropped again.
    ERR_set_mark();
    const unsigned char* p = der->data();
    const std::unique_ptr<X509, X509Deleter> cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
    ERR_pop_to_mark();
    if (!cert) return {};
    const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(cert.get());
    if (!key) return {};
    const unsigned char* data = ASN1_STRING_get0_data(key);
    const std::vector<std::uint8_t> key_bytes(data, data + ASN1_STRING_length(key));
    return encode_base64(key_bytes);
}

}  // namespace kfk
