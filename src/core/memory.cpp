#include "core/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kfk {

void return_large_blocks_to_system() noexcept {
#if defined(__GLIBC__)
    // Setting the threshold explicitly also switches off its dynamic growth.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (start + bytes) & ~(huge_page - 1);
    // Refused advice (an old kernel, huge pages switched off) changes nothing.
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace kfk
