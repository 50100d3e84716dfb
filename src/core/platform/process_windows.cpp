/*
 * Answers the questions of process.hpp from the Win32 API, with 0, false or an empty path when a
 * call fails.
 */
#include "core/platform/process.hpp"

#include <bit>
#include <string>

#include "windows_errors.hpp"

namespace kfk::platform {

unsigned cores_of_process() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

bool to_local_time(std::time_t when, std::tm& local) noexcept { return localtime_s(&local, &when) == 0; }

unsigned long process_number() noexcept { return ::GetCurrentProcessId(); }

bool process_may_run(unsigned long process) noexcept {
    if (process == 0 || process > 0xFFFFFFFFul) return false;
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // it runs, as another user's
    DWORD code = 0;
    // An ended process can still be opened while a handle on it exists, so the exit code has to
    // decide.
    const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
}

std::filesystem::path program_file() {
    // Long paths: the buffer grows until the whole name fits.
    for (DWORD size = MAX_PATH;; size *= 2) {
        std::wstring name(size, L'\0');
        const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), size);
        if (n == 0) return {};
        // A name cut short returns n == size, so only a smaller n proves that it is whole.
        if (n < size) {
            name.resize(n);
            if (name.starts_with(L"\\\\?\\")) name.erase(0, 4);
            return std::filesystem::path(name);
        }
        // Doubling from 260 gives 520, 1040 and so on; the try with 33280 is the last.
        if (size >= 32768) return {};
    }
}

}  // namespace kfk::platform
