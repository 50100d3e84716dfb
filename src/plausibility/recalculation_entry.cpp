// The per-closing step: decide whether the totals are missing, recalculate
// them, then compare every reported total and complete the VAT definitions.

#include <cmath>

#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/comparison.hpp"
#include "plausibility/recalculation.hpp"

namespace kfk {

using namespace sums;  // the building blocks of the recalculation

namespace {

bool is_zero(const json::Value& amount) { return amount.is_number() && amount.to_double() == 0.0; }

bool is_empty_list(const json::Value& v) { return v.is_array() && v.as_array().empty(); }

// An amount that no sum can take: no number, or a number beyond the range of
// a double (a literal such as 1e400), which would make every total infinite.
bool is_unusable_amount(const json::Value& v) { return !v.is_number() || !std::isfinite(v.to_double()); }

// The first entry of the list whose value under one of the keys is present but no usable number.
const json::Value* first_with_non_number(const json::Array* entries, std::initializer_list<std::string_view> keys) {
    if (!entries) return nullptr;
    for (const json::Value& entry : *entries) {
        for (std::string_view key : keys) {
            const json::Value* v = member_or_null(&entry, key);
            if (v && is_unusable_amount(*v)) return &entry;
        }
    }
    return nullptr;
}

const json::Value* first_non_number_in_receipt(const json::Value& data) {
    if (const json::Value* e = first_with_non_number(list_member(&data, "amounts_per_vat_id"), {"incl_vat"})) return e;
    if (const json::Array* lines = list_member(&data, "lines")) {
        for (const json::Value& line : *lines) {
            const json::Array* entries = list_member(member_or_null(&line, "business_case"), "amounts_per_vat_id");
            if (const json::Value* e = first_with_non_number(entries, {"incl_vat"})) return e;
        }
    }
    return first_with_non_number(list_member(&data, "payment_types"), {"amount", "foreign_amount"});
}

void store_recalculated_totals(const json::Value& closing, json::Value& cash_statement,
                               const json::Array& transactions) {
    json::Object& payment = cash_statement.at("payment").as_object();
    payment.set("cash_amount", recalculate_cash_amount(transactions));
    payment.set("full_amount", recalculate_full_amount(transactions));
    cash_statement.as_object().set("business_cases", recalculate_business_cases(closing));
    const json::Array& payment_types = payment.set("payment_types", recalculate_payment_types(transactions)).as_array();
    json::Array cash_per_currency = recreate_cash_per_currency_based_on_payment_types(payment_types);
    payment.set("cash_amounts_by_currency", std::move(cash_per_currency));
    log::info("INFO: Recalculated payment types:");
    log::info(compact_json(*payment.find("payment_types")));
}

}  // namespace

const json::Value* find_entry_with_non_number_amount(const json::Value& closing) {
    const json::Value* definitions =
        closing.find_path({"head", "company", "location", "cash_register", "vat_definitions"});
    if (definitions && definitions->is_array()) {
        if (const json::Value* e = first_with_non_number(&definitions->as_array(), {"percentage"})) return e;
    }
    for (const json::Value& transaction : transactions_of(closing)) {
        if (!is_receipt(transaction)) continue;
        const json::Value* data = object_member(transaction, "data");
        if (!data) continue;
        if (const json::Value* e = first_non_number_in_receipt(*data)) return e;
    }
    return nullptr;
}

std::optional<bool> check_if_recalculation_of_business_case_and_full_amount_is_required(json::Value& closing,
                                                                                         json::Value& cash_statement) {
    const bool business_cases_empty = is_empty_list(cash_statement.at("business_cases"));
    if (business_cases_empty)
        log::info("INFO: No business cases found, will try to recalculate them based on the transactions.");
    const json::Value& payment = cash_statement.at("payment");
    const bool full_amount_zero = is_zero(payment.at("full_amount"));
    if (full_amount_zero) log::info("INFO: Full amount is 0.00, will try to recalculate it based on the transactions.");
    const bool cash_amount_zero = is_zero(payment.at("cash_amount"));
    if (cash_amount_zero) log::info("INFO: Cash amount is 0.00, will try to recalculate it based on the transactions.");

    const json::Array& transactions = transactions_of(closing);
    if (transactions.empty()) {
        log::warning(
            "WARNING: Transactions does not exist, could be an empty business day. No recalculation possible.");
        return std::nullopt;
    }
    log::info("INFO: Found transactions");

    // A text, null or bool where an amount or a rate belongs would stop the
    // whole run in the middle of a sum, and a number beyond the range of a
    // double would make the totals infinite. It is a fault of this one
    // closing: keep its totals as reported and go on.
    if (const json::Value* entry = find_entry_with_non_number_amount(closing)) {
        log::warning("WARNING: Recalculation skipped, value is not a number: " + compact_json(*entry));
        check_for_undocumented_vat_id(closing);
        return false;
    }

    bool recalculation_executed = false;
    if (business_cases_empty && full_amount_zero && cash_amount_zero) {
        log::info("INFO: Recalculating business cases, full and cash amounts.");
        recalculation_executed = true;
        store_recalculated_totals(closing, cash_statement, transactions);
    } else {
        say("INFO: No recalculation of business cases, full and cash amounts required.");
    }

    check_for_mismatch_of_calculated_to_reported_amounts(closing, cash_statement);
    check_for_undocumented_vat_id(closing);
    return recalculation_executed;
}

}  // namespace kfk
