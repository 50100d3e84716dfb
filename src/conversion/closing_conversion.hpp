// One closing document converted into the rows of the set: the part of a run
// that the run and the dry run of a single closing share.
#pragma once

#include <filesystem>
#include <string_view>

#include "conversion/closing_state.hpp"
#include "core/json_value.hpp"

namespace kfk {

/// The keys without which a closing is not converted at all.
inline constexpr std::string_view MANDATORY_CLOSING_KEYS[] = {"number", "taxonomy_version", "head", "security",
                                                              "cash_statement"};

bool has_mandatory_keys(const json::Value& closing);

/// Converts the closing in `document` (read from `path`) with the run's
/// state: its rows, log records and console lines. A closing without the
/// mandatory keys is left out with a warning.
void convert_closing(RunState& run, json::Value& document, const std::filesystem::path& path);

}  // namespace kfk
