/*
 * Collects certificates, finds one by the serial number derived from its public key, and follows
 * its issuers up to a self-signed root. CertificateStore::add parses PEM or DER and keeps two
 * forms of each certificate, the data handed out to callers and the OpenSSL object. chain_text
 * relies on both lists having the same order, and it searches only what has been added, so the
 * whole set must be in the store before a chain is judged.
 */
#include "export_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/render.hpp"
#include "tse/certificate_key.hpp"

namespace kfk::tse {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

constexpr std::string_view PEM_BEGIN = "-----BEGIN CERTIFICATE-----";

// Clearing the flag for bytes above 127 lets umlauts stand as they are and not as escapes. The
// text is copied before the BIO is freed, because data points into its memory.
std::string name_text(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return "?";
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n > 0 ? n : 0));
    BIO_free(bio);
    return out.empty() ? "(ohne Namen)" : out;
}

// Two hex digits make one byte, so "ab12" becomes "AB:12".
std::string fingerprint(X509* x) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(x, EVP_sha256(), digest, &n);
    std::string hex = encode_hex(std::string_view(reinterpret_cast<const char*>(digest), n));
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i) out += ':';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + 1])));
    }
    return out;
}

// The names are compared first, which is cheap and spares most signature checks. Given the same
// certificate twice, it tells whether that certificate is self-signed.
bool signed_by(X509* subject, X509* issuer) {
    if (X509_NAME_cmp(X509_get_issuer_name(subject), X509_get_subject_name(issuer)) != 0) return false;
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return key && X509_verify(subject, key) == 1;
}

}  // namespace

bool is_pem_certificate(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t')) ++i;
    return bytes.substr(i, PEM_BEGIN.size()) == PEM_BEGIN;
}

// The same index in both lists means the same certificate; they may only grow together.
struct CertificateStore::Impl {
    std::vector<ExportCertificate> certificates;
    std::vector<X509Ptr> parsed;
};

CertificateStore::CertificateStore() : impl_(std::make_unique<Impl>()) {}
CertificateStore::~CertificateStore() = default;

// Returns the reason for a refusal, and nullopt on success. serial_hex may be null; on a refusal
// it is left untouched.
std::optional<std::string> CertificateStore::add(std::string_view bytes, std::string label, std::string* serial_hex) {
    X509Ptr x;
    if (is_pem_certificate(bytes)) {
        BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        if (bio) x.reset(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        if (!x) return "PEM-Zertifikat nicht lesbar";
    } else {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        x.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
        if (!x) return "Zertifikat nicht lesbar (DER fehlerhaft)";
        // The parser moves p to the end of what it has read, so any distance left is extra data.
        if (p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size())
            return "Zertifikat mit Bytes nach seinem Ende";
    }
    unsigned char* out = nullptr;
    // Encoding the parsed certificate again gives both input forms the same bytes, so one that
    // arrives as PEM and as DER is found to be a duplicate below.
    const int n = i2d_X509(x.get(), &out);
    if (n <= 0) return "Zertifikat nicht lesbar";
    std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    OPENSSL_free(out);
    for (const ExportCertificate& c : impl_->certificates)
        if (c.der == der) {
            // A duplicate counts as success and reports its serial number; the label of the first
            // stays.
            if (serial_hex) *serial_hex = c.serial_hex;
            return std::nullopt;
        }
    ExportCertificate c;
    c.label = std::move(label);
    // A certificate whose key can't be read is still kept, since a chain may need it as an issuer.
    if (const auto key = read_certificate_key(der)) {
        c.curve_nid = key->curve_nid;
        c.point = key->public_point;
        c.serial_hex = encode_hex(serial_of_public_point(c.point));
    }
    c.der = std::move(der);
    if (serial_hex) *serial_hex = c.serial_hex;
    impl_->certificates.push_back(std::move(c));
    impl_->parsed.push_back(std::move(x));
    return std::nullopt;
}

// The pointer goes into the store's list, and a later add may make it invalid.
const ExportCertificate* CertificateStore::tse_certificate(const std::string& serial_hex) const {
    for (const ExportCertificate& c : impl_->certificates)
        if (c.serial_hex == serial_hex) return &c;
    return nullptr;
}

std::string CertificateStore::chain_text(const ExportCertificate& tse, bool& valid) const {
    valid = false;
    // The place is found by pointer distance, so tse must be the store's own element, as
    // tse_certificate returns it, and not a copy.
    std::size_t at = static_cast<std::size_t>(&tse - impl_->certificates.data());
    std::string path = name_text(X509_get_subject_name(impl_->parsed[at].get()));
    // A chain longer than this is no TSE's; it also ends any loop.
    for (int depth = 0; depth < 8; ++depth) {
        X509* current = impl_->parsed[at].get();
        // A self-signed certificate is the root and the only way to valid = true.
        if (signed_by(current, current)) {
            valid = true;
            return "Zertifikatskette " + path + " gültig; SHA-256 der Wurzel (ohne Vertrauensspeicher nicht bewertet): " +
                   fingerprint(current);
        }
        // The list's size stands for "no issuer found", and the first match ends the search.
        std::size_t issuer = impl_->parsed.size();
        for (std::size_t i = 0; i < impl_->parsed.size() && issuer == impl_->parsed.size(); ++i)
            if (i != at && signed_by(current, impl_->parsed[i].get())) issuer = i;
        if (issuer == impl_->parsed.size())
            return "Zertifikatskette " + path + " unvollständig: kein Aussteller " +
                   name_text(X509_get_issuer_name(current)) + " mit passender Signatur im Export";
        at = issuer;
        path += " → " + name_text(X509_get_subject_name(impl_->parsed[at].get()));
    }
    return "Zertifikatskette " + path + " endet nicht bei einer Wurzel";
}

}  // namespace kfk::tse
