/*
 * Gathers the keys of the tables read and gives each new key of the text and pair sets the next
 * free number, which callers can use as an index. Text keys lie end to end in one buffer behind a
 * hash table of numbers. Pair keys build on that: a numeric text is packed with its prefix into 64
 * bits and kept as a sorted list while keys arrive rising, then in an integer hash map; other
 * texts go to a text set. Line keys take one bit per position of a receipt and fall back on a pair
 * set. Both hash tables probe linearly and are grown before an insert probes them.
 */
#include "validation/key_set.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace kfk::validation {

namespace {

std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

// The low bits of the hash pick the slot, so the high half kept in the slot still tells apart keys
// that landed close together.
std::uint64_t fragment_of(std::uint64_t hash) { return hash >> 32; }

// Murmur3's finalizer: every bit of the key reaches the low bits that pick
// the slot. Packed keys differ in both halves (closing and receipt number);
// a single multiply would leave the low bits to the low half alone, and the
// receipts of all closings would crowd into the same few slots.
std::uint64_t mixed(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ull;
    key ^= key >> 33;
    return key;
}

}  // namespace

// ends_ holds only where each key ends, so a key begins where the one before it ended. The view
// points into bytes_ and can dangle once a later insert reallocates it.
std::string_view KeySet::key_at(std::uint32_t number) const {
    const std::uint64_t begin = number == 0 ? 0 : ends_[number - 1];
    return std::string_view(bytes_).substr(begin, ends_[number] - begin);
}

// The slot holding `key`, or the empty slot where it belongs.
std::size_t KeySet::slot_of(std::string_view key, std::uint64_t hash) const {
    // The mask works only for a power of two: 1024 slots, doubled at each growth. The table must
    // not be empty, and the loop relies on a free slot to stop for an absent key.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) return i;
        // A slot is the hash fragment above the key's number plus one, so 0 can mean empty: key
        // number 0 is stored as 1. The fragment spares most comparisons of the full text.
        if ((slot >> 32) == fragment_of(hash) && key_at(static_cast<std::uint32_t>(slot) - 1) == key) return i;
    }
}

void KeySet::grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0) continue;
        // The slot keeps only half of the hash, so it is computed again from the stored text. The
        // numbers themselves do not change.
        const std::uint64_t hash = hash_of(key_at(static_cast<std::uint32_t>(slot) - 1));
        std::size_t i = hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

std::pair<std::uint32_t, bool> KeySet::insert(std::string_view key) {
    // Load at most one half keeps the probe runs short.
    if ((ends_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = hash_of(key);
    const std::size_t i = slot_of(key, hash);
    if (slots_[i] != 0) return {static_cast<std::uint32_t>(slots_[i]) - 1, false};
    // Number plus one has to fit the slot's low 32 bits without wrapping to 0, the mark of an
    // empty slot.
    if (ends_.size() >= 0xFFFFFFFEu) throw std::length_error("Zu viele Schlüssel für die Prüfung");
    bytes_.append(key);
    ends_.push_back(bytes_.size());
    const auto number = static_cast<std::uint32_t>(ends_.size() - 1);
    slots_[i] = (fragment_of(hash) << 32) | (std::uint64_t{number} + 1);
    return {number, true};
}

std::optional<std::uint32_t> KeySet::find(std::string_view key) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t i = slot_of(key, hash_of(key));
    if (slots_[i] == 0) return std::nullopt;
    return static_cast<std::uint32_t>(slots_[i]) - 1;
}

// Keys are stored plus one so that 0 marks a free slot. The largest 64-bit key would wrap to 0 and
// must not be passed in.
std::size_t IntKeyMap::slot_of(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = mixed(key) & mask;; i = (i + 1) & mask)
        if (slots_[i].key_plus_one == 0 || slots_[i].key_plus_one == key + 1) return i;
}

void IntKeyMap::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& slot : old)
        if (slot.key_plus_one != 0) slots_[slot_of(slot.key_plus_one - 1)] = slot;
}

// A key already present keeps its first value; the one passed in is then ignored.
std::pair<std::uint32_t, bool> IntKeyMap::insert(std::uint64_t key, std::uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[slot_of(key)];
    if (slot.key_plus_one != 0) return {slot.value, false};
    slot = {key + 1, value};
    ++size_;
    return {value, true};
}

std::optional<std::uint32_t> IntKeyMap::find(std::uint64_t key) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slot_of(key)];
    if (slot.key_plus_one == 0) return std::nullopt;
    return slot.value;
}

// Accepts only the spelling that printing the number gives back: "7" and "0" pass, "007" and "+7"
// do not and stay distinct keys as bytes. Ten digits cannot overflow the 64-bit sum. On false,
// `value` is untouched.
bool canonical_number(std::string_view text, std::uint32_t& value) noexcept {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n >= 0xFFFFFFFFull) return false;  // packed keys stay below the largest 64-bit value
    value = static_cast<std::uint32_t>(n);
    return true;
}

// The prefix takes a fixed four bytes in the machine's own order, so no two pairs share the same
// bytes and key_of() can copy it back out.
std::string PairKeys::bytes_of(std::uint32_t prefix, std::string_view text) {
    std::string key(sizeof prefix, '\0');
    std::memcpy(key.data(), &prefix, sizeof prefix);
    return key.append(text);
}

// Every key so far into the hash map, for keys that come out of order.
void PairKeys::leave_order() {
    in_order_ = false;
    for (std::size_t i = 0; i < packed_.size(); ++i)
        numeric_.insert(packed_[i], first_ + static_cast<std::uint32_t>(i));
}

std::pair<std::uint32_t, bool> PairKeys::insert(std::uint32_t prefix, std::string_view text) {
    std::uint32_t number = 0;
    if (canonical_number(text, number)) {
        // The prefix in the high half makes the order go by prefix first: prefix 2 with "15" gives
        // 2 * 4294967296 + 15 = 8589934607, above every key of prefix 1.
        const std::uint64_t packed = (std::uint64_t{prefix} << 32) | number;
        if (in_order_) {
            // A key above all others is new.
            if (packed_.empty() || packed > packed_.back()) {
                packed_.push_back(packed);
                return {next_++, true};
            }
            leave_order();
        }
        // A repeat of the last key also ends the sorted state, and the map then returns its old
        // number. next_ is used up only when the key was new.
        const auto result = numeric_.insert(packed, next_);
        if (result.second) {
            packed_.push_back(packed);
            ++next_;
        }
        return result;
    }
    // Must come before the placeholder below is added, since the binary search needs packed_ to be
    // strictly rising and made up of real keys.
    if (in_order_) leave_order();
    const auto [index, added] = other_.insert(bytes_of(prefix, text));
    if (!added) return {other_numbers_[index], false};
    other_numbers_.push_back(next_);
    // The all-ones placeholder keeps packed_ aligned with the numbers. No packed key can equal it,
    // because canonical_number() refuses 0xFFFFFFFF.
    packed_.push_back(~std::uint64_t{0});
    return {next_++, true};
}

// Joins two sorted sets without looking up single keys. Key i of `later` gets the number following
// this set's old keys plus i, so numbers taken from `later` need the same shift. An equal key at
// the seam counts as out of order; on false nothing has changed.
bool PairKeys::append(const PairKeys& later) {
    if (!in_order_ || !later.in_order_) return false;
    if (!packed_.empty() && !later.packed_.empty() && later.packed_.front() <= packed_.back()) return false;
    packed_.insert(packed_.end(), later.packed_.begin(), later.packed_.end());
    next_ += later.size();
    return true;
}

// The hint first and the few keys after it (a table that skips some
// receipts), then a binary search.
std::optional<std::uint32_t> PairKeys::find_in_order(std::uint64_t packed,
                                                     std::optional<std::uint32_t> hint) const {
    constexpr std::size_t NEAR = 8;
    auto from = packed_.begin();
    if (hint && *hint >= first_ && *hint - first_ < packed_.size()) {
        const auto at = packed_.begin() + (*hint - first_);
        // The list rises, so a hint at or below the key rules out everything before it, and the
        // binary search may start there. A hint beyond the key is dropped; a wrong hint costs time
        // but never changes the result.
        if (*at <= packed) {
            const auto near_end = at + static_cast<std::ptrdiff_t>(std::min<std::size_t>(NEAR, packed_.end() - at));
            const auto found = std::find(at, near_end, packed);
            if (found != near_end) return first_ + static_cast<std::uint32_t>(found - packed_.begin());
            from = at;
        }
    }
    const auto found = std::lower_bound(from, packed_.end(), packed);
    if (found == packed_.end() || *found != packed) return std::nullopt;
    return first_ + static_cast<std::uint32_t>(found - packed_.begin());
}

std::optional<std::uint32_t> PairKeys::find(std::uint32_t prefix, std::string_view text,
                                            std::optional<std::uint32_t> hint) const {
    std::uint32_t number = 0;
    if (canonical_number(text, number)) {
        const std::uint64_t packed = (std::uint64_t{prefix} << 32) | number;
        if (in_order_) return find_in_order(packed, hint);
        // Without the order a hint is good only for an exact match at its own place.
        if (hint && *hint >= first_ && *hint - first_ < packed_.size() && packed_[*hint - first_] == packed)
            return hint;
        return numeric_.find(packed);
    }
    if (const auto index = other_.find(bytes_of(prefix, text))) return other_numbers_[*index];
    return std::nullopt;
}

// `number` must be one this set has given out, as it indexes packed_ unchecked. A packed key is
// split again: 8589934607 gives prefix 2 and "15".
std::pair<std::uint32_t, std::string> PairKeys::key_of(std::uint32_t number) const {
    const std::uint64_t packed = packed_[number - first_];
    if (packed != ~std::uint64_t{0}) {
        char digits[10];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(packed)).ptr;
        return {static_cast<std::uint32_t>(packed >> 32), std::string(digits, end)};
    }
    // Numbers are given in rising order, so the list of those kept as bytes is sorted.
    const auto at = std::lower_bound(other_numbers_.begin(), other_numbers_.end(), number);
    const std::string_view bytes = other_.key(static_cast<std::uint32_t>(at - other_numbers_.begin()));
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, bytes.data(), sizeof prefix);
    return {prefix, std::string(bytes.substr(sizeof prefix))};
}

// Position "1" maps to bit 0 and "64" to bit 63; "0", "65" or "01" have no bit. Receipts from the
// unknown range are refused because small_ is indexed by receipt number and would have to stretch
// up to them.
bool LineKeys::as_bit(std::uint32_t receipt, std::string_view position, std::uint64_t& bit) {
    std::uint32_t number = 0;
    if (receipt >= FIRST_UNKNOWN_RECEIPT || !canonical_number(position, number) || number < 1 || number > 64)
        return false;
    bit = std::uint64_t{1} << (number - 1);
    return true;
}

bool LineKeys::insert(std::uint32_t receipt, std::string_view position) {
    std::uint64_t bit = 0;
    // The first receipt fixes the base once, so a set that starts at receipt 100 keeps receipt 120
    // in word 20. Moving the base later would misplace the bits already set.
    if (from_first_ && !based_) {
        based_ = true;
        base_ = receipt;
    }
    // contains() makes the same choice between the bits and other_, so the two tests must stay
    // alike or stored lines would not be found.
    if (receipt < base_ || !as_bit(receipt, position, bit)) return other_.insert(receipt, position).second;
    const std::size_t word = receipt - base_;
    if (word >= small_.size()) small_.resize(std::max<std::size_t>(word + 1, small_.size() * 2), 0);
    const bool added = (small_[word] & bit) == 0;
    small_[word] |= bit;
    return added;
}

bool LineKeys::contains(std::uint32_t receipt, std::string_view position) const {
    std::uint64_t bit = 0;
    if (receipt < base_ || !as_bit(receipt, position, bit)) return other_.find(receipt, position).has_value();
    const std::size_t word = receipt - base_;
    return word < small_.size() && (small_[word] & bit) != 0;
}

// Merges the bits of `part`, shifted by its base. Keys in this set's own other_ need no
// comparison: with base 0 they are pairs that have no bit, and `part` brings only bits.
bool LineKeys::take(const LineKeys& part) {
    if (part.other_.size() > 0 || base_ != 0) return false;
    const std::size_t first = part.base_;
    // A shared bit is a line held by both sets. The whole overlap is tested before the first word
    // is changed, so false leaves this set as it was.
    for (std::size_t i = 0; i < part.small_.size() && first + i < small_.size(); ++i)
        if ((small_[first + i] & part.small_[i]) != 0) return false;
    if (first + part.small_.size() > small_.size()) small_.resize(first + part.small_.size(), 0);
    for (std::size_t i = 0; i < part.small_.size(); ++i) small_[first + i] |= part.small_[i];
    return true;
}

}  // namespace kfk::validation
