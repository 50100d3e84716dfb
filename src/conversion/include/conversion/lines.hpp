// Line records: lines, lines_vat, itemamounts, subitems and line references.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "conversion/closing_state.hpp"

namespace kfk {

/// What the lines of a receipt take over from it.
struct ReceiptContext {
    /// BON_ID as written in the rows (text rendering of head `id`).
    std::string bon_id;
    /// BON_ID in plain rendering, for log records.
    std::string bon_id_plain;
    /// POS_TERMINAL_ID of the receipt's lines, in plain rendering.
    std::string pos_id;
};

/// Business-case types that give a lines row; a type qualifies when one of
/// these names occurs in it.
extern const std::array<std::string_view, 25> BONPOS_TYPES;

/// True when one of the BONPOS_TYPES names occurs in `type` (case-sensitive).
bool is_bonpos_type(std::string_view type);

/// Writes the rows of one entry of a receipt's `data`.`lines`, in the order:
/// reference, lines_vat, lines, itemamounts, subitems. A line that gives no
/// lines row (a business case without `type`, or of a type that is no
/// position) gives no reference or lines_vat row either. Faults the line can
/// live with are logged here; the others are thrown for the receipt's guard
/// (one thrown before the lines row is written leaves none of the line's rows).
void write_line(RunState& run, const ClosingState& closing, const ReceiptContext& receipt, const json::Value& line);

}  // namespace kfk
