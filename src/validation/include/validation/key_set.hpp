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
    /// The key of `number`, which must be below size().
    std::string_view key(std::uint32_t number) const { return key_at(number); }

private:
    std::string_view key_at(std::uint32_t number) const;
    std::size_t slot_of(std::string_view key, std::uint64_t hash) const;
    void grow();

    std::string bytes_;
    std::vector<std::uint64_t> ends_;   // end of key n in bytes_
    std::vector<std::uint64_t> slots_;  // high 32 bits: hash fragment; low: number + 1 (0: empty)
};

/// A map from 64-bit keys to numbers, for keys packed from whole numbers:
/// one probe into one array per look-up.
class IntKeyMap {
public:
    /// Adds `key` with `value` unless it is there; gives the value stored
    /// and whether it was added. `key` must not be the largest 64-bit value.
    std::pair<std::uint32_t, bool> insert(std::uint64_t key, std::uint32_t value);
    std::optional<std::uint32_t> find(std::uint64_t key) const;

private:
    std::size_t slot_of(std::uint64_t key) const;
    void grow();

    struct Slot {
        std::uint64_t key_plus_one = 0;  // 0: empty
        std::uint32_t value = 0;
    };
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

/// Reads a whole number written in canonical digits ("0", or no leading
/// zero) below 2^32 - 1; such texts are keys by their value without
/// two texts sharing one value.
bool canonical_number(std::string_view text, std::uint32_t& value) noexcept;

/// Keys of the form (number, text), such as a receipt (closing, BON_ID) or a
/// line (receipt, POS_ZEILE), each given a number: packed into 64 bits when
/// the text is a canonical number, kept as bytes otherwise.
///
/// A table lists its receipts closing by closing in rising order, so the
/// packed keys usually come sorted: then they are found by binary search in
/// the list of keys, and no hash map is built (its random writes cost more
/// than the whole rest). The first key out of order, or kept as bytes, moves
/// all keys into the hash maps.
class PairKeys {
public:
    /// `first_number` is the number the first key gets; later keys count up.
    explicit PairKeys(std::uint32_t first_number = 0) : first_(first_number), next_(first_number) {}
    std::pair<std::uint32_t, bool> insert(std::uint32_t prefix, std::string_view text);
    /// `hint`: the number the key likely has. Tables list receipts in the
    /// same order, so the one after the last found is checked first, which
    /// spares the hash table the look-up.
    std::optional<std::uint32_t> find(std::uint32_t prefix, std::string_view text,
                                      std::optional<std::uint32_t> hint = std::nullopt) const;
    /// The key that `number` was given, for a finding that names it; the
    /// number must be one insert gave.
    std::pair<std::uint32_t, std::string> key_of(std::uint32_t number) const;
    [[nodiscard]] std::uint32_t size() const noexcept { return next_ - first_; }

    /// Adds the keys of `later` after these, numbered on from here in their
    /// order, when that is cheap and sure: both sorted, and all of `later`'s
    /// above all of these. False (and nothing added) otherwise.
    bool append(const PairKeys& later);

private:
    static std::string bytes_of(std::uint32_t prefix, std::string_view text);
    void leave_order();
    std::optional<std::uint32_t> find_in_order(std::uint64_t packed, std::optional<std::uint32_t> hint) const;

    std::uint32_t first_;
    std::vector<std::uint64_t> packed_;  // packed key by number - first_; all ones: kept as bytes
    bool in_order_ = true;               // packed_ rises, and the hash maps are empty

    IntKeyMap numeric_;
    KeySet other_;
    std::vector<std::uint32_t> other_numbers_;
    std::uint32_t next_;
};

/// Receipts that rows name although transactions.csv does not hold them are
/// numbered from here, so that their lines still link to each other.
inline constexpr std::uint32_t FIRST_UNKNOWN_RECEIPT = 0x80000000u;

/// The lines of the set: POS_ZEILE 1 to 64 of a known receipt as one bit of
/// that receipt's word (rows come grouped by receipt, so look-ups walk the
/// words in order), every other line as a key.
class LineKeys {
public:
    LineKeys() = default;
    /// The lines of a part of lines.csv: its words start at the first
    /// receipt it names, not at receipt 0.
    struct FromFirstReceipt {};
    explicit LineKeys(FromFirstReceipt) : from_first_(true) {}

    /// False when the line is there already.
    bool insert(std::uint32_t receipt, std::string_view position);
    bool contains(std::uint32_t receipt, std::string_view position) const;

    /// Adds the lines of `part` when none of them is here and all are bits
    /// (the usual case); false (and nothing added) otherwise.
    bool take(const LineKeys& part);

private:
    static bool as_bit(std::uint32_t receipt, std::string_view position, std::uint64_t& bit);

    bool from_first_ = false;
    bool based_ = false;
    std::uint32_t base_ = 0;  // the receipt of small_'s first word
    std::vector<std::uint64_t> small_;
    PairKeys other_;
};

}  // namespace kfk::validation
