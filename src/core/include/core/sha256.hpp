// SHA-256 digests as lower-case hex, for proving files unchanged: fed in
// pieces while bytes pass through memory anyway, or over a whole text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kfk {

class Sha256 {
public:
    /// Throws std::runtime_error when the digest is not available.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    /// The digest of everything fed so far; the object is spent afterwards.
    std::string hex_digest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace kfk
