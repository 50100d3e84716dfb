#include "core/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kfk {

void return_large_blocks_to_system() noexcept {
#if defined(__GLIBC__)
    // Setting the threshold explicitly also switches off its dynamic growth.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace kfk
