// Reading a TSE's TAR exports for the cross-check with a set: every log
// message decoded and verified against the certificate named by its serial,
// the certificate chain checked, exact duplicates across overlapping exports
// dropped, and of the TSEs the set holds the Start and Finish logs kept whose
// transaction number lies in the set's range. Memory grows with those kept
// logs and a few bytes per message, never with the archives' size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tse/export_findings.hpp"

namespace kfk::tse {

struct TarFinishLog {
    std::uint64_t transaction_number = 0;
    std::uint64_t signature_counter = 0;
    std::optional<std::int64_t> log_time;
    std::string client_id;
    std::string process_type;
    std::string process_data;
    std::string signature;  ///< raw bytes
    bool additional_data = false;
};

struct TarStartLog {
    std::uint64_t transaction_number = 0;
    std::optional<std::int64_t> log_time;
    std::string client_id;
};

/// What the exports hold of one TSE the set names.
struct TseExport {
    std::string serial_hex;  ///< lower case
    std::size_t messages = 0;
    std::size_t duplicates = 0;
    std::size_t valid = 0, invalid = 0, unchecked = 0;
    std::vector<TarFinishLog> finishes;  ///< in range, in export order
    std::vector<TarStartLog> starts;     ///< in range
    std::string chain;                   ///< German: the chain and the root's fingerprint, or why it fails
    bool chain_valid = false;
};

/// The transaction numbers of one TSE that the set holds.
struct TanrRange {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

/// One archive to read: a stream of `size` bytes, read twice (certificates
/// first, then the log messages), and its name for findings and errors.
struct TarSource {
    std::istream* in = nullptr;
    std::uint64_t size = 0;
    std::string label;
};

struct ExportReading {
    std::vector<TseExport> tses;  ///< in order of the serials
    std::vector<ExportFinding> findings;
    std::size_t messages = 0;  ///< all messages read, duplicates and other TSEs included
};

/// Reads the archives: the certificates of all of them first, so that a
/// certificate-only export serves the others. `wanted`: per serial
/// (lower-case hex) the set's TANR range; the logs of other TSEs are counted,
/// not kept. `verify` false leaves out the EC verifications (the benchmark's
/// reference). Throws TarError with a German description for an archive or
/// member that cannot be read.
ExportReading read_tse_exports(const std::vector<TarSource>& sources, const std::map<std::string, TanrRange>& wanted,
                               bool verify = true);

/// The same for archive files.
ExportReading read_tse_export_files(const std::vector<std::filesystem::path>& files,
                                    const std::map<std::string, TanrRange>& wanted, bool verify = true);

}  // namespace kfk::tse
