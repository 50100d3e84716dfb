#include "report/files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace kfk::report {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

std::string hex(const unsigned char* bytes, unsigned int n) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * n);
    for (unsigned int i = 0; i < n; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0f];
    }
    return text;
}

std::string utf8(const fs::path& path) {
    const auto u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

}  // namespace

std::string sha256_of_file(const fs::path& file) {
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in) throw std::runtime_error("Die Datei " + utf8(file) + " kann nicht gelesen werden.");
    const std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 ist nicht verfügbar.");
    std::array<unsigned char, 1 << 16> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0)
        EVP_DigestUpdate(ctx.get(), buffer.data(), n);
    if (std::ferror(in.get())) throw std::runtime_error("Die Datei " + utf8(file) + " kann nicht gelesen werden.");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
    return hex(digest.data(), length);
}

std::vector<FileEntry> describe_files(const std::vector<fs::path>& files) {
    std::vector<FileEntry> entries;
    for (const fs::path& file : files) entries.push_back({utf8(file), fs::file_size(file), sha256_of_file(file)});
    return entries;
}

std::vector<FileEntry> describe_folders(const fs::path& base, const std::vector<fs::path>& folders) {
    std::vector<FileEntry> entries;
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(fs::symlink_status(folder))) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.is_symlink()) continue;
            entries.push_back({utf8(entry.path().lexically_relative(base)), entry.file_size(),
                               sha256_of_file(entry.path())});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace kfk::report
