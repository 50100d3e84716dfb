/*
 * Reads the EC public key and its curve out of a DER certificate, and supplies the hash and hex
 * helpers needed to compare a key with a serial number. The certificate is walked element by
 * element with read_der_element; OpenSSL only resolves the curve and computes the digest.
 */
#include "tse/certificate_key.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "tse/der.hpp"

namespace kfk::tse {

namespace {

// 1.2.840.10045.2.1, id-ecPublicKey
constexpr std::string_view EC_PUBLIC_KEY_OID = "\x2a\x86\x48\xCE\x3d\x02\x01";

std::optional<DerElement> first_child(std::string_view content) { return read_der_element(content); }

// subjectPublicKeyInfo: SEQUENCE { SEQUENCE { id-ecPublicKey, namedCurve }, BIT STRING }
std::optional<CertificateKey> ec_key_of_spki(std::string_view spki) {
    const auto algorithm = first_child(spki);
    if (!algorithm || algorithm->tag != 0x30) return std::nullopt;
    // size spans the whole element with tag and length, so the substring starts at the BIT STRING.
    const auto key_bits = read_der_element(spki.substr(algorithm->size));
    // The first content byte of a BIT STRING counts its unused bits; a key needs whole bytes, so
    // it must be 0, with at least one byte after it.
    if (!key_bits || key_bits->tag != 0x03 || key_bits->content.size() < 2 || key_bits->content[0] != '\0')
        return std::nullopt;
    const auto type = first_child(algorithm->content);
    if (!type || type->tag != 0x06 || type->content != EC_PUBLIC_KEY_OID) return std::nullopt;
    const std::string_view rest = algorithm->content.substr(type->size);
    const auto curve = read_der_element(rest);
    if (!curve || curve->tag != 0x06) return std::nullopt;  // explicit parameters are not supported

    // d2i_ASN1_OBJECT wants the element with tag and length, hence rest and not curve->content. It
    // also advances the pointer it is given, so p is a separate variable.
    const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(curve->size));
    if (!object) return std::nullopt;
    const int nid = OBJ_obj2nid(object);
    ASN1_OBJECT_free(object);
    if (nid == NID_undef) return std::nullopt;
    // OpenSSL knows many OIDs that are no curve. Building the group and dropping it at once proves
    // that this one is usable.
    EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
    if (!group) return std::nullopt;
    EC_GROUP_free(group);
    return CertificateKey{nid, OBJ_nid2sn(nid), std::string(key_bits->content.substr(1))};
}

}  // namespace

std::optional<CertificateKey> read_certificate_key(std::string_view der) {
    const auto certificate = read_der_element(der);
    if (!certificate || certificate->tag != 0x30) return std::nullopt;
    const auto tbs = first_child(certificate->content);
    if (!tbs || tbs->tag != 0x30) return std::nullopt;
    // The key info is the first SEQUENCE among the fields of tbsCertificate
    // that holds an EC key; the fields before it are skipped as whole TLVs.
    std::string_view fields = tbs->content;
    while (!fields.empty()) {
        const auto field = read_der_element(fields);
        if (!field) return std::nullopt;
        // Other SEQUENCEs fail in ec_key_of_spki and the scan goes on: the signature algorithm,
        // for one, starts with an OID (0x06) where a key info has a SEQUENCE (0x30).
        if (field->tag == 0x30)
            if (auto key = ec_key_of_spki(field->content)) return key;
        fields.remove_prefix(field->size);
    }
    return std::nullopt;
}

// Returns the 32 raw digest bytes, not hex text, so the result compares directly with a serial
// from decode_hex.
std::string serial_of_public_point(std::string_view point) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(point.data(), point.size(), digest, &n, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), n);
}

// Trims blanks and tabs at the ends only; a separator inside, an odd length or a foreign character
// gives nullopt. Empty text gives an empty string, not nullopt, so callers must test for that
// themselves. "1F" becomes 1 * 16 + 15 = 31, one byte.
std::optional<std::string> decode_hex(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}


}  // namespace kfk::tse
