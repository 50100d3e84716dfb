// A path as the UTF-8 text that messages, logs and the report show: the
// path's own characters, whatever the platform's native encoding.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kfk {

inline std::string path_text(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

/// The path that UTF-8 text names (a command line, a list in a file). A
/// plain std::string would be read in the ANSI code page on Windows. Its
/// separators are the system's own, so that messages show the path as the
/// user's system writes it (on POSIX nothing changes).
inline std::filesystem::path path_from_text(std::string_view text) {
    std::filesystem::path path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    return path.make_preferred();
}

}  // namespace kfk
