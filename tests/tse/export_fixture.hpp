// The test exports of tools/tse_test_tar.py and the set converted from the
// closing they were made with; archives made by hand of the test TAR writer.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/parser_console.hpp"
#include "support/test_support.hpp"
#include "test_signer/test_tar.hpp"

namespace kfk::tse::test {

inline std::filesystem::path export_data() { return kfk::test::source_dir() / "tests/data/tse/tar"; }
inline std::filesystem::path export_tar(std::string_view name) { return export_data() / name; }

/// Converts the exports' closing into `dir`/out and gives its "CSVs" folder.
inline std::filesystem::path export_set(const kfk::test::TempDir& dir) {
    const std::filesystem::path input = dir / "json_Z0001_2024-01-02.json";
    kfk::test::write_file(input, kfk::test::read_file(export_data() / "json_Z0001_2024-01-02.json"));
    cli::ParserConsoleOptions options;
    options.json = {input.string()};
    options.outdir = (dir / "out").string();
    if (cli::run_cli_parser(options) != 0) throw std::runtime_error("conversion failed");
    return dir / "out" / "CSVs";
}

/// Writes the checksum of the header at `at` anew, after a test changed it.
inline void renew_checksum(std::string& tar, std::size_t at) {
    tar.replace(at + 148, 8, "        ");
    unsigned sum = 0;
    for (std::size_t i = at; i < at + 512; ++i) sum += static_cast<unsigned char>(tar[i]);
    std::string digits(6, '0');
    for (std::size_t i = 6; i-- > 0; sum >>= 3) digits[i] = static_cast<char>('0' + (sum & 7));
    tar.replace(at + 148, 7, digits + '\0');
}

/// An archive of the members, with the two zero blocks at its end.
inline std::string tar_of(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out;
    for (const auto& [name, data] : members) out += tar_member(name, data);
    return out + std::string(1024, '\0');
}

}  // namespace kfk::tse::test
