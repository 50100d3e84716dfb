// Verification of one module's signatures: ECDSA through OpenSSL, EC-Schnorr
// (ECSDSA, BSI TR-03111) on OpenSSL's point arithmetic, which has no verify
// of its own for it. An EcVerifier holds OpenSSL objects that are not shared:
// every thread makes its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tse/algorithms.hpp"

namespace kfk::tse {

/// The digest of `parts` concatenated, in one pass.
std::string digest_of(Digest digest, std::initializer_list<std::string_view> parts);

class EcVerifier {
public:
    /// nullptr when the curve is unknown to OpenSSL or the point is not on it.
    static std::unique_ptr<EcVerifier> make(int curve_nid, std::string_view public_point);
    ~EcVerifier();
    EcVerifier(const EcVerifier&) = delete;
    EcVerifier& operator=(const EcVerifier&) = delete;

    /// True when `signature` (plain format r ‖ s) is a valid signature of
    /// `message` under this key with `algorithm`. A signature of a wrong
    /// length is simply not valid.
    bool verify(const SignatureAlgorithm& algorithm, std::string_view message, std::string_view signature);

    /// Byte length of the curve order (the length of r and of s in plain format).
    [[nodiscard]] int order_size() const noexcept;

private:
    struct Impl;
    explicit EcVerifier(std::unique_ptr<Impl> impl);
    bool verify_ecdsa(Digest digest, std::string_view message, std::string_view signature);
    bool verify_ecsdsa(Digest digest, std::string_view message, std::string_view signature);
    std::unique_ptr<Impl> impl_;
};

/// Why `point` cannot be a TSE's public key on the curve: it is the point at
/// infinity, has not the length of an uncompressed point (04 ‖ X ‖ Y), or
/// does not lie on the curve. A German description; nullopt for a usable key.
/// A key at infinity would make signatures made with no key at all valid.
std::optional<std::string> public_point_problem(int curve_nid, std::string_view point);

/// Plain r ‖ s to DER SEQUENCE { INTEGER r, INTEGER s }; the halves must be
/// of equal length.
std::string plain_to_der_signature(std::string_view plain);

/// Where r ends in a plain EC-Schnorr signature: r has the order's length,
/// or the digest's when that is longer (then the signature is digest ‖ s).
/// 0 when the length fits neither.
std::size_t ecsdsa_r_size(std::size_t signature_size, std::size_t order_size, std::size_t digest_size);

}  // namespace kfk::tse
