// Closing totals: businesscases, cash_per_currency and payment.
#pragma once

#include "conversion/closing_state.hpp"

namespace kfk {

void write_business_cases(RunState& run, ClosingState& closing);
void write_cash_per_currency(RunState& run, ClosingState& closing);
/// Writes the payment rows; adds the amounts of "Bar" rows to the audit cash sum.
void write_payment_types(RunState& run, ClosingState& closing);

}  // namespace kfk
