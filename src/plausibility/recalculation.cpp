/*
 * Runs the recalculations one at a time: each summing function starts a fresh accumulator, walks
 * the list once and converts the result. The accumulators are the ones the single walk feeds,
 * which keeps both forms in step. Cash per currency is derived from payment types already summed,
 * not from transactions.
 */
#include "plausibility/recalculation.hpp"

#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/day_sums.hpp"

namespace kfk {

using namespace sums;  // the building blocks of the recalculation

namespace {

// The type of `sum` picks the matching `add_transaction`. List order has to be kept, because
// floating-point sums depend on the order of their terms.
template <typename Sum>
void add_transactions(Sum& sum, const json::Array& transactions) {
    for (const json::Value& transaction : transactions) add_transaction(sum, transaction);
}

}  // namespace

double recalculate_full_amount(const json::Array& transactions) {
    FullAmountSum sum;
    add_transactions(sum, transactions);
    return full_amount_of(sum);
}

double recalculate_cash_amount(const json::Array& transactions) {
    CashAmountSum sum;
    add_transactions(sum, transactions);
    return cash_amount_of(sum);
}

json::Array recalculate_business_cases(const json::Value& closing) {
    BusinessCaseSums sums(closing);
    add_transactions(sums, transactions_of(closing));
    return business_cases_of(sums);
}

json::Array recalculate_payment_types(const json::Array& transactions) {
    PaymentTypeSums sums;
    add_transactions(sums, transactions);
    return payment_types_of(sums);
}

json::Array recreate_cash_per_currency_based_on_payment_types(const json::Array& payment_types) {
    json::Array result;
    for (const json::Value& payment : payment_types) {
        if (!is_text(member_or_null(&payment, "type"), "Bar")) continue;
        json::Value code = value_or(payment, "foreign_currency_code", "");
        // Covers a missing key, which arrives here as the empty text, as well as null and an
        // explicit empty text.
        if (!is_given_currency_code(code)) code = "EUR";
        const json::Value foreign_amount = value_or(payment, "foreign_currency_amount", 0);
        // A foreign amount other than zero wins: foreign 20 with amount 18.5 gives 20, while
        // foreign 0 with amount 50 gives 50.
        json::Value amount = foreign_amount == json::Value(0) ? value_or(payment, "amount", 0) : foreign_amount;
        // Not merged per currency: each cash payment type keeps its own entry,
        // named after it in the custom field.
        result.emplace_back(json::Object{{"currency_code", std::move(code)},
                                         {"amount", std::move(amount)},
                                         {"custom_fields",
                                          json::Object{{"custom_tr_payment", value_or(payment, "name", "")}}}});
    }
    log::info("INFO: Recreated cash per currency for business day: " + compact_json(json::Value(result)));
    return result;
}

const json::Value* find_entry_with_non_number_amount(const json::Value& closing) {
    // A bad value in the VAT definitions hides one in the transactions, since the search ends at
    // the first hit.
    if (const json::Value* e = first_non_number_in_vat_definitions(closing)) return e;
    for (const json::Value& transaction : transactions_of(closing)) {
        if (const json::Value* e = first_non_number_in_transaction(transaction)) return e;
    }
    return nullptr;
}

}  // namespace kfk
