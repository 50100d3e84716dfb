/*
 * Resolves a signature algorithm given by name or dotted OID to its scheme and digest, and tells
 * how many bytes a digest has. Lookup scans one constant table in order and hands out pointers
 * into it, so results stay valid for the whole run and are not to be freed. check.cpp uses the
 * lookup to prepare a module, and the verifier uses the digest size to split ECSDSA signatures.
 */
#include "tse/algorithms.hpp"

#include <algorithm>
#include <array>

namespace kfk::tse {

namespace {

constexpr std::array<SignatureAlgorithm, 12> ALGORITHMS{{
    {"ecdsa-plain-SHA256", "0.4.0.127.0.7.1.1.4.1.3", Scheme::ecdsa, Digest::sha256},
    {"ecdsa-plain-SHA384", "0.4.0.127.0.7.1.1.4.1.4", Scheme::ecdsa, Digest::sha384},
    {"ecdsa-plain-SHA512", "0.4.0.127.0.7.1.1.4.1.5", Scheme::ecdsa, Digest::sha512},
    {"ecdsa-plain-SHA3-256", "0.4.0.127.0.7.1.1.4.1.9", Scheme::ecdsa, Digest::sha3_256},
    {"ecdsa-plain-SHA3-384", "0.4.0.127.0.7.1.1.4.1.10", Scheme::ecdsa, Digest::sha3_384},
    {"ecdsa-plain-SHA3-512", "0.4.0.127.0.7.1.1.4.1.11", Scheme::ecdsa, Digest::sha3_512},
    {"ecsdsa-plain-SHA256", "0.4.0.127.0.7.1.1.4.4.2", Scheme::ecsdsa, Digest::sha256},
    {"ecsdsa-plain-SHA384", "0.4.0.127.0.7.1.1.4.4.3", Scheme::ecsdsa, Digest::sha384},
    {"ecsdsa-plain-SHA512", "0.4.0.127.0.7.1.1.4.4.4", Scheme::ecsdsa, Digest::sha512},
    {"ecsdsa-plain-SHA3-256", "0.4.0.127.0.7.1.1.4.4.6", Scheme::ecsdsa, Digest::sha3_256},
    {"ecsdsa-plain-SHA3-384", "0.4.0.127.0.7.1.1.4.4.7", Scheme::ecsdsa, Digest::sha3_384},
    {"ecsdsa-plain-SHA3-512", "0.4.0.127.0.7.1.1.4.4.8", Scheme::ecsdsa, Digest::sha3_512},
}};

// The size test must come first: std::equal with three iterators reads b as far as a reaches.
// Folding covers only A to Z, so the result does not depend on the locale.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Outer blanks and tabs are dropped, names match in any letter case, OIDs must match character for
// character. Empty or unknown input gives nullptr.
const SignatureAlgorithm* find_signature_algorithm(std::string_view name_or_oid) {
    const std::string_view wanted = trimmed(name_or_oid);
    for (const SignatureAlgorithm& a : ALGORITHMS)
        if (equal_ignoring_case(a.name, wanted) || a.oid == wanted) return &a;
    return nullptr;
}

std::span<const SignatureAlgorithm> all_signature_algorithms() { return ALGORITHMS; }

int digest_size(Digest digest) {
    switch (digest) {
        case Digest::sha256:
        case Digest::sha3_256: return 32;
        case Digest::sha384:
        case Digest::sha3_384: return 48;
        case Digest::sha512:
        case Digest::sha3_512: return 64;
    }
    // Reached only by a value outside the enumerators handled above.
    return 0;
}

}  // namespace kfk::tse
