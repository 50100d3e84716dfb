#include "validation/key_set.hpp"

#include <functional>
#include <stdexcept>

namespace kfk::validation {

namespace {

std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::uint64_t fragment_of(std::uint64_t hash) { return hash >> 32; }

}  // namespace

std::string_view KeySet::key_at(std::uint32_t number) const {
    const std::uint64_t begin = number == 0 ? 0 : ends_[number - 1];
    return std::string_view(bytes_).substr(begin, ends_[number] - begin);
}

// The slot holding `key`, or the empty slot where it belongs.
std::size_t KeySet::slot_of(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) return i;
        if ((slot >> 32) == fragment_of(hash) && key_at(static_cast<std::uint32_t>(slot) - 1) == key) return i;
    }
}

void KeySet::grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0) continue;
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

}  // namespace kfk::validation
