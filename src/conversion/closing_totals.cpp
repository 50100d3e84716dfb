/*
 * Writes the rows for business cases, cash per currency and payment types from the cash statement
 * of a closing. The row key in ClosingState must be complete before, and the cash sum must be
 * reset before write_payment_types adds to it. Errors are treated differently: a bad entry in the
 * currency list is logged and ends that list, whereas the other two writers let exceptions pass to
 * the caller.
 */
#include "conversion/closing_totals.hpp"

#include <stdexcept>

#include "conversion/vat_split.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

namespace {

const json::Value& cash_statement_of(const ClosingState& st) { return st.closing.at("cash_statement"); }

void write_business_case_amount(RunState& run, const ClosingState& st, const json::Value& business_case,
                                const json::Value& amount) {
    const json::Value& incl_vat = amount.at("incl_vat");
    // Checked before anything is formatted, so numbers given as text are refused as well. The
    // error carries the address of the value, from which its path in the document can be worked
    // out for the message.
    if (!incl_vat.is_number())
        throw json::TypeError("Zahl erwartet, " + std::string(json::type_name(incl_vat.type())) + " gefunden", &incl_vat);
    const json::Value* id = amount.find("id");
    std::string net;
    std::string vat;
    // The key excl_vat alone decides whether the register's own split is taken.
    if (amount.contains("excl_vat")) {
        net = format_float(amount.at("excl_vat"), 2);
        vat = format_float(amount.at("vat"), 2);
    } else {
        const VatSplit split = calculate_vat(id ? *id : json::Value(), incl_vat);
        net = format_number(split.net, 2);
        vat = format_number(split.vat, 2);
    }
    run.csv.write_row(Table::businesscases, st.key,
                      {fix_string(business_case.find("type")), fix_string(business_case.find("name")),
                       fix_string(business_case.find("purchaser_agency_id")), fix_string(id),
                       format_float(incl_vat, 2), net, vat});
}

// The numeric value a payment row contributes to the cash cross-check.
double payment_amount_value(const json::Value* amount) {
    // Never fails: a missing amount, or text that is no decimal number, counts as 0.0, so the
    // cross-check shows a difference instead of stopping the conversion.
    if (!amount) return 0.0;
    if (amount->is_number()) return amount->to_double();
    double value = 0.0;
    if (amount->is_string() && parse_decimal_text(amount->as_string(), value)) return value;
    return 0.0;
}

// The comparison is exact, so "bar" or a type that is not a string does not count as cash.
bool is_cash_payment(const json::Value& payment_type) {
    const json::Value* type = payment_type.find("type");
    return type && type->is_string() && type->as_string() == "Bar";
}

}  // namespace

// Gives one row per VAT entry, not per business case: a case with three entries in
// amounts_per_vat_id yields three rows that repeat its type and name.
void write_business_cases(RunState& run, ClosingState& st) {
    for (const json::Value& business_case : cash_statement_of(st).at("business_cases").as_array())
        for (const json::Value& amount : business_case.at("amounts_per_vat_id").as_array())
            write_business_case_amount(run, st, business_case, amount);
}

void write_cash_per_currency(RunState& run, ClosingState& st) {
    const json::Value& cash_statement = cash_statement_of(st);
    const json::Value* amounts = cash_statement.at("payment").find("cash_amounts_by_currency");
    // The list is optional, and without it the table simply gets no rows for this closing.
    if (!amounts) return;
    // An unreadable entry ends this list only; the closing goes on.
    try {
        for (const json::Value& entry : amounts->as_array()) {
            const json::Value* currency = entry.find("currency_code");
            // Formatted before the row is written, so a bad amount leaves no half-filled row. If
            // the second of three entries is bad, the first row stays, and the second and third
            // are missing.
            const std::string amount = format_member_float(entry, "amount", 2);
            run.csv.write_row(Table::cash_per_currency, st.key,
                              {currency ? fix_string(*currency) : std::string(DEFAULT_CURRENCY), amount});
        }
    } catch (const MissingNumber&) {
        log::warning("WARNING: Error in reading cash_statement" + compact_json(cash_statement));
    } catch (const json::TypeError&) {
        log::warning("WARNING: Error in reading cash_statement" + compact_json(cash_statement));
    }
}

void write_payment_types(RunState& run, ClosingState& st) {
    const json::Value* payment_types = cash_statement_of(st).at("payment").find("payment_types");
    if (!payment_types) return;
    for (const json::Value& payment_type : payment_types->as_array()) {
        const json::Value* amount = payment_type.find("amount");
        run.csv.write_row(Table::payment, st.key,
                          {fix_string(payment_type.find("type")), fix_string(payment_type.find("name")),
                           format_member_float(payment_type, "amount", 2)});
        // Only cash counts towards the sum: with "Bar" 50.00, another type 20.00 and "Bar" 5.00,
        // it ends at 55.00. Without the fiscal audit check it is left alone.
        if (run.fiscalauditcheck && is_cash_payment(payment_type)) st.audit_cash_sum += payment_amount_value(amount);
    }
}

}  // namespace kfk
