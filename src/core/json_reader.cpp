// The closing files' way into our document: the whole file read into one
// buffer that only grows, the pre-pass where a register wrote stray
// backslashes, simdjson's parse, then one of the two builders.
#include "core/json_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/memory.hpp"
#include "core/path_text.hpp"
#include "core/platform/file_handle.hpp"
#include "json_builders.hpp"

namespace kfk {

namespace fs = std::filesystem;
namespace od = simdjson::ondemand;

namespace {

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
    return fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path_text(path));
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
                const std::size_t used = json_build::used_string_bytes(dom_parser.doc);
                char* copy = static_cast<char*>(arena->allocate(used, 1));
                if (used) std::memcpy(copy, texts, used);
                texts = copy;
            }
            json::Value built = json_build::from_tape(*arena, dom_parser.doc, texts);
            return json::Document(std::move(arena), std::move(built));
        }
        // The tape holds numbers up to 64 bits only; integers beyond that (kept as
        // digits) and overflowing doubles take the slower on-demand path.
        if (tape_error != simdjson::NUMBER_ERROR) throw JsonDecodeError(simdjson::error_message(tape_error));
        od::document doc;
        if (auto err = parser.iterate(data, len, capacity).get(doc)) throw JsonDecodeError(simdjson::error_message(err));
        return json::Document(nullptr, json_build::from_on_demand(doc, data + len));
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
    return fmt::format("keine reguläre Datei (Pipe, Gerät oder Socket), wird nicht gelesen: '{}'",
                       path_text(path));
}

// Why a file of this type is not read, or nothing for a regular file. A
// device such as /dev/zero never ends, and a pipe can be read only once: the
// check would take what the conversion needs, or the run would wait forever.
std::optional<std::string> refusal_for(platform::EntryKind kind, const fs::path& path) {
    if (kind == platform::EntryKind::regular) return std::nullopt;
    if (kind == platform::EntryKind::folder) return describe_errno(EISDIR, path);
    if (kind == platform::EntryKind::device) return fmt::format("not a file but a device: '{}'", path_text(path));
    return not_a_regular_file(path);
}

}  // namespace

std::optional<std::string> refuse_unless_regular_file(const fs::path& path) {
    const platform::EntryKind kind = platform::target_kind(path);
    if (kind == platform::EntryKind::none) return std::nullopt;  // the read reports what is missing
    return refusal_for(kind, path);
}

ReadResult JsonFileReader::read_file(const fs::path& path, Build build) {
    ReadResult result;
    // Not blocking: opening a pipe without a writer would wait forever. The
    // type is taken from the opened file, so it cannot change after the test.
    const int fd = platform::open_file(path, platform::OpenFor::probing);
    if (fd < 0) {
        const int error = -fd;
        result.outcome = ReadOutcome::open_failed;
        // A socket cannot be opened at all: it is named for what it is.
        const bool is_socket = error == ENXIO && platform::target_kind(path) == platform::EntryKind::other;
        result.error = is_socket ? not_a_regular_file(path) : describe_errno(error, path);
        return result;
    }
    platform::OpenedFile st;
    const int described = platform::describe_open_file(fd, st);
    std::optional<std::string> refusal =
        described != 0 ? std::optional<std::string>(describe_errno(described, path)) : refusal_for(st.kind, path);
    std::FILE* f = refusal ? nullptr : platform::stream_of(fd, "rb");
    if (!f) {
        if (!refusal) refusal = describe_errno(errno, path);
        platform::close_file(fd);
        result.outcome = ReadOutcome::open_failed;
        result.error = std::move(*refusal);
        return result;
    }
    // The buffer only ever grows: shrinking and growing a string again would
    // zero-fill the whole file's room before every read.
    std::string& buf = impl_->buffer;
    const std::size_t expected = static_cast<std::size_t>(st.size);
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

json::Value parse_json(std::string_view text) {
    JsonFileReader reader;
    return reader.decode(text).detached_copy();
}

}  // namespace kfk
