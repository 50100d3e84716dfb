/*
 * Asks the Linux kernel about processes and this program, with plain fallback values in place of
 * exceptions for failed calls.
 */
#include "core/platform/process.hpp"

#include <cerrno>
#include <cstdint>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace kfk::platform {

unsigned cores_of_process() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

bool to_local_time(std::time_t when, std::tm& local) noexcept { return localtime_r(&when, &local) != nullptr; }

unsigned long process_number() noexcept { return static_cast<unsigned long>(::getpid()); }

bool process_may_run(unsigned long process) noexcept {
    // To kill, 0 means the caller's own process group, and a number above INT32_MAX would turn
    // negative as pid_t.
    if (process == 0 || process > static_cast<unsigned long>(INT32_MAX)) return false;
    // Signal 0 delivers nothing; EPERM still proves that the process exists.
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}

std::filesystem::path program_file() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

}  // namespace kfk::platform
