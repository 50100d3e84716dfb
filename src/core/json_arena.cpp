#include "core/json_arena.hpp"

#include "core/memory.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kfk::json {

namespace {

constexpr std::size_t kMaxChunk = std::size_t{64} << 20;

}  // namespace

Chunk ChunkPool::take(std::size_t size) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->size >= size) {
            Chunk chunk = std::move(*it);
            kept_.erase(it);
            return chunk;
        }
    }
    return {};
}

void ChunkPool::give_back(std::vector<Chunk>& chunks) {
    // The newest document's chunks replace older ones: the pool never holds
    // more than one document needed.
    kept_ = std::move(chunks);
    chunks.clear();
}

Arena::~Arena() {
    release_written();
    if (pool_) pool_->give_back(chunks_);
}

void* Arena::allocate_in_new_chunk(std::size_t bytes, std::size_t align) {
    std::size_t size = std::max(next_chunk_, bytes + align);
    Chunk chunk = pool_ ? pool_->take(size) : Chunk{};
    if (chunk.bytes) {
        size = chunk.size;
    } else {
        // Pooled chunks serve the next documents, which are often a little
        // larger: the room to the next power of two keeps them reusable. It is
        // not touched, so it takes no resident memory until needed.
        if (pool_) size = std::bit_ceil(size);
        chunk = Chunk{std::unique_ptr<std::byte[]>(new std::byte[size]), size};
        advise_huge_pages(chunk.bytes.get(), size);
    }
    chunks_.push_back(std::move(chunk));
    cursor_ = chunks_.back().bytes.get();
    limit_ = cursor_ + size;
    next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
    return allocate(bytes, align);
}

const char* Arena::copy_text(std::string_view text) {
    char* p = static_cast<char*>(allocate(text.size(), 1));
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return p;
}

void Arena::release_written() noexcept {
    for (const Written& w : written_) w.destroy_elements(w.buffer);
    written_.clear();
}

}  // namespace kfk::json
