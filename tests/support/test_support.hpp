// Shared helpers of the test suites: temporary folders, file contents.
#pragma once

#include <filesystem>
#include <vector>
#include <string>
#include <string_view>

/// Makes a symbolic link, or skips the test where the system makes none
/// (Windows without developer mode or the right to, wine): a test of links
/// has nothing to test there. Use in a test's body.
#define KFK_LINK_OR_SKIP(make)                                                               \
    do {                                                                                     \
        try {                                                                                \
            make;                                                                            \
        } catch (const std::filesystem::filesystem_error& e) {                               \
            GTEST_SKIP() << "this system makes no symbolic links here: " << e.what();        \
        }                                                                                    \
    } while (false)

namespace kfk::test {

/// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Whole file as bytes; throws when it cannot be read.
std::string read_file(const std::filesystem::path& p);
/// Writes bytes exactly (binary), creating parent folders.
void write_file(const std::filesystem::path& p, std::string_view bytes);
/// The folder of the one unfinished set ("<name>.unvollstaendig-<time>") that
/// a failed run left below `base`; throws when there is not exactly one.
std::filesystem::path unfinished_set(const std::filesystem::path& base, std::string_view name = "CSVs");
/// The repo's source folder (examples/, assets/, tests/data/).
std::filesystem::path source_dir();
/// Every example closing of the repository (examples/*.json), sorted by name.
std::vector<std::filesystem::path> example_paths();

}  // namespace kfk::test
