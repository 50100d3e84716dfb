// Records longer than the CSV readers hold: read again from the file, field
// by field, so that the filtered export copies them whole in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/block_file.hpp"

namespace kfk::csv_detail {

/// The fields at `columns` (indices, any order) of the record that begins at
/// byte `offset` of `file`, quotes undone, each cut after `limit` bytes;
/// a column the record lacks is empty.
std::vector<std::string> long_record_fields(const std::filesystem::path& file, std::uint64_t offset,
                                            const std::vector<std::size_t>& columns, std::size_t limit);

/// Writes that record to `writer` as write_csv_record() writes its fields,
/// filled up with empty fields to `width`.
void copy_long_record(const std::filesystem::path& file, std::uint64_t offset, std::size_t width, BlockFile& writer);

}  // namespace kfk::csv_detail
