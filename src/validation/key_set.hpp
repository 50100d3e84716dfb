// A compact set of byte strings for the keys of a large set (a million
// receipts and several million lines): the keys lie one after the other in
// one buffer, and an open-addressing table holds a hash fragment and a
// number per key. About 16 bytes per key beside the key's own bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kfk::validation {

class KeySet {
public:
    /// Adds `key` unless it is there; gives its number (in order of first
    /// insertion, from 0) and whether it was added.
    std::pair<std::uint32_t, bool> insert(std::string_view key);
    /// The number of `key`, if it is there.
    std::optional<std::uint32_t> find(std::string_view key) const;
    std::uint32_t size() const { return static_cast<std::uint32_t>(ends_.size()); }

private:
    std::string_view key_at(std::uint32_t number) const;
    std::size_t slot_of(std::string_view key, std::uint64_t hash) const;
    void grow();

    std::string bytes_;
    std::vector<std::uint64_t> ends_;   // end of key n in bytes_
    std::vector<std::uint64_t> slots_;  // high 32 bits: hash fragment; low: number + 1 (0: empty)
};

}  // namespace kfk::validation
