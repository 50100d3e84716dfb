/*
 * Verifies ECDSA and ECSDSA signatures over an elliptic curve with OpenSSL, and computes the
 * digests they need. EcVerifier::make turns a curve and a public point into a verifier that holds
 * the parsed key and reusable contexts, and verify picks the scheme. ECDSA goes through the
 * library's key interface after the signature is rewritten as DER; ECSDSA is calculated here from
 * the curve operations. Each verification writes to the contexts and the scratch point in Impl, so
 * one verifier must not be used by two threads at once.
 */
#include "tse/ec_verifier.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/platform/thread_object.hpp"
#include "tse/der.hpp"

namespace kfk::tse {

namespace {

// Serves the error text only; the names that are really fetched stand in the list in fetched.
const char* fetch_name(Digest digest) {
    switch (digest) {
        case Digest::sha256: return "SHA2-256";
        case Digest::sha384: return "SHA2-384";
        case Digest::sha512: return "SHA2-512";
        case Digest::sha3_256: return "SHA3-256";
        case Digest::sha3_384: return "SHA3-384";
        case Digest::sha3_512: return "SHA3-512";
    }
    return "";
}

// The digests, fetched once for the process: an implicit fetch per use would
// take a lock of the library's store on every transaction.
const EVP_MD* fetched(Digest digest) {
    // The place in this list is the numeric value of the Digest, so the two must keep the same
    // order. The language runs the initialisation once even when several threads arrive together,
    // and the digests live until the process ends.
    static EVP_MD* const mds[] = {EVP_MD_fetch(nullptr, "SHA2-256", nullptr), EVP_MD_fetch(nullptr, "SHA2-384", nullptr),
                                  EVP_MD_fetch(nullptr, "SHA2-512", nullptr), EVP_MD_fetch(nullptr, "SHA3-256", nullptr),
                                  EVP_MD_fetch(nullptr, "SHA3-384", nullptr), EVP_MD_fetch(nullptr, "SHA3-512", nullptr)};
    const EVP_MD* md = mds[static_cast<int>(digest)];
    // A digest the library does not offer is null in the list and is reported when it is first
    // asked for, not at start-up.
    if (!md) throw std::runtime_error(std::string("Hashverfahren nicht verfügbar: ") + fetch_name(digest));
    return md;
}

// Owns its context and must not be copied, as both copies would free it.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

// The parts are hashed as one run of bytes with no mark between them: "ab" and "c" give the same
// digest as "a" and "bc". Initialising again drops whatever an earlier use left in the context.
std::string digest_with(EVP_MD_CTX* ctx, Digest digest, std::initializer_list<std::string_view> parts) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestInit_ex(ctx, fetched(digest), nullptr) != 1) throw std::runtime_error("Hashberechnung fehlgeschlagen");
    for (const std::string_view part : parts) EVP_DigestUpdate(ctx, part.data(), part.size());
    if (EVP_DigestFinal_ex(ctx, out, &n) != 1) throw std::runtime_error("Hashberechnung fehlgeschlagen");
    return std::string(reinterpret_cast<const char*>(out), n);
}

}  // namespace

// Each thread keeps one context for its calls, which spares an allocation per digest and needs no
// lock.
std::string digest_of(Digest digest, std::initializer_list<std::string_view> parts) {
    return digest_with(platform::thread_object<DigestContext>().ctx, digest, parts);
}

// The first half is r, the second s; 64 bytes give two integers of 32 bytes. Each becomes an
// INTEGER (0x02) and both go into a SEQUENCE (0x30). DER integers are signed, which is why the
// halves pass through der_unsigned_content first. The caller must have checked the length.
std::string plain_to_der_signature(std::string_view plain) {
    const std::size_t half = plain.size() / 2;
    std::string integers;
    append_der_tlv(integers, 0x02, der_unsigned_content(plain.substr(0, half)));
    append_der_tlv(integers, 0x02, der_unsigned_content(plain.substr(half)));
    std::string out;
    append_der_tlv(out, 0x30, integers);
    return out;
}

// Tells how many leading bytes are r, or 0 when the length fits neither layout. With an order of
// 32 bytes and a digest of 48, a signature of 80 bytes has r of 48 and one of 64 has r of 32. When
// the digest is no longer than the order, only two equal halves are accepted.
std::size_t ecsdsa_r_size(std::size_t signature_size, std::size_t order_size, std::size_t digest_size) {
    if (digest_size > order_size && signature_size == digest_size + order_size) return digest_size;
    if (signature_size == 2 * order_size) return order_size;
    return 0;
}

// point is the public key and stays fixed after make; q, bn and md are working space that the
// verifications overwrite.
struct EcVerifier::Impl {
    EC_GROUP* group = nullptr;
    EC_POINT* point = nullptr;
    EC_POINT* q = nullptr;
    BIGNUM* order = nullptr;
    BN_CTX* bn = nullptr;
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* verify_ctx = nullptr;
    EVP_MD_CTX* md = nullptr;
    int order_bytes = 0;
    int field_bytes = 0;

    // The library's free functions accept null, so make can give up at any step and leave a
    // half-filled Impl to this destructor.
    ~Impl() {
        EVP_MD_CTX_free(md);
        EVP_PKEY_CTX_free(verify_ctx);
        EVP_PKEY_free(pkey);
        BN_CTX_free(bn);
        BN_free(order);
        EC_POINT_free(q);
        EC_POINT_free(point);
        EC_GROUP_free(group);
    }
};

EcVerifier::EcVerifier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EcVerifier::~EcVerifier() = default;

int EcVerifier::order_size() const noexcept { return impl_->order_bytes; }

namespace {

// Returns a key the caller must free, or null when any step fails. The builder may refer to the
// bytes of point until the parameters are made from it, so point has to stay alive through the
// call.
EVP_PKEY* public_key_from_point(int curve_nid, std::string_view point) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    if (!build) return nullptr;
    EVP_PKEY* pkey = nullptr;
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    if (OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, OBJ_nid2sn(curve_nid), 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(build)) && (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)) &&
        EVP_PKEY_fromdata_init(ctx) == 1) {
        if (EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1) pkey = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return pkey;
}

}  // namespace

// Returns null for a curve or point that can't be used and throws only when memory is lacking, so
// a caller can tell a bad key from a failing process.
std::unique_ptr<EcVerifier> EcVerifier::make(int curve_nid, std::string_view public_point) {
    auto impl = std::make_unique<Impl>();
    impl->group = EC_GROUP_new_by_curve_name(curve_nid);
    if (!impl->group) return nullptr;
    impl->bn = BN_CTX_new();
    impl->point = EC_POINT_new(impl->group);
    impl->q = EC_POINT_new(impl->group);
    impl->order = BN_new();
    impl->md = EVP_MD_CTX_new();
    if (!impl->bn || !impl->point || !impl->q || !impl->order || !impl->md)
        throw std::runtime_error("Speicher für die Signaturprüfung fehlt");
    // oct2point refuses a point that is not on the curve; the point at
    // infinity it takes, and under it any signature would pass.
    if (EC_POINT_oct2point(impl->group, impl->point, reinterpret_cast<const unsigned char*>(public_point.data()),
                           public_point.size(), impl->bn) != 1 ||
        EC_POINT_is_at_infinity(impl->group, impl->point))
        return nullptr;
    EC_GROUP_get_order(impl->group, impl->order, impl->bn);
    impl->order_bytes = BN_num_bytes(impl->order);
    // Rounds up to whole bytes: a field of 521 bits takes 66. The field gives the width of
    // coordinates, the order that of s, and the two need not agree.
    impl->field_bytes = (EC_GROUP_get_degree(impl->group) + 7) / 8;
    impl->pkey = public_key_from_point(curve_nid, public_point);
    if (!impl->pkey) return nullptr;
    // One context for all verifications of this key, as `openssl speed` does.
    impl->verify_ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, impl->pkey, nullptr);
    if (!impl->verify_ctx || EVP_PKEY_verify_init(impl->verify_ctx) != 1) return nullptr;
    return std::unique_ptr<EcVerifier>(new EcVerifier(std::move(impl)));
}

// Names the reason a point is unusable, or gives nullopt. It takes uncompressed points only, 0x04
// followed by x and y, which makes 65 bytes on a curve with a 256-bit field.
std::optional<std::string> public_point_problem(int curve_nid, std::string_view point) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(curve_nid);
    if (!group) return "Kurve unbekannt";
    const std::size_t field_bytes = (static_cast<std::size_t>(EC_GROUP_get_degree(group)) + 7) / 8;
    const std::string curve = OBJ_nid2sn(curve_nid);
    std::optional<std::string> problem;
    // Empty input and input of zero bytes alone both land here. It has to come before the length
    // test, which would otherwise report a wrong size, and it ensures that point[0] exists below.
    if (point.find_first_not_of('\0') == std::string_view::npos) {
        problem = "Öffentlicher Schlüssel ist der Punkt im Unendlichen";
    } else if (point.size() != 1 + 2 * field_bytes || point[0] != '\x04') {
        problem = "Öffentlicher Schlüssel hat " + std::to_string(point.size()) + " Bytes, ein unkomprimierter Punkt auf " +
                  curve + " hat " + std::to_string(1 + 2 * field_bytes);
    } else {
        EC_POINT* p = EC_POINT_new(group);
        if (!p) {
            EC_GROUP_free(group);
            throw std::runtime_error("Speicher für die Signaturprüfung fehlt");
        }
        if (EC_POINT_oct2point(group, p, reinterpret_cast<const unsigned char*>(point.data()), point.size(), nullptr) != 1)
            problem = "Öffentlicher Schlüssel liegt nicht auf der Kurve " + curve;
        else if (EC_POINT_is_at_infinity(group, p))
            problem = "Öffentlicher Schlüssel ist der Punkt im Unendlichen";
        EC_POINT_free(p);
    }
    EC_GROUP_free(group);
    return problem;
}

bool EcVerifier::verify(const SignatureAlgorithm& algorithm, std::string_view message, std::string_view signature) {
    return algorithm.scheme == Scheme::ecdsa ? verify_ecdsa(algorithm.digest, message, signature)
                                             : verify_ecsdsa(algorithm.digest, message, signature);
}

bool EcVerifier::verify_ecdsa(Digest digest, std::string_view message, std::string_view signature) {
    // Both halves must have the full width of the order, leading zeros included; a shortened r or
    // s would shift the split in the middle.
    if (signature.size() != 2 * static_cast<std::size_t>(impl_->order_bytes)) return false;
    const std::string hash = digest_with(impl_->md, digest, {message});
    const std::string der = plain_to_der_signature(signature);
    // ECDSA takes the leftmost bits of a digest longer than the order itself.
    return EVP_PKEY_verify(impl_->verify_ctx, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                           reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1;
}

namespace {

// Frees the number on every early return of verify_ecsdsa; the allocation itself is checked there.
struct Bignum {
    BIGNUM* p = BN_new();
    ~Bignum() { BN_free(p); }
};

}  // namespace

// Q = s·G − r·P; valid iff r = OS2I(H(FE2OS(x_Q) ‖ FE2OS(y_Q) ‖ M)), 0 < r, 0 < s < n.
bool EcVerifier::verify_ecsdsa(Digest digest, std::string_view message, std::string_view signature) {
    Impl& k = *impl_;
    const auto order_bytes = static_cast<std::size_t>(k.order_bytes);
    const auto hash_bytes = static_cast<std::size_t>(digest_size(digest));
    const std::size_t r_size = ecsdsa_r_size(signature.size(), order_bytes, hash_bytes);
    if (r_size == 0) return false;
    const std::string_view r_octets = signature.substr(0, r_size);
    const std::string_view s_octets = signature.substr(r_size);

    Bignum r, s, minus_r, x, y;
    if (!r.p || !s.p || !minus_r.p || !x.p || !y.p) throw std::runtime_error("Speicher für die Signaturprüfung fehlt");
    BN_bin2bn(reinterpret_cast<const unsigned char*>(r_octets.data()), static_cast<int>(r_octets.size()), r.p);
    BN_bin2bn(reinterpret_cast<const unsigned char*>(s_octets.data()), static_cast<int>(s_octets.size()), s.p);
    // r has no upper bound here, since it is a digest and no scalar, but s must lie between 1 and
    // n − 1.
    if (BN_is_zero(r.p) || BN_is_zero(s.p) || BN_cmp(s.p, k.order) >= 0) return false;
    // −r mod n; r itself is a digest and may exceed n.
    if (BN_nnmod(minus_r.p, r.p, k.order, k.bn) != 1) return false;
    // With n = 7 and r = 10 the remainder is 3 and the result 4. A remainder of 0 is left alone,
    // as the subtraction would give n, which is outside the range.
    if (!BN_is_zero(minus_r.p) && BN_sub(minus_r.p, k.order, minus_r.p) != 1) return false;
    // A single call computes s·G + (−r)·P, hence the negated r above.
    if (EC_POINT_mul(k.group, k.q, s.p, k.point, minus_r.p, k.bn) != 1) return false;
    // The point at infinity has no x and y to hash.
    if (EC_POINT_is_at_infinity(k.group, k.q)) return false;
    if (EC_POINT_get_affine_coordinates(k.group, k.q, x.p, y.p, k.bn) != 1) return false;

    std::string coordinates(2 * static_cast<std::size_t>(k.field_bytes), '\0');
    auto* out = reinterpret_cast<unsigned char*>(coordinates.data());
    // Both coordinates are padded to the width of the field. Without the padding a coordinate with
    // a leading zero byte would shorten the hashed text and a valid signature would fail.
    BN_bn2binpad(x.p, out, k.field_bytes);
    BN_bn2binpad(y.p, out + k.field_bytes, k.field_bytes);
    const std::string v = digest_with(k.md, digest, {coordinates, message});

    // Integer equality of r and the digest: r may carry leading zeros when the
    // order is longer than the digest, or be cut to the order's length when
    // the digest is longer (r ‖ s of equal halves).
    if (r_size >= v.size()) {
        // With r of 48 bytes and a digest of 32, the first 16 bytes must be zero and the rest must
        // equal the digest.
        const std::size_t pad = r_size - v.size();
        for (std::size_t i = 0; i < pad; ++i)
            if (r_octets[i] != '\0') return false;
        return r_octets.substr(pad) == v;
    }
    return r_octets == std::string_view(v).substr(0, r_size);
}

}  // namespace kfk::tse
