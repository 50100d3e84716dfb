/*
 * Turns a time into local-time text through strftime; text that does not fit into 64 bytes with
 * its terminator comes out empty.
 */
#include "core/local_time.hpp"

#include "core/platform/process.hpp"

namespace kfk {

std::string local_time_text(std::time_t when, const char* format) {
    std::tm local{};
    platform::to_local_time(when, local);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

std::string now_for_log() { return local_time_text(std::time(nullptr), DATE_TIME_FORMAT); }

}  // namespace kfk
