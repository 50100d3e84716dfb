/*
 * Turns the VAT amounts, payments and TSE data of one receipt into rows of their tables. Each
 * writer looks up its own part of the receipt, returns without a row when that part is absent, and
 * otherwise sends rendered fields to run.csv under closing.key, with the receipt's bon_id in
 * front. The two list writers stop at the first incomplete entry and keep the rows written before
 * it. The TSE writer renders its whole row first, so a failure there leaves no partial row.
 */
#include "conversion/receipt_data.hpp"

#include <array>
#include <exception>
#include <new>
#include <optional>

#include "conversion/row_fields.hpp"
#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

using namespace row_fields;

namespace {

// An amount that a row can carry. One beyond the range of a double counts as
// missing: the entry is incomplete either way.
bool has_amount(const json::Value& entry, std::string_view key) {
    const json::Value* amount = entry.find(key);
    return amount && !amount->is_null() && !is_non_finite_number(*amount);
}

// The id is checked for its key only, while the three amounts must also pass has_amount, because
// the writer hands them straight to format_float.
bool vat_entry_is_complete(const json::Value& entry) {
    return has_key(entry, "id") && has_key(entry, "incl_vat") && has_key(entry, "excl_vat") && has_key(entry, "vat") &&
           has_amount(entry, "incl_vat") && has_amount(entry, "excl_vat") && has_amount(entry, "vat");
}

// Name, currency code and foreign amount are not required here, since the writer renders them as
// optional fields or with a fallback.
bool payment_entry_is_complete(const json::Value& entry) {
    return has_key(entry, "type") && has_key(entry, "amount") && has_amount(entry, "amount");
}

/// The rendered fields of a transactions_tse row after BON_ID.
using TseRowFields = std::array<std::string, 9>;

// A value that the row needs once its parent object is there: the transaction
// number comes with the start of the TSE transaction, the signature counter
// with its finish.
TseRowFields read_tse_fields(const json::Value& tse) {
    const json::Value* start = tse.find("start_transaction");
    const json::Value* finish = tse.find("finish_transaction");
    const json::Value* process_data = member_or_throw(finish, "process_data");
    // The order is the column order: the caller passes f[0] to f[8] on by position. A missing
    // start or finish object gives an empty field instead of a lookup on a null pointer.
    return {optional_text_field(&tse, "module_id"),
            start ? fix_string(tse.at("transaction_number")) : std::string(),
            optional_text_field(start, "log_time"),
            optional_text_field(finish, "log_time"),
            optional_text_field(finish, "process_type"),
            finish ? fix_string(finish->at("signature_counter")) : std::string(),
            optional_text_field(finish, "signature"),
            optional_text_field(&tse, "error_description"),
            process_data ? tse_process_data_field(plain_field(*process_data)) : std::string()};
}

}  // namespace

void write_transactions_vat(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                            const json::Value& data) {
    const json::Value* amounts = data.find("amounts_per_vat_id");
    if (!amounts) return;
    for (const json::Value& entry : amounts->as_array()) {
        if (!vat_entry_is_complete(entry)) {
            log::warning("WARNING: Bonkopf_UST Info missing at :" + compact_json(entry));
            // Leaves the whole function, not just this entry: if the second of three entries is
            // incomplete, the first row stands and the third is not looked at.
            return;
        }
        run.csv.write_row(Table::transactions_vat, closing.key,
                          {receipt.bon_id, fix_string(entry.at("id")), format_float(entry.at("incl_vat"), 2),
                           format_float(entry.at("excl_vat"), 2), format_float(entry.at("vat"), 2)});
    }
}

void write_datapayment(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                       const json::Value& data) {
    const json::Value* payments = data.find("payment_types");
    if (!payments) return;
    for (const json::Value& entry : payments->as_array()) {
        if (!payment_entry_is_complete(entry)) {
            log::warning("WARNING:Payment types information missing at:" + compact_json(entry));
            return;
        }
        run.csv.write_row(Table::datapayment, closing.key,
                          {receipt.bon_id, fix_string(entry.at("type")), optional_text_field(&entry, "name"),
                           text_or(entry.find("currency_code"), DEFAULT_CURRENCY),
                           optional_number(entry.find("foreign_amount"), 2), format_float(entry.at("amount"), 2)});
    }
}

void write_transactions_tse(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                            const json::Value& transaction) {
    const json::Value* security = transaction.find("security");
    if (!security) return;
    // Filled inside the try block but written after it, so that an exception from write_row
    // reaches the caller instead of being reported as missing TSE data.
    std::optional<TseRowFields> fields;
    try {
        const json::Value* tse = security->find("tse");
        if (!tse) return;
        fields = read_tse_fields(*tse);
    } catch (const std::bad_alloc&) {
        // Must come before the general handler, which would also catch bad_alloc and blame the
        // receipt's data for a lack of memory.
        throw;
    } catch (const std::exception& e) {
        say(std::string("DEBUG: EXCEPTION: 16: ") + describe_closing_error(e, closing.origin, &transaction));
        log::warning("WARNING:Transaction Security info missing in \ntransaction_id: \t" +
                     std::string(input_value(receipt.bon_id_plain)));
        return;
    }
    const TseRowFields& f = *fields;
    run.csv.write_row(Table::transactions_tse, closing.key,
                      {receipt.bon_id, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
}

// Puts the process data on one line: each line feed becomes a backslash followed by "n", and other
// characters pass unchanged to quote_field. Text without a line feed skips the copy.
std::string tse_process_data_field(std::string_view process_data) {
    if (process_data.find('\n') == std::string_view::npos) return quote_field(process_data);
    std::string escaped;
    // Each line feed adds one character, so the spare 8 cover eight of them; more only cost a
    // reallocation.
    escaped.reserve(process_data.size() + 8);
    for (const char c : process_data) {
        if (c == '\n') escaped += "\\n";
        else escaped.push_back(c);
    }
    return quote_field(escaped);
}

}  // namespace kfk
