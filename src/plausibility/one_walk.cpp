/*
 * Feeds every transaction to five accumulators side by side and keeps what each one logs in a
 * transcript of its own. `gather` runs the whole walk before handing the object out, so the
 * getters work on finished sums. Each getter first repeats its transcript and then turns its
 * accumulator into the figure.
 */
#include "plausibility/one_walk.hpp"

#include "plausibility/sums.hpp"

namespace kfk {

namespace {

// Feeds one accumulator with what its recalculation's walk logs and says kept in `said`.
template <typename Sum>
void add_saying_into(CapturedOutput& said, Sum& sum, const json::Value& transaction) {
    // Covers this one call alone: the five recalculations take turns within a transaction, yet
    // each one's output lands in its own transcript.
    const CaptureScope scope(said);
    sums::add_transaction(sum, transaction);
}

}  // namespace

// The VAT definitions are searched before any transaction, the same order
// `find_entry_with_non_number_amount` uses. The cast selects the read-only `vat_definitions_of`.
RecalculationFromOneWalk::RecalculationFromOneWalk(json::Value& closing)
    : closing_(closing),
      first_non_number_(sums::first_non_number_in_vat_definitions(closing)),
      business_cases_(closing),
      vat_ids_(sums::vat_definitions_of(static_cast<const json::Value&>(closing))) {}

std::unique_ptr<RecalculationFromOneWalk> RecalculationFromOneWalk::gather(json::Value& closing) {
    try {
        std::unique_ptr<RecalculationFromOneWalk> figures(new RecalculationFromOneWalk(closing));
        for (const json::Value& transaction : sums::transactions_of(closing)) figures->add_transaction(transaction);
        return figures;
    } catch (...) {
        // Nothing was changed or said: the figure-by-figure check starts clean.
        return nullptr;
    }
}

void RecalculationFromOneWalk::add_transaction(const json::Value& transaction) {
    // Once an entry is found it stays, so the earliest one in list order is reported.
    if (!first_non_number_) first_non_number_ = sums::first_non_number_in_transaction(transaction);
    add_saying_into(full_amount_said_, full_amount_, transaction);
    add_saying_into(cash_amount_said_, cash_amount_, transaction);
    add_saying_into(business_cases_said_, business_cases_, transaction);
    add_saying_into(payment_types_said_, payment_types_, transaction);
    add_saying_into(vat_ids_said_, vat_ids_, transaction);
}

double RecalculationFromOneWalk::full_amount() {
    full_amount_said_.repeat();
    return sums::full_amount_of(full_amount_);
}

double RecalculationFromOneWalk::cash_amount() {
    cash_amount_said_.repeat();
    return sums::cash_amount_of(cash_amount_);
}

json::Array RecalculationFromOneWalk::business_cases() {
    business_cases_said_.repeat();
    return sums::business_cases_of(business_cases_);
}

json::Array RecalculationFromOneWalk::payment_types() {
    payment_types_said_.repeat();
    return sums::payment_types_of(payment_types_);
}

void RecalculationFromOneWalk::complete_vat_definitions() {
    vat_ids_said_.repeat();
    // The closing is changed here and not during the walk, hence the lookup through the non-const
    // overload.
    sums::define_found_vat_ids(vat_ids_, sums::vat_definitions_of(closing_));
}

}  // namespace kfk
