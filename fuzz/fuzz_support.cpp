#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <typeinfo>

#include <unistd.h>

#include "core/assets.hpp"

namespace kfk::fuzz {

namespace fs = std::filesystem;

namespace {

// Every run rewrites a few dozen small files. On ext4 a file that is emptied
// and written again is flushed to the disk when it is closed, which would
// leave the fuzzer waiting most of the time; a memory file system is used
// where there is one.
fs::path scratch_base() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

fs::path make_scratch_dir() {
    std::string pattern = (scratch_base() / "kfk-fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of pattern,
    // which afterwards holds the name of the new folder.
    if (!::mkdtemp(pattern.data())) fail("cannot create the scratch folder");
    return pattern;
}

void remove_scratch_dir() {
    std::error_code ignored;
    fs::remove_all(scratch_dir(), ignored);
}

}  // namespace

const fs::path& scratch_dir() {
    // Never destroyed: the clean-up at exit needs the path, and a static
    // object made here would be destroyed before the handler it registers
    // runs (exit handlers run in the reverse order of their registration).
    static const fs::path* const dir = [] {
        const auto* made = new fs::path(make_scratch_dir());
        std::atexit(remove_scratch_dir);
        return made;
    }();
    return *dir;
}

void silence_standard_output() {
    if (!std::freopen("/dev/null", "w", stdout)) fail("cannot silence standard output");
}

void use_tiny_assets() {
    const fs::path base = scratch_dir() / "application";
    write_bytes(base / "assets" / "legal" / "index.xml", "<DataSet/>\n");
    write_bytes(base / "assets" / "legal" / "documents" / "Handbuch.pdf", "%PDF-1.4\n");
    set_application_dir(base);
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the file as late as close(), so the stream is tested after it; an
    // earlier test could miss a full disk.
    out.close();
    if (!out) fail("cannot write " + file.string());
}

void fail(std::string_view what) {
    std::fprintf(stderr, "\n*** invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

void expect_runtime_error(const std::exception& e) {
    if (dynamic_cast<const std::runtime_error*>(&e) == nullptr)
        fail(std::string("unexpected exception ") + typeid(e).name() + ": " + e.what());
    if (std::string_view(e.what()).empty()) fail("error without a description");
}

void remove_unfinished_sets(const std::filesystem::path& base) {
    std::error_code ec;
    // A missing base sets ec and the loop is skipped; a failing increment(ec) ends it without an
    // exception.
    for (auto it = std::filesystem::directory_iterator(base, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().find(".unvollstaendig-") == std::string::npos) continue;
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

}  // namespace kfk::fuzz
