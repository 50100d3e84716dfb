/*
 * Runs BlockFile against real files, for the bytes that arrive and for how failures are reported.
 * One test fills a file through write() and through the public pending text, then reads it back
 * after close(). The other provokes an error on opening and one on closing, and expects a
 * FileSystemError naming the step and the path.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/block_file.hpp"
#include "core/system_errors.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;

// Small records go through the buffer, large runs straight to the file: the
// bytes must still arrive in the order they were given.
TEST(BlockFile, MixedSmallAndLargeWritesKeepTheirOrder) {
    test::TempDir dir;
    // Longer than a whole block, so the short record before it must reach the file first.
    const std::string large(BlockFile::BLOCK + 17, 'L');
    std::string expected;
    {
        BlockFile file(dir / "t;ä x.csv");
        for (const std::string& piece : {std::string("a;b\r\n"), large, std::string("c\r\n")}) {
            file.write(piece);
            expected += piece;
        }
        // Bypasses write(), so close() has to write out what is still pending.
        file.pending += "d\r\n";
        expected += "d\r\n";
        file.close();
    }
    EXPECT_EQ(test::read_file(dir / "t;ä x.csv"), expected);
}

TEST(BlockFile, FailuresNameTheFile) {
    test::TempDir dir;
    KFK_LINK_OR_SKIP(fs::create_symlink(dir / "elsewhere.csv", dir / "link.csv"));
    try {
        BlockFile file(dir / "link.csv");
        FAIL() << "a link was followed";
    } catch (const FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find("Anlegen von " + (dir / "link.csv").string()), std::string::npos)
            << e.what();
    }
    // The link's target does not exist, so following the link would have created it.
    EXPECT_FALSE(fs::exists(dir / "elsewhere.csv"));

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    BlockFile full("/dev/full");
    full.pending = "x\r\n";
    try {
        full.close();
        FAIL() << "a write to a full device passed";
    } catch (const FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find("Schreiben von /dev/full fehlgeschlagen"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace kfk
