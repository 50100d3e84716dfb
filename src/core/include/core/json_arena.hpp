// The memory behind a decoded document: an arena (bump allocation, one
// release) and the room of its lists and objects.
//
// Decoding a closing creates tens of thousands of values; they live in one
// arena and go together. Containers made by the program itself keep their
// elements on the heap. ArenaBuffer holds the elements of either kind, so
// that lists and objects share one set of buffer mechanics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace kfk::json {

/// A block of arena memory.
struct Chunk {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
};

/// Chunks of finished documents, kept for the next document of a run so that
/// converting many files neither asks the system for fresh pages per file nor
/// lets the heap grow with the number of files. Holds the chunks of at most
/// one document.
class ChunkPool {
public:
    /// A kept chunk of at least `size` bytes, or an empty one.
    Chunk take(std::size_t size);
    void give_back(std::vector<Chunk>& chunks);

private:
    std::vector<Chunk> kept_;
};

template <class T>
class ArenaBuffer;

/// Bump allocator behind a decoded document. Memory is released only when the
/// arena dies; containers written to after decoding are remembered so that
/// the heap values stored into them can be released first.
class Arena {
public:
    explicit Arena(std::size_t first_chunk = 64 * 1024, std::shared_ptr<ChunkPool> pool = nullptr)
        : next_chunk_(first_chunk), pool_(std::move(pool)) {}
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(std::size_t bytes, std::size_t align = alignof(std::max_align_t)) {
        const auto at = (reinterpret_cast<std::uintptr_t>(cursor_) + align - 1) & ~(std::uintptr_t{align} - 1);
        if (cursor_ && at + bytes <= reinterpret_cast<std::uintptr_t>(limit_)) {
            cursor_ = reinterpret_cast<std::byte*>(at + bytes);
            return reinterpret_cast<void*>(at);
        }
        return allocate_in_new_chunk(bytes, align);
    }
    template <class T>
    T* allocate_array(std::size_t n) {
        return static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
    }
    /// A copy of text in the arena (not NUL-terminated).
    const char* copy_text(std::string_view text);

    template <class T>
    void remember_written(ArenaBuffer<T>* buffer) {
        written_.push_back({buffer, [](void* b) noexcept { static_cast<ArenaBuffer<T>*>(b)->destroy_elements(); }});
    }
    /// Destroys what written containers hold; their own memory stays in the arena.
    void release_written() noexcept;

private:
    struct Written {
        void* buffer;
        void (*destroy_elements)(void*) noexcept;
    };
    void* allocate_in_new_chunk(std::size_t bytes, std::size_t align);

    std::vector<Chunk> chunks_;
    std::byte* cursor_ = nullptr;
    std::byte* limit_ = nullptr;
    std::size_t next_chunk_;
    std::shared_ptr<ChunkPool> pool_;
    std::vector<Written> written_;
};

namespace detail {

inline std::uint32_t checked_length(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON text longer than 4 GiB");
    return static_cast<std::uint32_t>(n);
}

inline std::size_t grown_capacity(std::size_t capacity, std::size_t needed) {
    const std::size_t doubled = capacity < 4 ? 4 : capacity * 2;
    return needed > doubled ? needed : doubled;
}

}  // namespace detail

/// The elements of a list or an object, in document order: in an arena (for
/// the decoder, at most 2^32 - 1 of them, which the input size guarantees) or
/// on the heap. Element access that may write goes through mutable_data(),
/// which registers a buffer of the arena with it the first time.
template <class T>
class ArenaBuffer {
public:
    ArenaBuffer() noexcept = default;
    ArenaBuffer(Arena* arena, std::size_t capacity)
        : data_(arena->allocate_array<T>(capacity)),
          capacity_(static_cast<std::uint32_t>(capacity)),
          arena_(arena),
          remembered_(false) {}
    ArenaBuffer(const ArenaBuffer&) = delete;
    ArenaBuffer& operator=(const ArenaBuffer&) = delete;

    // A buffer moved out of a document keeps its elements in the document's
    // arena, but only buffers that live in the arena are ever remembered by it.
    ArenaBuffer(ArenaBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          arena_(other.arena_),
          remembered_(true) {}

    ArenaBuffer& operator=(ArenaBuffer&& other) noexcept {
        if (this == &other) return *this;
        ArenaBuffer taken(std::move(other));
        (void)mutable_data();
        destroy_elements();
        if (arena_ == taken.arena_) {
            if (!arena_) ::operator delete(data_);
            data_ = std::exchange(taken.data_, nullptr);
            size_ = std::exchange(taken.size_, 0);
            capacity_ = std::exchange(taken.capacity_, 0);
            return *this;
        }
        // Elements of another home are moved one by one into this buffer's own room.
        reserve(taken.size_);
        for (std::uint32_t i = 0; i < taken.size_; ++i) append_reserved(std::move(taken.data_[i]));
        return *this;
    }

    ~ArenaBuffer() {
        destroy_elements();
        if (!arena_) ::operator delete(data_);
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    [[nodiscard]] T* mutable_data() {
        if (!remembered_) {
            remembered_ = true;
            arena_->remember_written(this);
        }
        return data_;
    }

    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        const std::uint32_t capacity = detail::checked_length(n);
        T* fresh = arena_ ? arena_->allocate_array<T>(capacity) : static_cast<T*>(::operator new(capacity * sizeof(T)));
        for (std::uint32_t i = 0; i < size_; ++i) {
            new (fresh + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        if (!arena_) ::operator delete(data_);
        data_ = fresh;
        capacity_ = capacity;
    }

    /// Appends into reserved room, no checks (the decoder's path).
    template <class... Args>
    void append_reserved(Args&&... args) noexcept {
        new (data_ + size_++) T{std::forward<Args>(args)...};
    }
    /// Appends, growing the room as needed.
    template <class... Args>
    T& append(Args&&... args) {
        (void)mutable_data();
        if (size_ == capacity_) reserve(detail::grown_capacity(capacity_, std::size_t{size_} + 1));
        append_reserved(std::forward<Args>(args)...);
        return data_[size_ - 1];
    }
    /// For the decoder, which fills its own containers: element access that
    /// does not register the buffer.
    [[nodiscard]] T& unregistered_element(std::size_t i) noexcept { return data_[i]; }
    /// Destroys the last element.
    void pop_back() noexcept { data_[--size_].~T(); }

    void destroy_elements() noexcept {
        for (std::uint32_t i = 0; i < size_; ++i) data_[i].~T();
        size_ = 0;
    }

private:
    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    Arena* arena_ = nullptr;  // where the elements live; nullptr: on the heap
    bool remembered_ = true;   // false: lives in the arena, not yet written to
};

}  // namespace kfk::json
