// The parts of Bericht.json that are written in files of their own.
#pragma once

#include <cstdint>

#include "json_writer.hpp"
#include "report/report_data.hpp"

namespace kfk::report {

/// A count as the writer takes it.
inline std::uint64_t count(std::size_t n) { return static_cast<std::uint64_t>(n); }

/// "tse": the signature check's counts, finding kinds, counter breaks and
/// every flagged case, the long list rendered on `threads` threads.
void tse_json(JsonWriter& w, const TseSection& t, unsigned threads);

}  // namespace kfk::report
