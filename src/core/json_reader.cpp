#include "core/json_reader.hpp"

#include "core/memory.hpp"

#include <mutex>
#include <vector>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <simdjson.h>

namespace kfk {

namespace fs = std::filesystem;
namespace od = simdjson::ondemand;

namespace {

constexpr bool is_valid_escape_char(char c) noexcept {
    switch (c) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
        default: return false;
    }
}

// Positions of backslashes that the pre-pass doubles, visited in order.
template <class Visit>
void for_each_lone_backslash(std::string_view text, Visit&& visit) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while ((p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))))) {
        const bool after_backslash = p > begin && p[-1] == '\\';
        const bool escapes = p + 1 < end && is_valid_escape_char(p[1]);
        if (!after_backslash && !escapes) visit(static_cast<std::size_t>(p - begin));
        ++p;
    }
}

}  // namespace

bool needs_backslash_prepass(std::string_view text) noexcept {
    bool found = false;
    // Cheap scan; stops at nothing but is only called on texts with backslashes.
    for_each_lone_backslash(text, [&](std::size_t) { found = true; });
    return found;
}

std::string backslash_prepass(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t copied = 0;
    for_each_lone_backslash(text, [&](std::size_t pos) {
        out.append(text.substr(copied, pos + 1 - copied));
        out.push_back('\\');
        copied = pos + 1;
    });
    out.append(text.substr(copied));
    return out;
}

namespace {

std::string_view trim_token(std::string_view token) {
    while (!token.empty()) {
        const char c = token.back();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') token.remove_suffix(1);
        else break;
    }
    return token;
}

// The JSON number grammar; `fractional` tells whether it has a fraction or exponent.
bool is_json_number(std::string_view t, bool& fractional) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    if (i < n && t[i] == '-') ++i;
    if (!digit(i)) return false;
    if (t[i] == '0') ++i;
    else while (digit(i)) ++i;
    fractional = false;
    if (i < n && t[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
        fractional = true;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
        fractional = true;
    }
    return i == n;
}

class DocumentBuilder {
public:
    explicit DocumentBuilder(const char* end) : end_(end) {}

    json::Value build(od::value v) {
        switch (check(v.type())) {
            case od::json_type::object: return build_object(check(v.get_object()));
            case od::json_type::array: return build_array(check(v.get_array()));
            case od::json_type::string: return json::Value(check(v.get_string()));
            case od::json_type::number: return build_number(v.raw_json_token());
            case od::json_type::boolean: return json::Value(check(v.get_bool()));
            case od::json_type::null:
                if (!check(v.is_null())) fail(simdjson::N_ATOM_ERROR);
                return json::Value(nullptr);
        }
        fail(simdjson::TAPE_ERROR);
    }

    json::Value build_document(od::document& doc) {
        json::Value result;
        switch (check(doc.type())) {
            case od::json_type::object: result = build_object(check(doc.get_object())); break;
            case od::json_type::array: result = build_array(check(doc.get_array())); break;
            case od::json_type::string: result = json::Value(check(doc.get_string())); break;
            case od::json_type::number: {
                // Reading a top-level number does not move the iterator, so the
                // check for trailing content below would see the number itself.
                const std::string_view raw = check(doc.raw_json_token());
                const std::string_view token = trim_token(raw);
                const char* after = token.data() + token.size();
                for (const char* p = after; p < end_; ++p)
                    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') fail(simdjson::TRAILING_CONTENT);
                return build_number(token);
            }
            case od::json_type::boolean: result = json::Value(check(doc.get_bool())); break;
            case od::json_type::null:
                if (!check(doc.is_null())) fail(simdjson::N_ATOM_ERROR);
                break;
        }
        // Anything but white space after the top-level value is a fault; the
        // document iterator still has a location only when something follows.
        const char* rest = nullptr;
        if (doc.current_location().get(rest) == simdjson::SUCCESS) fail(simdjson::TRAILING_CONTENT);
        return result;
    }

private:
    template <class T>
    static T check(simdjson::simdjson_result<T>&& r) {
        T value{};
        if (auto err = std::move(r).get(value)) fail(err);
        return value;
    }

    [[noreturn]] static void fail(simdjson::error_code err) { throw JsonDecodeError(simdjson::error_message(err)); }

    json::Value build_number(std::string_view raw) {
        const std::string_view token = trim_token(raw);
        bool fractional = false;
        if (!is_json_number(token, fractional)) fail(simdjson::NUMBER_ERROR);
        if (fractional) {
            double d = 0;
            auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
            if (ec == std::errc::result_out_of_range) {
                // Overflow reads as an infinity, underflow as zero, like common JSON readers.
                d = std::strtod(std::string(token).c_str(), nullptr);
            } else if (ec != std::errc() || ptr != token.data() + token.size()) {
                fail(simdjson::NUMBER_ERROR);
            }
            return json::Value(d);
        }
        std::int64_t i = 0;
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), i);
        if (ec == std::errc() && ptr == token.data() + token.size()) return json::Value(i);
        return json::Value(json::BigInt{std::string(token)});
    }

    // Nesting deeper than this is refused instead of exhausting the stack; no
    // register writes more than a handful of levels.
    // Same limit as simdjson's tape parser, so both paths read the same files.
    static constexpr int kMaxDepth = static_cast<int>(simdjson::DEFAULT_MAX_DEPTH);

    struct DepthGuard {
        explicit DepthGuard(int& depth) : depth_(depth) {
            if (++depth_ > kMaxDepth) {
                --depth_;
                fail(simdjson::DEPTH_ERROR);
            }
        }
        ~DepthGuard() { --depth_; }
        int& depth_;
    };

    json::Value build_array(od::array arr) {
        DepthGuard guard(depth_);
        json::Array out;
        for (auto element : arr) out.push_back(build(check(std::move(element))));
        return json::Value(std::move(out));
    }

    // Repeated keys: the last value wins, at the position of the first occurrence.
    json::Value build_object(od::object obj) {
        DepthGuard guard(depth_);
        json::Object out;
        std::unordered_map<std::string, std::size_t>* index = nullptr;
        std::unordered_map<std::string, std::size_t> big_index;
        std::size_t count = 0;
        for (auto field_result : obj) {
            od::field field = check(std::move(field_result));
            std::string key(check(field.unescaped_key()));
            json::Value value = build(field.value());
            if (index == nullptr && count >= kLinearLimit) {
                std::size_t pos = 0;
                for (const auto& m : std::as_const(out)) big_index.emplace(std::string(m.key.view()), pos++);
                index = &big_index;
            }
            if (index) {
                auto [it, inserted] = index->emplace(key, count);
                if (!inserted) {
                    out.value_at(it->second) = std::move(value);
                    continue;
                }
            } else if (const std::size_t existing = out.find_index(key); existing != json::Object::npos) {
                out.value_at(existing) = std::move(value);
                continue;
            }
            out.append_unique(std::move(key), std::move(value));
            ++count;
        }
        return json::Value(std::move(out));
    }

    const char* end_;  // end of the JSON text (before the padding)
    int depth_ = 0;

    // Below this many members a linear search for repeated keys beats hashing.
    static constexpr std::size_t kLinearLimit = 24;
};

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

    // Builds the value at i and moves i past it.
    json::Value build(std::size_t& i) {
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
            case 'u': {
                // Above the int64 range: kept as digits like every larger integer.
                const auto v = second_word<std::uint64_t>(i);
                i += 2;
                char digits[24];
                auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
                const std::size_t n = static_cast<std::size_t>(end - digits);
                return json::Value::borrowed_text(json::Type::BigInt, arena_.copy_text({digits, n}), n);
            }
            case 'd': {
                const auto v = second_word<double>(i);
                i += 2;
                return json::Value(v);
            }
            case 't': ++i; return json::Value(true);
            case 'f': ++i; return json::Value(false);
            case 'n': ++i; return json::Value(nullptr);
            default: throw JsonDecodeError(simdjson::error_message(simdjson::TAPE_ERROR));
        }
    }

    json::Value build_array(std::size_t& i) {
        const std::size_t end = after(tape_[i]) - 1;  // the closing word
        auto* out = new (arena_.allocate_array<json::Array>(1)) json::Array(&arena_, size_of(i, false));
        std::size_t k = i + 1;
        while (k < end) out->append_reserved(build(k));
        i = end + 1;
        return json::Value::borrowed_array(out);
    }

    // Repeated keys: the last value wins, at the position of the first occurrence.
    json::Value build_object(std::size_t& i) {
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

// Grows `buf` to at least `size` bytes. The capacity goes to the next power of
// two, so files of rising size do not move the buffer each time; only the
// bytes up to `size` are touched.
void grow_keeping_room(std::string& buf, std::size_t size) {
    if (buf.size() >= size) return;
    if (buf.capacity() < size) {
        buf.reserve(std::bit_ceil(size));
        advise_huge_pages(buf.data(), buf.capacity());
    }
    buf.resize(size);
}

std::string describe_errno(int err, const fs::path& path) {
    return fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path.string());
}

}  // namespace

struct JsonFileReader::Impl {
    simdjson::dom::parser dom_parser;
    od::parser parser;
    std::string buffer;   // file bytes, with simdjson's padding
    std::shared_ptr<json::ChunkPool> chunk_pool = std::make_shared<json::ChunkPool>();
    std::string prepassed;

    // The parser, and apart from it the document that receives its tape,
    // would grow to each larger file exactly, so a run over files of rising
    // size would take fresh memory (and page faults) for nearly every file.
    // Room to the next power of two costs no resident memory until it is
    // used. A failed allocation is left to the parse, which reports it.
    void reserve_parser(std::size_t len) {
        if (len <= dom_parser.capacity() && len <= dom_parser.doc.capacity()) return;
        const std::size_t room = std::max(len, std::min(std::bit_ceil(len), dom_parser.max_capacity()));
        if (dom_parser.capacity() < room) {
            if (dom_parser.allocate(room) != simdjson::SUCCESS) return;
            advise_huge_pages(dom_parser.implementation->structural_indexes.get(), room * sizeof(std::uint32_t));
        }
        if (dom_parser.doc.capacity() < room) {
            if (dom_parser.doc.allocate(room) != simdjson::SUCCESS) return;
            advise_huge_pages(dom_parser.doc.tape.get(), room * sizeof(std::uint64_t));
            advise_huge_pages(dom_parser.doc.string_buf.get(), room);
        }
    }

    // With `build` false the text is only validated, exactly as decoding
    // would, and an empty document comes back.
    json::Document decode_padded(const char* data, std::size_t len, std::size_t capacity,
                                 Build build = Build::document) {
        if (len >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
            throw JsonDecodeError("Unexpected UTF-8 BOM (decode using utf-8-sig)");
        reserve_parser(len);
        simdjson::dom::element root;
        const auto tape_error = dom_parser.parse(data, len, false).get(root);
        if (tape_error == simdjson::SUCCESS && build == Build::verdict) return {};
        if (tape_error == simdjson::SUCCESS) {
            // Values, members and texts of a closing take about half its size.
            auto arena = std::make_unique<json::Arena>(len / 2 + 4096, chunk_pool);
            const char* texts = reinterpret_cast<const char*>(dom_parser.doc.string_buf.get());
            if (build == Build::document) {
                // The parser's texts are overwritten by the next parse: a
                // document that may outlive it takes a copy of its own.
                const std::size_t used = used_string_bytes(dom_parser.doc);
                char* copy = static_cast<char*>(arena->allocate(used, 1));
                if (used) std::memcpy(copy, texts, used);
                texts = copy;
            }
            json::Value built = TapeBuilder(*arena, dom_parser.doc, texts).build_root();
            return json::Document(std::move(arena), std::move(built));
        }
        // The tape holds numbers up to 64 bits only; integers beyond that (kept as
        // digits) and overflowing doubles take the slower on-demand path.
        if (tape_error != simdjson::NUMBER_ERROR) throw JsonDecodeError(simdjson::error_message(tape_error));
        od::document doc;
        if (auto err = parser.iterate(data, len, capacity).get(doc)) throw JsonDecodeError(simdjson::error_message(err));
        DocumentBuilder builder(data + len);
        return json::Document(nullptr, builder.build_document(doc));
    }
};

JsonFileReader::JsonFileReader() : impl_(std::make_unique<Impl>()) {}
JsonFileReader::~JsonFileReader() = default;

json::Document JsonFileReader::decode(std::string_view text) {
    std::string& buf = impl_->prepassed;
    buf.assign(text);
    const std::size_t len = buf.size();
    buf.resize(len + simdjson::SIMDJSON_PADDING);
    return impl_->decode_padded(buf.data(), len, buf.size());
}

json::Document JsonFileReader::decode_in_place(std::string& text) {
    const std::size_t len = text.size();
    text.resize(len + simdjson::SIMDJSON_PADDING);  // no copy when the capacity allows
    try {
        json::Document doc = impl_->decode_padded(text.data(), len, text.size());
        text.resize(len);
        return doc;
    } catch (...) {
        text.resize(len);
        throw;
    }
}

ReadResult JsonFileReader::read(const fs::path& path) { return read_file(path, Build::document); }

ReadResult JsonFileReader::check(const fs::path& path) { return read_file(path, Build::verdict); }

ReadResult JsonFileReader::read_transient(const fs::path& path) {
    return read_file(path, Build::document_on_reader_texts);
}

namespace {

std::string not_a_regular_file(const fs::path& path) {
    return fmt::format("keine regul\xC3\xA4re Datei (Pipe, Ger\xC3\xA4t oder Socket), wird nicht gelesen: '{}'",
                       path.string());
}

// Why a file of this type is not read, or nothing for a regular file. A
// device such as /dev/zero never ends, and a pipe can be read only once: the
// check would take what the conversion needs, or the run would wait forever.
std::optional<std::string> refusal_for(const struct stat& st, const fs::path& path) {
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return describe_errno(EISDIR, path);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return fmt::format("not a file but a device: '{}'", path.string());
    return not_a_regular_file(path);
}

}  // namespace

std::optional<std::string> refuse_unless_regular_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // the read reports what is missing
    return refusal_for(st, path);
}

ReadResult JsonFileReader::read_file(const fs::path& path, Build build) {
    ReadResult result;
    // Not blocking: opening a pipe without a writer would wait forever. The
    // type is taken from the opened file, so it cannot change after the test.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        result.outcome = ReadOutcome::open_failed;
        struct stat st {};
        const bool is_socket = error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        result.error = is_socket ? not_a_regular_file(path) : describe_errno(error, path);
        return result;
    }
    struct stat st {};
    std::optional<std::string> refusal =
        ::fstat(fd, &st) != 0 ? std::optional<std::string>(describe_errno(errno, path)) : refusal_for(st, path);
    std::FILE* f = refusal ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        if (!refusal) refusal = describe_errno(errno, path);
        ::close(fd);
        result.outcome = ReadOutcome::open_failed;
        result.error = std::move(*refusal);
        return result;
    }
    // The buffer only ever grows: shrinking and growing a string again would
    // zero-fill the whole file's room before every read.
    std::string& buf = impl_->buffer;
    const std::size_t expected = static_cast<std::size_t>(st.st_size);
    grow_keeping_room(buf, expected + simdjson::SIMDJSON_PADDING + 1);
    std::size_t len = 0;
    for (;;) {
        if (buf.size() - len < 4096 + simdjson::SIMDJSON_PADDING) grow_keeping_room(buf, buf.size() * 2 + 65536);
        const std::size_t room = buf.size() - len - simdjson::SIMDJSON_PADDING;
        const std::size_t got = std::fread(buf.data() + len, 1, room, f);
        len += got;
        if (got < room) break;
    }
    std::memset(buf.data() + len, 0, simdjson::SIMDJSON_PADDING);  // no bytes of an earlier file
    const bool read_error = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (read_error) {
        result.outcome = ReadOutcome::read_failed;
        result.error = describe_errno(read_errno, path);
        return result;
    }
    const std::string_view bytes(buf.data(), len);
    result.bytes = bytes;
    const char* text = buf.data();
    std::size_t text_len = len;
    std::size_t capacity = buf.size();
    if (std::memchr(bytes.data(), '\\', bytes.size()) && needs_backslash_prepass(bytes)) {
        std::string& prepassed = impl_->prepassed;
        prepassed = backslash_prepass(bytes);
        text_len = prepassed.size();
        prepassed.resize(text_len + simdjson::SIMDJSON_PADDING);
        text = prepassed.data();
        capacity = prepassed.size();
    }
    try {
        result.document = impl_->decode_padded(text, text_len, capacity, build);
    } catch (const JsonDecodeError& e) {
        // The parser checks the encoding of the whole text before its grammar,
        // so only a failed file needs telling a bad encoding (a read failure)
        // from bad JSON.
        if (!simdjson::validate_utf8(bytes.data(), bytes.size())) {
            result.outcome = ReadOutcome::read_failed;
            result.error = "'utf-8' codec can't decode the file: invalid UTF-8 byte sequence";
        } else {
            result.outcome = ReadOutcome::invalid_json;
            result.error = e.what();
        }
    }
    return result;
}

namespace {

// At most this many readers wait between phases; more threads than that
// make their own.
constexpr std::size_t MAX_SPARE_READERS = 64;

struct SpareReaders {
    std::mutex mutex;
    std::vector<std::unique_ptr<JsonFileReader>> readers;
};

SpareReaders& spare_readers() {
    static SpareReaders spare;
    return spare;
}

}  // namespace

BorrowedReader::BorrowedReader() {
    SpareReaders& spare = spare_readers();
    {
        const std::lock_guard lock(spare.mutex);
        if (!spare.readers.empty()) {
            reader_ = std::move(spare.readers.back());
            spare.readers.pop_back();
        }
    }
    if (!reader_) reader_ = std::make_unique<JsonFileReader>();
}

BorrowedReader::~BorrowedReader() {
    SpareReaders& spare = spare_readers();
    try {
        const std::lock_guard lock(spare.mutex);
        if (spare.readers.size() < MAX_SPARE_READERS) spare.readers.push_back(std::move(reader_));
    } catch (...) {  // NOLINT: no room to keep it; the reader is freed instead
    }
}

void release_spare_readers() noexcept {
    std::vector<std::unique_ptr<JsonFileReader>> freed;
    SpareReaders& spare = spare_readers();
    const std::lock_guard lock(spare.mutex);
    freed.swap(spare.readers);
}

json::Value parse_json(std::string_view text) {
    JsonFileReader reader;
    return reader.decode(text).detached_copy();
}

}  // namespace kfk
