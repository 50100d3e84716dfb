// Where the check of a closing takes its recalculated figures from. The check
// itself (recalculate what is missing, compare what is reported, complete the
// VAT definitions) is one sequence; the figures come either from running each
// recalculation afresh, one walk over the transactions per figure, or from a
// single walk made beforehand (plausibility/one_walk.hpp).
#pragma once

#include "core/json_value.hpp"

namespace kfk {

/// Each call stands for one run of a recalculation: it gives the figure and
/// logs and says, when it is called, what that run logs and says.
class RecalculationSource {
public:
    virtual ~RecalculationSource() = default;
    /// The first entry whose amount or rate no sum can take; nullptr for none.
    virtual const json::Value* first_entry_with_non_number_amount() = 0;
    virtual double full_amount() = 0;
    virtual double cash_amount() = 0;
    virtual json::Array business_cases() = 0;
    virtual json::Array payment_types() = 0;
    /// Appends the VAT ids used in receipt lines but not defined by the
    /// register to its VAT definitions.
    virtual void complete_vat_definitions() = 0;
};

/// Runs the recalculation on every call: a walk over the transactions each.
class RecalculationPerFigure final : public RecalculationSource {
public:
    explicit RecalculationPerFigure(json::Value& closing) : closing_(closing) {}
    const json::Value* first_entry_with_non_number_amount() override;
    double full_amount() override;
    double cash_amount() override;
    json::Array business_cases() override;
    json::Array payment_types() override;
    void complete_vat_definitions() override;

private:
    json::Value& closing_;
};

}  // namespace kfk
