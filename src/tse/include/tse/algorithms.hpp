// The signature algorithms of TSE modules (BSI TR-03111 names and OIDs):
// ECDSA and EC-Schnorr (ECSDSA), both in plain signature format, with SHA-2
// and SHA-3 digests.
#pragma once

#include <span>
#include <string_view>

namespace kfk::tse {

enum class Scheme { ecdsa, ecsdsa };
enum class Digest { sha256, sha384, sha512, sha3_256, sha3_384, sha3_512 };

struct SignatureAlgorithm {
    std::string_view name;  ///< e.g. "ecdsa-plain-SHA384", as TSE_SIG_ALGO writes it
    std::string_view oid;
    Scheme scheme;
    Digest digest;
};

/// The algorithm named by a module: its name compared without regard to case,
/// or its OID in dotted form. nullptr when unknown.
const SignatureAlgorithm* find_signature_algorithm(std::string_view name_or_oid);

/// All algorithms, for tests and the report.
std::span<const SignatureAlgorithm> all_signature_algorithms();

/// Output length of a digest in bytes.
int digest_size(Digest digest);

}  // namespace kfk::tse
