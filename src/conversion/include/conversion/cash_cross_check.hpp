// The per-closing cash cross-check of the fiscal audit: the closing's cash
// amount against the sum of its cash payment rows.
#pragma once

#include "conversion/closing_state.hpp"

namespace kfk {

/// Takes the closing's cash amount (after recalculation) when the audit is on,
/// else 0; resets the cash sum.
void begin_cash_cross_check(const RunState& run, ClosingState& closing);
/// Logs "INFO: Barbeträge von <Z_NR> passen" or the difference line.
void finish_cash_cross_check(const ClosingState& closing);

}  // namespace kfk
