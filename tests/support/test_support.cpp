/*
 * Gives the suites their files: scratch folders, whole-file reading and writing, and the paths of
 * the example closings. Failures to read or write throw, so a test stops at the cause rather than
 * at a later comparison. Directory listings are either sorted or must hold exactly one match,
 * because the file system promises no order.
 */
#include "support/test_support.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>
#include <stdexcept>
#include <unistd.h>

namespace kfk::test {

namespace fs = std::filesystem;

// The process id keeps parallel test binaries apart, and the shared counter keeps folders within
// one process apart. The random part helps against leftovers of an earlier process with the same
// id.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             ("kfk-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                              std::to_string(rd() % 100000));
        // create_directory returns false when the folder already exists, so a folder is used only
        // if this call made it. Otherwise the next name is tried.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the whole test run.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path unfinished_set(const fs::path& base, std::string_view name) {
    const std::string prefix = std::string(name) + ".unvollstaendig-";
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    if (found.size() != 1) throw std::runtime_error("not exactly one unfinished set in " + base.string());
    return found.front();
}

void write_file(const fs::path& p, std::string_view bytes) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error that appears only then is still caught by the
    // check after it.
    out.close();
    if (!out) throw std::runtime_error("cannot write all of " + p.string() + " (disk full?)");
}

std::optional<std::string> short_of_room(const fs::path& dir, std::uintmax_t bytes) {
    std::error_code ec;
    const fs::space_info room = fs::space(dir, ec);
    // If the free space cannot be read, the test is allowed to run. The shift by 20 turns bytes
    // into whole MiB.
    if (ec || room.available >= bytes) return std::nullopt;
    return "the disk at " + dir.string() + " has " + std::to_string(room.available >> 20) + " MiB free, this test writes " +
           std::to_string(bytes >> 20) + " MiB";
}

fs::path source_dir() { return fs::path(KFK_SOURCE_DIR); }

std::vector<fs::path> example_paths() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(source_dir() / "examples"))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kfk::test
