#include "wizard/file_check.hpp"

#include <algorithm>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "repair/json_fixer.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::files;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t SHOWN_PATH_CHARS = 50;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

std::string path_text(const fs::path& path) {
    const auto u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

}  // namespace

File_Checker json_fixer_checker() {
    // One engine for the whole check, as its log is set up per engine.
    auto fixer = std::make_shared<JsonFixer>(JsonFixerOptions{});
    return [fixer](const fs::path& path) { return fixer->process_file(path); };
}

File_Check_Result check_Files(const std::vector<fs::path>& todo, const File_Checker& checker,
                              const Check_Progress& progress) {
    File_Check_Result result;
    std::size_t n = 0;
    for (const fs::path& path : todo) {
        ++n;
        if (progress) progress(n, todo.size(), progress_File_Message(n, todo.size(), path));
        int outcome = 1;
        try {
            outcome = checker(path);
        } catch (...) {
            // Whatever went wrong inside the engine, this file is not usable.
            outcome = 1;
        }
        (outcome == 0 ? result.good : result.broken).push_back(path);
    }
    return result;
}

std::string shown_Path_Name(const fs::path& path) {
    const std::string text = path_text(path);
    std::size_t chars = 0;
    // Walk back from the end, counting characters by their first bytes.
    for (std::size_t i = text.size(); i > 0; --i) {
        if (is_continuation_byte(text[i - 1])) continue;
        if (++chars == SHOWN_PATH_CHARS) {
            const bool longer = std::any_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i - 1),
                                            [](char c) { return !is_continuation_byte(c); });
            return longer ? "..." + text.substr(i - 1) : text;
        }
    }
    return text;
}

std::string progress_File_Message(std::size_t n, std::size_t total, const fs::path& path) {
    return fmt::format(fmt::runtime(t::progress_file), n, total, shown_Path_Name(path));
}

std::string broken_Status_Text(std::size_t broken, std::size_t total) {
    return fmt::format(fmt::runtime(t::status_broken), broken, total);
}

std::string broken_Error_Text(std::size_t broken) {
    return fmt::format(fmt::runtime(t::error_count), broken) + std::string(t::error_rest);
}

bool save_broken_file_list(const fs::path& file, const std::vector<fs::path>& broken) {
    // Text mode: the system's own line ends, as a support person expects them.
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out) return false;
    for (const fs::path& path : broken) out << path.string() << '\n';
    out.close();
    return static_cast<bool>(out);
}

}  // namespace kfk::wizard
