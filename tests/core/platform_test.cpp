#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/path_text.hpp"
#include "core/platform/file_entry.hpp"
#include "core/platform/file_handle.hpp"
#include "core/platform/folder_lock.hpp"
#include "core/platform/renames.hpp"
#include "core/platform/thread_object.hpp"
#include "core/system_errors.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::LockTry;
using platform::OpenFor;

// Links need a system that lets this user make them (POSIX always; Windows
// only with developer mode or the right to, and never through mingw's
// std::filesystem): without, the tests of links have nothing to test.
#define MAKE_LINK_OR_SKIP(make)                                                        \
    do {                                                                               \
        try {                                                                          \
            make;                                                                      \
        } catch (const fs::filesystem_error& e) {                                      \
            GTEST_SKIP() << "this system makes no symbolic links here: " << e.what(); \
        }                                                                              \
    } while (false)

// Two handles on one folder, as two jobs would hold them: whatever the first
// holds decides what the second may take.
TEST(PlatformFolderLock, SecondHandleMeetsTheFirstLock) {
    struct Case {
        bool first_exclusive;
        bool second_exclusive;
        LockTry expected;
    };
    for (const Case& c : {Case{false, false, LockTry::taken}, Case{false, true, LockTry::busy},
                          Case{true, false, LockTry::busy}, Case{true, true, LockTry::busy}}) {
        SCOPED_TRACE(std::to_string(c.first_exclusive) + std::to_string(c.second_exclusive));
        test::TempDir dir;
        const fs::path folder = dir / "Ausgabe Łódź;1";
        fs::create_directory(folder);
        int error = 0;
        const platform::FolderHandle first = platform::open_folder_handle(folder, error);
        const platform::FolderHandle second = platform::open_folder_handle(folder, error);
        ASSERT_NE(first, platform::NO_FOLDER_HANDLE);
        ASSERT_NE(second, platform::NO_FOLDER_HANDLE);
        ASSERT_EQ(platform::try_lock_folder(first, c.first_exclusive), LockTry::taken);
        EXPECT_EQ(platform::try_lock_folder(second, c.second_exclusive), c.expected);
        platform::close_folder_handle(first);  // closing releases
        EXPECT_EQ(platform::try_lock_folder(second, true), LockTry::taken);
        platform::close_folder_handle(second);
    }
}

// A writer that hands its folder on as a reader lets other readers in, and
// no writer.
TEST(PlatformFolderLock, ExclusiveChangedToSharedAdmitsReadersOnly) {
    test::TempDir dir;
    int error = 0;
    const platform::FolderHandle writer = platform::open_folder_handle(dir.path(), error);
    const platform::FolderHandle other = platform::open_folder_handle(dir.path(), error);
    ASSERT_EQ(platform::try_lock_folder(writer, true), LockTry::taken);
    ASSERT_EQ(platform::try_lock_folder(writer, false), LockTry::taken);
    EXPECT_EQ(platform::try_lock_folder(other, true), LockTry::busy);
    EXPECT_EQ(platform::try_lock_folder(other, false), LockTry::taken);
    platform::close_folder_handle(writer);
    platform::close_folder_handle(other);
}

TEST(PlatformFolderLock, MissingFolderGivesTheReason) {
    test::TempDir dir;
    int error = 0;
    EXPECT_EQ(platform::open_folder_handle(dir / "fehlt", error), platform::NO_FOLDER_HANDLE);
    EXPECT_EQ(error, ENOENT);
}

TEST(PlatformFiles, EntryKindsWithoutFollowingLinks) {
    test::TempDir dir;
    test::write_file(dir / "datei.csv", "x");
    fs::create_directory(dir / "ordner");
    MAKE_LINK_OR_SKIP(fs::create_symlink(dir / "datei.csv", dir / "link-datei"));
    fs::create_directory_symlink(dir / "ordner", dir / "link-ordner");
    fs::create_symlink(dir / "fehlt", dir / "link-ins-leere");
    EXPECT_EQ(platform::entry_kind(dir / "fehlt"), EntryKind::none);
    EXPECT_EQ(platform::entry_kind(dir / "datei.csv"), EntryKind::regular);
    EXPECT_EQ(platform::entry_kind(dir / "ordner"), EntryKind::folder);
    for (const char* link : {"link-datei", "link-ordner", "link-ins-leere"})
        EXPECT_EQ(platform::entry_kind(dir / link), EntryKind::link) << link;
    EXPECT_EQ(platform::target_kind(dir / "link-ordner"), EntryKind::folder);
    EXPECT_EQ(platform::folder_identity(dir / "link-ordner"), 0u);
    EXPECT_NE(platform::folder_identity(dir / "ordner"), 0u);
    EXPECT_NE(platform::folder_identity(dir / "ordner"), platform::folder_identity(dir.path()));
}

// A link planted where the engine writes must never lead the write elsewhere.
TEST(PlatformFiles, WritesRefuseALinkInTheFilesPlace) {
    test::TempDir dir;
    test::write_file(dir / "fremd.txt", "unberührt");
    MAKE_LINK_OR_SKIP(fs::create_symlink(dir / "fremd.txt", dir / "ziel.csv"));
    struct Case {
        OpenFor purpose;
        int error;
    };
    for (const Case& c : {Case{OpenFor::writing_truncated, ELOOP}, Case{OpenFor::appending, ELOOP},
                          Case{OpenFor::writing_new, EEXIST}, Case{OpenFor::reading_no_link, ELOOP}}) {
        EXPECT_EQ(platform::open_file(dir / "ziel.csv", c.purpose), -c.error) << static_cast<int>(c.purpose);
    }
    EXPECT_EQ(test::read_file(dir / "fremd.txt"), "unberührt");
}

// CR LF stays two bytes, and a name in UTF-8 text is the file's own name.
TEST(PlatformFiles, BytesAndUtf8NamesArriveUnchanged) {
    test::TempDir dir;
    const std::string name = "Kasse Łódź.json";
    const fs::path path = dir.path() / path_from_text(name);
    const int fd = platform::open_file(path, OpenFor::writing_new);
    ASSERT_GE(fd, 0);
    const std::string bytes = "a;b\r\nc\n\r\n";
    ASSERT_EQ(platform::write_some(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    ASSERT_EQ(platform::close_file(fd), 0);
    EXPECT_EQ(path_text(fs::directory_iterator(dir.path())->path().filename()), name);
    platform::OpenedFile opened;
    const int in = platform::open_file(path, OpenFor::reading);
    ASSERT_EQ(platform::describe_open_file(in, opened), 0);
    EXPECT_EQ(opened.kind, EntryKind::regular);
    EXPECT_EQ(opened.size, bytes.size());
    platform::close_file(in);
    EXPECT_EQ(test::read_file(path), bytes);
}

// A folder deeper than Windows' old limit of 260 characters, as an export
// below a long customer folder makes one: its listing holds its own entries
// (a listing cut at 260 characters shows another folder's), the whole tree
// is walked, and it is removed as a whole.
TEST(PlatformFolders, FolderDeeperThan260CharactersIsListedAndRemoved) {
    test::TempDir dir;
    const std::string levels = "abcdefg";
    fs::path deep = dir.path();
    for (const char c : levels) deep /= std::string(40, c);
    ASSERT_GT(fs::absolute(deep).native().size(), 300u);
    fs::create_directories(deep);
    test::write_file(deep / "transactions.csv", "x");
    test::write_file(deep.parent_path() / "neben.csv", "y");

    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(deep))
        names.push_back(path_text(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"transactions.csv"});
    names.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(deep.parent_path()))
        names.push_back(path_text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string(40, 'g'), "neben.csv"}));
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path()), {}),
              static_cast<std::ptrdiff_t>(levels.size() + 2));

    EXPECT_EQ(fs::remove_all(dir / std::string(40, 'a')), levels.size() + 2);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// What each thread's object held when it was destroyed, by thread.
std::mutex ended_mutex;
std::map<int, std::vector<std::string>> ended;

struct ThreadsCache {
    int thread = -1;
    std::map<std::string, std::unique_ptr<std::string>> entries;
    ~ThreadsCache() {
        std::vector<std::string> seen;
        for (const auto& [key, value] : entries) seen.push_back(key + "=" + *value);
        const std::lock_guard<std::mutex> lock(ended_mutex);
        ended[thread] = std::move(seen);
    }
};

// Every thread has its own object, destroyed once when the thread ends and
// with its contents intact (a thread_local with a destructor is not, with
// mingw-w64: its storage is freed first).
TEST(PlatformThreads, EachThreadsObjectIsDestroyedWithItsContentsWhenItEnds) {
    ended.clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            ThreadsCache& cache = platform::thread_object<ThreadsCache>();
            cache.thread = t;
            for (int k = 0; k < 3; ++k)
                cache.entries["k" + std::to_string(k)] = std::make_unique<std::string>(std::to_string(t));
            EXPECT_EQ(&platform::thread_object<ThreadsCache>(), &cache);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::lock_guard<std::mutex> lock(ended_mutex);
    ASSERT_EQ(ended.size(), 4u);
    for (const auto& [thread, seen] : ended) {
        const std::string t = std::to_string(thread);
        EXPECT_EQ(seen, (std::vector<std::string>{"k0=" + t, "k1=" + t, "k2=" + t}));
    }
}

TEST(PlatformRenames, NoReplaceLeavesBothNamesAsTheyWere) {
    test::TempDir dir;
    fs::create_directory(dir / "neu");
    fs::create_directory(dir / "alt");
    test::write_file(dir / "alt" / "mein.txt", "1");
    EXPECT_EQ(platform::rename_no_replace(dir / "neu", dir / "alt"), EEXIST);
    EXPECT_TRUE(fs::is_directory(dir / "neu"));
    EXPECT_EQ(test::read_file(dir / "alt" / "mein.txt"), "1");
    EXPECT_EQ(platform::rename_no_replace(dir / "neu", dir / "frei"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "frei"));
}

TEST(PlatformRenames, FileInUseAsksToCloseIt) {
    const FileInUseError error(fs::path("Export") / "CSVs" / "cashpointclosing.csv");
    EXPECT_EQ(std::string(error.what()),
              "Die Datei " + path_text((fs::path("Export") / "CSVs" / "cashpointclosing.csv").make_preferred()) +
                  " ist in einem anderen Programm geöffnet. Bitte schließen Sie sie und starten Sie "
                  "den Export erneut.");
}

}  // namespace
}  // namespace kfk
