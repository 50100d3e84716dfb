// Every figure the check of a closing needs, gathered in one walk over its
// transactions. A decoded closing is far larger than the processor's caches,
// so each further walk pays its memory reads again; one walk pays them once.
//
// Each recalculation's accumulator is fed in the order its own walk would
// feed it, so every sum is the same to the last bit. What a recalculation
// logs or says while it walks is kept apart, one transcript per
// recalculation, and said again whenever the check asks for that figure:
// the log and the console read as if the recalculation had run right then.
#pragma once

#include <memory>

#include "core/json_value.hpp"
#include "core/output_capture.hpp"
#include "plausibility/day_sums.hpp"
#include "plausibility/recalculation_source.hpp"

namespace kfk {

class RecalculationFromOneWalk final : public RecalculationSource {
public:
    /// Walks the closing's transactions once. The walk changes nothing and
    /// says nothing yet; when any value stops it (a text where an amount
    /// belongs, no VAT definitions, ...) it gives nullptr, and the caller
    /// recalculates figure by figure, which then meets the fault where it
    /// always has.
    static std::unique_ptr<RecalculationFromOneWalk> gather(json::Value& closing);

    const json::Value* first_entry_with_non_number_amount() override { return first_non_number_; }
    double full_amount() override;
    double cash_amount() override;
    json::Array business_cases() override;
    json::Array payment_types() override;
    void complete_vat_definitions() override;

private:
    explicit RecalculationFromOneWalk(json::Value& closing);
    void add_transaction(const json::Value& transaction);

    json::Value& closing_;
    const json::Value* first_non_number_ = nullptr;
    sums::FullAmountSum full_amount_;
    CapturedOutput full_amount_said_;
    sums::CashAmountSum cash_amount_;
    CapturedOutput cash_amount_said_;
    sums::BusinessCaseSums business_cases_;
    CapturedOutput business_cases_said_;
    sums::PaymentTypeSums payment_types_;
    CapturedOutput payment_types_said_;
    sums::UndocumentedVatIds vat_ids_;
    CapturedOutput vat_ids_said_;
};

}  // namespace kfk
