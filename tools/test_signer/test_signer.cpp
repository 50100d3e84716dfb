/*
 * Makes a key once in the constructor, which also caches the curve group, private scalar, order,
 * public point and byte widths that the other methods read. Signing takes one of two paths: ECDSA
 * goes through OpenSSL and its DER result is repacked, while the other scheme is computed step by
 * step with big numbers. Both return r ‖ s in fixed widths.
 */
#include "test_signer/test_signer.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

#include "tse/ec_verifier.hpp"

namespace kfk::tse {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("Testschlüssel: " + what); }

// Big-endian with leading zeros: 5 in size 4 becomes 00 00 00 05. Without the fixed width, a short
// number would shift what follows it in signatures and hash input.
std::string padded(const BIGNUM* n, int size) {
    std::string out(static_cast<std::size_t>(size), '\0');
    BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()), size);
    return out;
}

}  // namespace

// Owns the OpenSSL objects. The free functions accept null, so a constructor that throws halfway
// still releases what it had made.
struct TestSigner::Impl {
    EVP_PKEY* pkey = nullptr;
    EC_GROUP* group = nullptr;
    BIGNUM* d = nullptr;
    BIGNUM* order = nullptr;
    std::string point;
    int order_bytes = 0;
    int field_bytes = 0;
    ~Impl() {
        BN_free(order);
        BN_clear_free(d);
        EC_GROUP_free(group);
        EVP_PKEY_free(pkey);
    }
};

TestSigner::TestSigner(std::string_view curve_name) : impl_(std::make_unique<Impl>()) {
    const std::string name(curve_name);
    impl_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name.c_str());
    if (!impl_->pkey) fail("keine Schlüsselerzeugung auf " + name);
    impl_->group = EC_GROUP_new_by_curve_name(OBJ_sn2nid(name.c_str()));
    if (!impl_->group) fail("unbekannte Kurve " + name);
    // d must be null here: OpenSSL then allocates the number, and Impl frees it.
    if (EVP_PKEY_get_bn_param(impl_->pkey, OSSL_PKEY_PARAM_PRIV_KEY, &impl_->d) != 1) fail("kein privater Schlüssel");
    unsigned char buf[160];
    std::size_t n = 0;
    if (EVP_PKEY_get_octet_string_param(impl_->pkey, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &n) != 1)
        fail("kein öffentlicher Schlüssel");
    impl_->point.assign(reinterpret_cast<const char*>(buf), n);
    impl_->order = BN_new();
    EC_GROUP_get_order(impl_->group, impl_->order, nullptr);
    impl_->order_bytes = BN_num_bytes(impl_->order);
    // Rounds bits up to whole bytes: 521 bits give 66.
    impl_->field_bytes = (EC_GROUP_get_degree(impl_->group) + 7) / 8;
}

// Defaulted here because unique_ptr needs the complete Impl to destroy it.
TestSigner::~TestSigner() = default;
TestSigner::TestSigner(TestSigner&&) noexcept = default;

const std::string& TestSigner::public_point() const noexcept { return impl_->point; }

std::string TestSigner::certificate_der() const {
    X509* cert = X509_new();
    if (!cert) fail("kein Zertifikat");
    // X.509 counts versions from zero, so 2 means v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 4711);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 365 * 8);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("DE"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test-TSE"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-issued; the name still belongs to cert
    // and is not freed separately.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, impl_->pkey);
    // Signing covers the fields as they stand, so it comes after all of them are set.
    if (X509_sign(cert, impl_->pkey, EVP_sha256()) <= 0) {
        X509_free(cert);
        fail("Zertifikat nicht signiert");
    }
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    X509_free(cert);
    if (n <= 0) fail("Zertifikat nicht kodiert");
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

namespace {

// EVP_PKEY_sign expects a finished hash, so the message is digested first. n goes in as the
// buffer's capacity and comes back as the DER length.
std::string sign_ecdsa(EVP_PKEY* pkey, Digest digest, std::string_view message, int order_bytes) {
    const std::string hash = digest_of(digest, {message});
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    std::vector<unsigned char> der(256);
    std::size_t n = der.size();
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_sign(ctx, der.data(), &n, reinterpret_cast<const unsigned char*>(hash.data()),
                                  hash.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) fail("ECDSA-Signatur fehlgeschlagen");
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(n));
    if (!sig) fail("ECDSA-Signatur nicht lesbar");
    // DER integers vary in length; here each half fills order_bytes, so a 384-bit order gives 48 +
    // 48 bytes.
    std::string out = padded(ECDSA_SIG_get0_r(sig), order_bytes) + padded(ECDSA_SIG_get0_s(sig), order_bytes);
    ECDSA_SIG_free(sig);
    return out;
}

}  // namespace

// ECSDSA signing (TR-03111): Q = k·G, r = H(FE2OS(x_Q) ‖ FE2OS(y_Q) ‖ M),
// s = k + r·d mod n.
std::string TestSigner::sign(const SignatureAlgorithm& algorithm, std::string_view message) const {
    Impl& k = *impl_;
    if (algorithm.scheme == Scheme::ecdsa) return sign_ecdsa(k.pkey, algorithm.digest, message, k.order_bytes);

    BN_CTX* bn = BN_CTX_new();
    EC_POINT* q = EC_POINT_new(k.group);
    BIGNUM *nonce = BN_new(), *r = BN_new(), *s = BN_new(), *x = BN_new(), *y = BN_new();
    std::string result;
    const std::string secret = padded(k.d, k.order_bytes);
    // The attempt number enters the seed, so a retry after a zero nonce, r or s gets a different
    // nonce.
    for (char attempt = 0; result.empty(); ++attempt) {
        // Two SHA-512 values give 1024 bits, far more than the order, which keeps the bias of the
        // reduction negligible.
        const std::string seed = digest_of(Digest::sha512, {secret, message, std::string_view(&attempt, 1)}) +
                                 digest_of(Digest::sha512, {message, secret, std::string_view(&attempt, 1)});
        BN_bin2bn(reinterpret_cast<const unsigned char*>(seed.data()), static_cast<int>(seed.size()), nonce);
        BN_nnmod(nonce, nonce, k.order, bn);
        if (BN_is_zero(nonce)) continue;
        EC_POINT_mul(k.group, q, nonce, nullptr, nullptr, bn);
        EC_POINT_get_affine_coordinates(k.group, q, x, y, bn);
        const std::string v = digest_of(algorithm.digest, {padded(x, k.field_bytes) + padded(y, k.field_bytes), message});
        BN_bin2bn(reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()), r);
        if (BN_is_zero(r)) continue;
        BN_mod_mul(s, r, k.d, k.order, bn);
        BN_mod_add(s, s, nonce, k.order, bn);
        if (BN_is_zero(s)) continue;
        // r is the unreduced hash, so it may be wider than s: SHA-512 on a 384-bit curve gives 64
        // + 48 bytes, SHA-256 gives 48 + 48.
        const int r_size = std::max(k.order_bytes, static_cast<int>(v.size()));
        result = padded(r, r_size) + padded(s, k.order_bytes);
    }
    BN_free(y);
    BN_free(x);
    BN_free(s);
    BN_free(r);
    // Wiped, since the nonce together with r and s reveals the private key.
    BN_clear_free(nonce);
    EC_POINT_free(q);
    BN_CTX_free(bn);
    return result;
}

}  // namespace kfk::tse
