// A path as the UTF-8 text that messages, logs and the report show: the
// path's own characters, whatever the platform's native encoding.
#pragma once

#include <filesystem>
#include <string>

namespace kfk {

inline std::string path_text(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

}  // namespace kfk
