// The fast way in: a parsed closing's tape, read word by word into our
// document.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/json_reader.hpp"
#include "json_builders.hpp"

namespace kfk::json_build {

namespace {

// Builds the document from simdjson's parsed tape into an arena, reading the
// tape words directly (the layout simdjson documents as its tape format): one
// 64-bit word per value with its kind in the top byte; a list or object word
// holds the index after its closing word (low 32 bits) and its size (24 bits,
// saturated); numbers take a second word; a text holds the offset of its
// 32-bit length and bytes in the string buffer. Sizes are known, so each
// container is allocated once; texts point into the arena's copy of the
// string buffer.
class TapeBuilder {
public:
    // `texts`: the parser's string buffer or a copy of it, where the built
    // values' texts are to point.
    TapeBuilder(json::Arena& arena, const simdjson::dom::document& doc, const char* texts)
        : arena_(arena),
          tape_(doc.tape.get()),
          strings_(reinterpret_cast<const char*>(doc.string_buf.get())),
          texts_(texts) {}

    /// The root value (the tape begins with a root word).
    json::Value build_root() {
        std::size_t i = 1;
        return build(i);
    }

private:
    static constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
    static constexpr std::uint64_t kSaturated = 0xFFFFFF;

    static char kind(std::uint64_t word) noexcept { return static_cast<char>(word >> 56); }
    static std::size_t after(std::uint64_t word) noexcept { return static_cast<std::size_t>(word & 0xFFFFFFFFu); }
    static std::size_t stored_size(std::uint64_t word) noexcept { return static_cast<std::size_t>((word >> 32) & kSaturated); }

    template <class T>
    T second_word(std::size_t i) const noexcept {
        T value;
        std::memcpy(&value, &tape_[i + 1], sizeof value);
        return value;
    }

    // The text whose length word lies at `offset`, as a view into `texts_`.
    std::string_view text_at(std::uint64_t offset) const noexcept {
        std::uint32_t length = 0;
        std::memcpy(&length, strings_ + offset, sizeof length);
        return {texts_ + offset + sizeof length, length};
    }

    // Index after the value at i.
    std::size_t skip(std::size_t i) const noexcept {
        const std::uint64_t word = tape_[i];
        switch (kind(word)) {
            case '{': case '[': return after(word);
            case 'l': case 'u': case 'd': return i + 2;
            default: return i + 1;
        }
    }

    // Elements (or members) of the container at i; counted when the stored size saturated.
    std::size_t size_of(std::size_t i, bool object) const noexcept {
        const std::uint64_t word = tape_[i];
        if (stored_size(word) < kSaturated) return stored_size(word);
        std::size_t n = 0;
        for (std::size_t k = i + 1; k + 1 < after(word); ++n) k = skip(object ? k + 1 : k);
        return n;
    }

    // Builds the value at i and moves i past it. Inline in the loops of the
    // containers: most values are texts and numbers, which then cost no call
    // (and no saving of registers) each.
    [[gnu::always_inline]] json::Value build(std::size_t& i) {
        const std::uint64_t word = tape_[i];
        switch (kind(word)) {
            case '{': return build_object(i);
            case '[': return build_array(i);
            case '"': {
                ++i;
                const std::string_view s = text_at(word & kPayload);
                return json::Value::borrowed_text(json::Type::String, s.data(), s.size());
            }
            case 'l': {
                const auto v = second_word<std::int64_t>(i);
                i += 2;
                return json::Value(v);
            }
            case 'u': return build_unsigned(i);
            case 'd': {
                const auto v = second_word<double>(i);
                i += 2;
                return json::Value(v);
            }
            case 't': ++i; return json::Value(true);
            case 'f': ++i; return json::Value(false);
            case 'n': ++i; return json::Value(nullptr);
            default: tape_error();
        }
    }

    // Above the int64 range: kept as digits like every larger integer.
    [[gnu::noinline]] json::Value build_unsigned(std::size_t& i) {
        const auto v = second_word<std::uint64_t>(i);
        i += 2;
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
        const std::size_t n = static_cast<std::size_t>(end - digits);
        return json::Value::borrowed_text(json::Type::BigInt, arena_.copy_text({digits, n}), n);
    }

    [[noreturn, gnu::noinline]] static void tape_error() {
        throw JsonDecodeError(simdjson::error_message(simdjson::TAPE_ERROR));
    }

    [[gnu::noinline]] json::Value build_array(std::size_t& i) {
        const std::size_t end = after(tape_[i]) - 1;  // the closing word
        auto* out = new (arena_.allocate_array<json::Array>(1)) json::Array(&arena_, size_of(i, false));
        std::size_t k = i + 1;
        while (k < end) out->append_reserved(build(k));
        i = end + 1;
        return json::Value::borrowed_array(out);
    }

    // Repeated keys: the last value wins, at the position of the first occurrence.
    [[gnu::noinline]] json::Value build_object(std::size_t& i) {
        const std::size_t end = after(tape_[i]) - 1;
        const std::size_t n = size_of(i, true);
        auto* out = new (arena_.allocate_array<json::Object>(1)) json::Object(&arena_, n);
        std::size_t k = i + 1;
        if (n <= kLinearLimit) {
            // A key whose fingerprint is new cannot be a repeat; only the rest
            // are looked for among the members so far.
            std::uint64_t seen = 0;
            while (k < end) {
                const std::string_view key = text_at(tape_[k++] & kPayload);
                json::Value value = build(k);
                const std::uint64_t print = fingerprint(key);
                const std::size_t existing = (seen & print) ? out->find_index(key) : json::Object::npos;
                seen |= print;
                if (existing == json::Object::npos) out->append_reserved(json::Text::borrowed(key.data(), key.size()), std::move(value));
                else out->value_at(existing) = std::move(value);
            }
        } else {
            std::unordered_map<std::string_view, std::size_t> index;
            index.reserve(n);
            while (k < end) {
                const std::string_view key = text_at(tape_[k++] & kPayload);
                json::Value value = build(k);
                auto [slot, inserted] = index.emplace(key, out->size());
                if (inserted) out->append_reserved(json::Text::borrowed(key.data(), key.size()), std::move(value));
                else out->value_at(slot->second) = std::move(value);
            }
        }
        i = end + 1;
        return json::Value::borrowed_object(out);
    }

    static std::uint64_t fingerprint(std::string_view k) noexcept {
        const unsigned mix = static_cast<unsigned>(k.size()) * 7u +
                             (k.empty() ? 0u : static_cast<unsigned char>(k.back()) * 3u + static_cast<unsigned char>(k[0]));
        return std::uint64_t{1} << (mix & 63u);
    }

    static constexpr std::size_t kLinearLimit = 24;
    json::Arena& arena_;
    const std::uint64_t* tape_;
    const char* strings_;
    const char* texts_;
};

}  // namespace

// Bytes of simdjson's string buffer in use: up to the end of the last text on
// the tape (texts are stored in tape order as 32-bit length, bytes, NUL).
// Numbers take two tape words, the second one raw.
std::size_t used_string_bytes(const simdjson::dom::document& doc) {
    const std::uint64_t* tape = doc.tape.get();
    constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
    const std::size_t words = static_cast<std::size_t>(tape[0] & kPayload);
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 1; i < words; ++i) {
        const char kind = static_cast<char>(tape[i] >> 56);
        if (kind == '"') {
            last = static_cast<std::size_t>(tape[i] & kPayload);
            any = true;
        } else if (kind == 'l' || kind == 'u' || kind == 'd') {
            ++i;
        }
    }
    if (!any) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, doc.string_buf.get() + last, sizeof length);
    return last + sizeof length + length + 1;
}


json::Value from_tape(json::Arena& arena, const simdjson::dom::document& doc, const char* texts) {
    return TapeBuilder(arena, doc, texts).build_root();
}

}  // namespace kfk::json_build
