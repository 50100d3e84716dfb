// A TSE stand-in for test data and the benchmark: makes a key on a named
// curve, a self-signed certificate for it, and plain-format ECDSA and
// EC-Schnorr signatures. Nothing of the verification path is used here
// except the digest, so that a fault on one side shows on the other.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tse/algorithms.hpp"

namespace kfk::tse {

class TestSigner {
public:
    /// A fresh key on the curve of that short name ("brainpoolP384r1",
    /// "prime256v1", "secp384r1", ...). Throws std::runtime_error when OpenSSL
    /// cannot make one.
    explicit TestSigner(std::string_view curve_name);
    ~TestSigner();
    TestSigner(TestSigner&&) noexcept;
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    /// The uncompressed public point 04 ‖ X ‖ Y.
    [[nodiscard]] const std::string& public_point() const noexcept;
    /// A self-signed X.509 certificate of the key, DER.
    [[nodiscard]] std::string certificate_der() const;
    /// Signature of `message` in plain format. EC-Schnorr uses a nonce derived
    /// from the key and the message, so test data is the same on every run.
    [[nodiscard]] std::string sign(const SignatureAlgorithm& algorithm, std::string_view message) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kfk::tse
