// What stands in a table's place of a set, on Windows: only a regular file is
// read; a folder, a path that leaves the set and a reparse point (a symbolic
// link or a junction, also one on the way) are named for what they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_support.hpp"
#include "validation/set_file.hpp"

namespace {

namespace fs = std::filesystem;
using kfk::validation::open_set_file;
using kfk::validation::SetFileKind;

TEST(SetFileOnWindows, TellsWhatStandsInATablesPlace) {
    kfk::test::TempDir dir;
    const fs::path set = dir / "Satz Łódź; 1";
    kfk::test::write_file(set / "pa.csv", "Z_KASSE_ID;\r\n");
    kfk::test::write_file(dir / "fremd.csv", "draußen\r\n");
    fs::create_directories(set / "ordner.csv");
    struct Case {
        const char* what;
        fs::path relative;
        SetFileKind kind;
    };
    const Case cases[] = {
        {"a regular file", "pa.csv", SetFileKind::regular},
        {"nothing", "fehlt.csv", SetFileKind::missing},
        {"a folder", "ordner.csv", SetFileKind::directory},
        {"a path leaving the set", "..\\fremd.csv", SetFileKind::link},
        {"an absolute path", dir / "fremd.csv", SetFileKind::link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = open_set_file(set, c.relative);
        EXPECT_EQ(file.kind(), c.kind);
        EXPECT_EQ(file.readable(), c.kind == SetFileKind::regular);
    }
    auto table = open_set_file(set, "pa.csv");
    EXPECT_EQ(table.read_head(4), "Z_KA");
    EXPECT_EQ(table.read_all(1024), "Z_KASSE_ID;\r\n");
}

TEST(SetFileOnWindows, AReparsePointIsNamedAndNotFollowed) {
    kfk::test::TempDir dir;
    const fs::path set = dir / "Satz";
    kfk::test::write_file(dir / "fremd.csv", "geheim\r\n");
    kfk::test::write_file(dir / "draussen" / "pa.csv", "geheim\r\n");
    fs::create_directories(set);
    std::error_code file_link, folder_link;
    fs::create_symlink(dir / "fremd.csv", set / "pa.csv", file_link);
    fs::create_directory_symlink(dir / "draussen", set / "unter", folder_link);
    if (file_link || folder_link)
        GTEST_SKIP() << "this system makes no symbolic links (no privilege, or wine without them): "
                     << (file_link ? file_link : folder_link).message();
    EXPECT_EQ(open_set_file(set, "pa.csv").kind(), SetFileKind::link);
    EXPECT_EQ(open_set_file(set, fs::path("unter") / "pa.csv").kind(), SetFileKind::link);
}

}  // namespace
