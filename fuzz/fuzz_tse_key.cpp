// Target (f): the TSE certificate, key and signature path: the DER walk down
// to the key, the key's checks, the verifier and a verification. The input is
// one byte choosing the algorithm, two bytes giving the certificate's length,
// the certificate, then the signed message and, in its last byte's count of
// bytes before it, the signature. No key that the checks refuse may give a
// verifier, and the point at infinity never verifies anything.
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "tse/algorithms.hpp"
#include "tse/certificate_key.hpp"
#include "tse/ec_verifier.hpp"

namespace {

using namespace kfk::tse;

void verify_with(int nid, std::string_view point, const SignatureAlgorithm& algorithm, std::string_view message,
                 std::string_view signature) {
    const auto problem = public_point_problem(nid, point);
    const auto verifier = EcVerifier::make(nid, point);
    if (!problem && !verifier) kfk::fuzz::fail("a key without problem and without verifier");
    if (point.find_first_not_of('\0') == std::string_view::npos && verifier) kfk::fuzz::fail("a verifier at infinity");
    if (problem || !verifier) return;
    (void)verifier->verify(algorithm, message, signature);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto algorithms = all_signature_algorithms();
    const SignatureAlgorithm& algorithm = algorithms[data[0] % algorithms.size()];
    const std::size_t der_size = std::min<std::size_t>((std::size_t{data[1]} << 8) | data[2], size - 3);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::string_view der = rest.substr(0, der_size);
    std::string_view tail = rest.substr(der_size);
    std::string_view message = tail, signature;
    if (!tail.empty()) {
        const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(tail.back()), tail.size() - 1);
        message = tail.substr(0, tail.size() - 1 - n);
        signature = tail.substr(tail.size() - 1 - n, n);
    }
    try {
        if (const auto key = read_certificate_key(der)) {
            if (serial_of_public_point(key->public_point).size() != 32) kfk::fuzz::fail("a serial of another length");
            verify_with(key->curve_nid, key->public_point, algorithm, message, signature);
        }
        // The same bytes as a bare point, as TSE_PUBLIC_KEY names one.
        for (const int nid : {NID_brainpoolP256r1, NID_brainpoolP384r1, NID_X9_62_prime256v1})
            verify_with(nid, der, algorithm, message, signature);
    } catch (const std::exception& e) {
        kfk::fuzz::expect_runtime_error(e);
    }
    return 0;
}
