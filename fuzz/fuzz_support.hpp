// What the fuzz targets share: a private scratch folder per fuzzer process,
// a tiny asset base, quiet standard output and whole-file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace kfk::fuzz {

/// A folder of this process's own, created on first use and removed at exit.
const std::filesystem::path& scratch_dir();

/// The engine's diagnostic lines go to standard output; at thousands of runs a
/// second they would only slow the fuzzer down. libFuzzer reports on stderr.
void silence_standard_output();

/// Points the engine at a minimal asset base in the scratch folder, so that
/// every run copies two tiny files instead of the real PDF documents.
void use_tiny_assets();

std::string read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

/// Removes the unfinished sets ("<name>.unvollstaendig-<time>") that failed
/// runs left in `base`; at thousands of runs they would fill the disk.
void remove_unfinished_sets(const std::filesystem::path& base);

/// An invariant broken: prints what and stops the process so that libFuzzer
/// keeps the input as a crash.
[[noreturn]] void fail(std::string_view what);

/// Errors the engine may raise for hostile input are runtime errors with a
/// description. A logic error, an out-of-range access or anything that is no
/// std::exception at all is a fault in the code.
void expect_runtime_error(const std::exception& e);

}  // namespace kfk::fuzz
