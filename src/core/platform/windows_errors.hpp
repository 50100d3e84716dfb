// Windows' error numbers as the errno values the engine's messages and
// decisions are written for, so that both systems show the same German texts.
#pragma once

#ifndef NOMINMAX
#  define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>

namespace kfk::platform {

/// The errno value that stands for a Windows error code.
int errno_of(DWORD windows_error);

/// GetLastError() as an errno value.
inline int last_errno() { return errno_of(::GetLastError()); }

/// The path as Windows' wide-character API takes it: absolute, with the
/// "\\?\" prefix where it is longer than the old limit of 260 characters.
std::wstring api_path(const std::filesystem::path& path);

}  // namespace kfk::platform
