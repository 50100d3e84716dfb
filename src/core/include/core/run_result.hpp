// What a run of the conversion or of the filtered export hands back to its
// caller (the console program, the wizard): both report the same way.
#pragma once

#include <filesystem>
#include <string>

namespace kfk {

struct RunResult {
    bool status = false;
    std::string message;
    std::filesystem::path output_dir;
};

}  // namespace kfk
