// What the running process learns from its operating system: the cores it
// may use, the local time, and where its own program file lies.
#pragma once

#include <ctime>
#include <filesystem>

namespace kfk::platform {

/// The cores this process may run on (its affinity), 0 when unknown.
unsigned cores_of_process() noexcept;

/// `when` in the local time zone; false when it cannot be converted.
bool to_local_time(std::time_t when, std::tm& local) noexcept;

/// This process's number.
unsigned long process_number() noexcept;

/// False only when no process of that number runs on this machine.
bool process_may_run(unsigned long process) noexcept;

/// The program file of this process; empty when the system does not say.
std::filesystem::path program_file();

}  // namespace kfk::platform
