/*
 * Describes files by name, size and SHA-256 digest. A given list of files reuses the digests its
 * closings already carry and reads only the rest, one after the other; whole folders are walked
 * first and then digested on several threads. Both ways read through `sha256_of_file`, which takes
 * a file in pieces of 64 KiB, so memory does not grow with its size, and throws if it cannot be
 * read.
 */
#include "report/files.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/ordered_work.hpp"
#include "core/path_text.hpp"
#include "core/platform/file_handle.hpp"
#include "core/sha256.hpp"

namespace kfk::report {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// A digest the run took while it converted the file: the bytes it read.
const ClosingFacts* digest_taken(const std::vector<ClosingFacts>& closings, std::size_t i, const fs::path& file) {
    // The closing at the same place is tried first, which spares the search when both lists run
    // alike. Paths are compared as written: the same file spelled another way is not found and is
    // read again.
    const std::string name = file.string();
    if (i < closings.size() && closings[i].input_path == name && !closings[i].input_sha256.empty()) return &closings[i];
    for (const ClosingFacts& facts : closings)
        if (facts.input_path == name && !facts.input_sha256.empty()) return &facts;
    return nullptr;
}

// Digests of the files on `jobs` threads (0: every core), the largest first:
// a large table begun last would keep one thread busy after all others are
// done. A digest is wanted only once all are there, so no thread waits for
// another's file, whichever order they end in.
void digest_in_parallel(std::vector<FileEntry>& entries, const std::vector<fs::path>& paths, int jobs) {
    // Only these indices are sorted. `entries` and `paths` stay as they are, since place i in both
    // means the same file.
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return entries[a].size > entries[b].size; });
    const unsigned wanted = jobs > 0 ? static_cast<unsigned>(jobs) : usable_cores();
    // No more threads than files, and at least one, as the caller works too.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(wanted, std::max<std::size_t>(paths.size(), 1)));
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(paths.size());  // the first in list order is told
    const auto work = [&] {
        // `fetch_add` gives each place to exactly one thread, so the writes to `entries` and
        // `failures` never meet and need no lock.
        for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
            try {
                entries[order[k]].sha256 = sha256_of_file(paths[order[k]]);
            } catch (...) {
                // An exception that left a thread would end the program, so it is kept here and
                // the remaining files are still digested.
                failures[order[k]] = std::current_exception();
            }
        }
    };
    std::vector<std::jthread> helpers;
    // Counted from 1 because the calling thread takes a share: 4 threads mean 3 helpers.
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    // `failures` may be read only once every helper has ended.
    for (std::jthread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string sha256_of_file(const fs::path& file) {
    const std::unique_ptr<std::FILE, FileCloser> in(platform::open_read_stream(file));
    if (!in) throw std::runtime_error("Die Datei " + path_text(file) + " kann nicht gelesen werden.");
    Sha256 digest;
    std::array<char, 1 << 16> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) digest.update({buffer.data(), n});
    // `fread` returns 0 at the end and on an error alike; without this check the digest of a
    // half-read file would pass for that of the whole.
    if (std::ferror(in.get())) throw std::runtime_error("Die Datei " + path_text(file) + " kann nicht gelesen werden.");
    return digest.hex_digest();
}

std::vector<FileEntry> describe_files(const std::vector<fs::path>& files, const std::vector<ClosingFacts>& closings) {
    std::vector<FileEntry> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const ClosingFacts* taken = digest_taken(closings, i, files[i]))
            entries.push_back({path_text(files[i]), taken->input_size, taken->input_sha256});
        else
            entries.push_back({path_text(files[i]), fs::file_size(files[i]), sha256_of_file(files[i])});
    }
    return entries;
}

std::vector<FileEntry> describe_folders(const fs::path& base, const std::vector<fs::path>& folders, int jobs) {
    std::vector<FileEntry> entries;
    std::vector<fs::path> paths;
    for (const fs::path& folder : folders) {
        // `symlink_status` does not follow links, so a folder that is itself a link is skipped, as
        // is a missing one.
        if (!fs::is_directory(fs::symlink_status(folder))) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            // `is_regular_file` follows links and is true for a link to a file, hence the second
            // test.
            if (!entry.is_regular_file() || entry.is_symlink()) continue;
            entries.push_back({path_text(entry.path().lexically_relative(base)), entry.file_size(), {}});
            paths.push_back(entry.path());
        }
    }
    digest_in_parallel(entries, paths, jobs);
    // Sorted only after the digests are in: sorting earlier would part `entries` from `paths` and
    // give digests to the wrong names.
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace kfk::report
