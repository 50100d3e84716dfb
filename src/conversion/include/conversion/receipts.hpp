// Receipt records: transactions, references, allocation_groups,
// transactions_vat, datapayment and transactions_tse; lines go on to the line writers.
#pragma once

#include "conversion/closing_state.hpp"

namespace kfk {

/// Writes all rows of one entry of the closing's `transactions`. A fault inside
/// the transaction abandons the rest of it (reported on the console and in the
/// log) and never ends the run; the rows written before it stay.
void write_transaction(RunState& run, ClosingState& closing, const json::Value& transaction);

}  // namespace kfk
