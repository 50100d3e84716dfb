// The certificates found in TSE exports, and the check of a TSE's chain up
// to a self-signed root inside them. Private to the export reader.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kfk::tse {

struct ExportCertificate {
    std::string label;  ///< archive and member
    std::string der;
    std::string serial_hex;  ///< SHA-256 of the EC point, lower case; empty without an EC key
    int curve_nid = 0;
    std::string point;
};

class CertificateStore {
public:
    CertificateStore();
    ~CertificateStore();
    CertificateStore(const CertificateStore&) = delete;
    CertificateStore& operator=(const CertificateStore&) = delete;

    /// Adds a DER or PEM certificate; an error text when it does not parse.
    /// The same certificate twice (DER and PEM, or from two archives) is
    /// kept once. `serial_hex` receives the serial its EC key stands for
    /// (empty without one).
    std::optional<std::string> add(std::string_view bytes, std::string label, std::string* serial_hex = nullptr);
    /// The certificate of the TSE with that serial (lower-case hex).
    [[nodiscard]] const ExportCertificate* tse_certificate(const std::string& serial_hex) const;
    /// The chain from that certificate to a self-signed root by issuer,
    /// subject and signature: German text; `valid` tells whether it holds.
    [[nodiscard]] std::string chain_text(const ExportCertificate& tse, bool& valid) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Whether the bytes are a PEM certificate.
bool is_pem_certificate(std::string_view bytes);

}  // namespace kfk::tse
