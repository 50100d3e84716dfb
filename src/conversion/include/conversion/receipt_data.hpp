// The receipt rows taken from a transaction's `data` and `security`:
// transactions_vat, datapayment and transactions_tse.
#pragma once

#include <string>
#include <string_view>

#include "conversion/closing_state.hpp"
#include "conversion/lines.hpp"

namespace kfk {

/// transactions_vat rows from data `amounts_per_vat_id`; stops with a warning
/// at the first entry that lacks a value.
void write_transactions_vat(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                            const json::Value& data);

/// datapayment rows from data `payment_types`; stops with a warning at the
/// first entry without `type` or `amount`.
void write_datapayment(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                       const json::Value& data);

/// The transactions_tse row when the transaction has `security`.`tse`; an
/// unreadable TSE object gives a warning and no row.
void write_transactions_tse(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                            const json::Value& transaction);

/// TSE_VORGANGSDATEN: line feeds become a backslash and "n", then the quoting
/// rule applies. Nothing else is touched: a CSV reader gets the register's
/// bytes back, line feeds aside, and auditors check the TSE signature over them.
std::string tse_process_data_field(std::string_view process_data);

}  // namespace kfk
