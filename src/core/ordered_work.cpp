/*
 * Gives a core count that is never zero: the platform's figure, else the hardware's, else 1.
 */
#include "core/ordered_work.hpp"

#include "core/platform/process.hpp"

namespace kfk {

unsigned usable_cores() noexcept {
    if (const unsigned cores = platform::cores_of_process(); cores > 0) return cores;
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace kfk
