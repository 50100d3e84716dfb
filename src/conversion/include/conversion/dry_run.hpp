// One closing file converted alone into rows that stay in memory: a dry run
// of the conversion, so a file the run would refuse is found before the run
// starts (the wizard's file check asks this of every file that passed the
// repair engine).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.hpp"

namespace kfk {

/// How converting one closing file alone went.
struct ClosingTrial {
    /// The conversion's own reader's verdict and its description.
    ReadOutcome outcome = ReadOutcome::ok;
    std::string read_error;
    /// The document holds no `cash_point_closing` object.
    bool not_a_closing = false;
    /// Mandatory keys the closing lacks; the run skips such a closing.
    std::vector<std::string> missing_keys;
    /// The fault that ended the conversion of the closing (and so the run),
    /// with the JSON path of the value at fault where there is one.
    std::optional<std::string> failure;
};

/// Reads and converts the file exactly as a run converts each of its files,
/// writing no file and no log record. Defined beside the run's own steps.
ClosingTrial convert_closing_alone(const std::filesystem::path& path);

/// Nothing when the run would convert the file; else why not, in German
/// ("keine Kassenabschluss-Datei", "ungültiger Zahlenwert NaN in Zeile 143", ...).
std::optional<std::string> dry_run_closing(const std::filesystem::path& path);

/// The first NaN, Infinity or -Infinity outside a string and its line (from
/// 1): literals the repair engine accepts but the conversion's reader refuses.
struct NonFiniteLiteral {
    std::string literal;
    std::size_t line = 0;
};
std::optional<NonFiniteLiteral> find_non_finite_literal(std::string_view text);

}  // namespace kfk
