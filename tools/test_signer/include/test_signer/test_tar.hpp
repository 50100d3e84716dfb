// Archives in the TSE's export layout for test data and the benchmark: ustar
// headers with valid checksums, members padded to whole blocks. Only the
// tests and the benchmarks write TARs; the programs read them.
#pragma once

#include <cstddef>
#include <string>

namespace kfk::tse {

/// A ustar header of a regular file (or of `type`) with a valid checksum.
std::string tar_header(const std::string& name, std::size_t size, char type = '0');

/// A member: its header, its bytes and the padding to the next block.
std::string tar_member(const std::string& name, const std::string& data);

}  // namespace kfk::tse
