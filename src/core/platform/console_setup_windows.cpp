/*
 * Switches the output streams to untranslated bytes on a UTF-8 console, and rebuilds the arguments
 * as UTF-8 from the wide command line.
 */
#include "core/platform/console_setup.hpp"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

#include "windows_errors.hpp"  // windows.h before shellapi.h, which needs its types
#include <shellapi.h>

namespace kfk::platform {

namespace {

std::string utf8_of(const wchar_t* text) {
    // Length -1 makes the count include the terminating zero: "ab" gives 3, an empty text 1, and a
    // failure 0.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string bytes(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), n, nullptr, nullptr);
    bytes.pop_back();  // the terminating zero
    return bytes;
}

}  // namespace

void prepare_console_streams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // If the split fails, the narrow arguments are passed on without conversion.
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace kfk::platform
