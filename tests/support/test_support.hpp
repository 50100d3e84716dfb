// Shared helpers of the test suites: temporary folders, file contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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
/// Writes bytes exactly (binary), creating parent folders; throws when not
/// every byte reached the file (a full disk), so that a test never goes on
/// with a cut input and blames the program for it.
void write_file(const std::filesystem::path& p, std::string_view bytes);
/// Why a test that writes `bytes` below `dir` cannot run there (the disk has
/// less room), or nothing. A full disk is no fault of the program's: the few
/// tests that write hundreds of megabytes ask first and are skipped with the
/// figures, instead of failing with a cut file, e.g.
///   if (const auto why = test::short_of_room(dir, need)) GTEST_SKIP() << *why;
std::optional<std::string> short_of_room(const std::filesystem::path& dir, std::uintmax_t bytes);
/// The folder of the one unfinished set ("<name>.unvollstaendig-<time>") that
/// a failed run left below `base`; throws when there is not exactly one.
std::filesystem::path unfinished_set(const std::filesystem::path& base, std::string_view name = "CSVs");
/// The repo's source folder (examples/, assets/, tests/data/).
std::filesystem::path source_dir();
/// Every example closing of the repository (examples/*.json), sorted by name.
std::vector<std::filesystem::path> example_paths();

}  // namespace kfk::test
