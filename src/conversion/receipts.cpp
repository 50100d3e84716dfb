/*
 * Writes the table rows of a single transaction and decides how far a failure reaches.
 * write_transaction logs a missing head or data, then runs the row writers inside a guard that
 * reports an unreadable transaction and returns normally, so the caller can go on. The receipt's
 * ids are rendered once into a ReceiptContext that the writers share. An incomplete head costs
 * only the header, reference and allocation rows; the VAT, payment, line and TSE rows are still
 * attempted. Nothing here takes back rows that were written before a failure.
 */
#include "conversion/receipts.hpp"

#include <exception>
#include <new>
#include <system_error>

#include "conversion/lines.hpp"
#include "conversion/receipt_data.hpp"
#include "conversion/row_fields.hpp"
#include "conversion/transaction_type.hpp"
#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

using namespace row_fields;

namespace {

// Code that runs only for a complete head relies on these keys: the header writer reads number,
// user and both timestamps with at(), and pos_id_of uses closing_cash_register without a null
// test. Removing a key here means changing those places too.
constexpr std::string_view COMPLETE_HEAD_KEYS[] = {"type",          "closing_cash_register", "id",  "number",
                                                   "timestamp_start", "timestamp_end",       "user"};

bool head_is_complete(const json::Value& head) {
    for (std::string_view key : COMPLETE_HEAD_KEYS)
        if (!head.contains(key)) return false;
    return true;
}

// Never throws: the guard needs the id also when the transaction is unreadable.
std::string plain_head_id(const json::Value& transaction) {
    // The type is tested before each find, so a transaction or head that is no object gives an
    // empty id.
    if (!transaction.is_object()) return {};
    const json::Value* head = transaction.find("head");
    if (!head || !head->is_object()) return {};
    return plain(head->find("id"));
}

// A complete head names the register that closed the receipt; its id is the
// lines' terminal. An incomplete head may hold anything there, so only an
// object with an id counts and everything else falls back to the run's default.
std::string pos_id_of(const RunState& run, const json::Value& head, bool complete) {
    const json::Value* cash_register = head.find("closing_cash_register");
    const json::Value* id = nullptr;
    // The key is known to be present in a complete head, so the pointer is not null here; the
    // other branch has to test both presence and type.
    if (complete) id = cash_register->find("id");
    else if (cash_register && cash_register->is_object()) id = cash_register->find("id");
    return id ? plain_field(*id) : run.default_pos_id;
}

// Keeps the id in two renderings: fix_string for the table rows, plain for messages and for the
// allocation groups table, which does its own quoting. It also runs for an incomplete head,
// because the VAT, payment and line rows need the ids as well.
ReceiptContext receipt_context(const RunState& run, const json::Value& head, bool complete) {
    const json::Value* id = head.find("id");
    return {fix_string(id), plain(id), pos_id_of(run, head, complete)};
}

// TERMINAL_ID only means something for a register that has terminals.
std::string terminal_id(const ClosingState& closing, const json::Value& head) {
    const json::Value* cash_register = closing.closing.find_path({"head", "company", "location", "cash_register"});
    if (!cash_register || !cash_register->contains("slaves")) return {};
    // Reached only for a complete head, which is sure to contain closing_cash_register.
    return optional_text_field(&head.at("closing_cash_register"), "slave_id");
}

void write_transactions_row(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                            const json::Value& transaction, const json::Value& head) {
    // The header is written also when data is missing; the guard reports that later.
    const json::Value* data = transaction.find("data");
    const json::Value* amount = member_or_throw(data, "full_amount_incl_vat");
    const json::Value& user = head.at("user");
    const json::Value* buyer = head.find("buyer");
    const json::Value* address = member_or_throw(buyer, "address");
    // The values are positional and must stay in the table's column order. A missing total is
    // written as DEFAULT_AMOUNT with two decimals. All fields are rendered before write_row is
    // entered, so one that throws leaves no header row.
    run.csv.write_row(
        Table::transactions, closing.key,
        {receipt.bon_id, fix_string(head.at("number")),
         quote_field(corrected_transaction_type(transaction, closing.taxonomy_version)), optional_text_field(&head, "name"),
         terminal_id(closing, head), flag_or(head.find("storno"), "0"), fix_string(head.at("timestamp_start")),
         fix_string(head.at("timestamp_end")), optional_text_field(&user, "id"), optional_text_field(&user, "name"),
         amount ? format_float(*amount, 2) : format_float(json::Value(DEFAULT_AMOUNT), 2), optional_text_field(buyer, "name"),
         optional_text_field(buyer, "id"), optional_text_field(buyer, "type"), optional_text_field(address, "street"), optional_text_field(address, "postal_code"),
         optional_text_field(address, "city"), optional_text_field(address, "country_code"), optional_text_field(buyer, "vat_id_number"),
         optional_text_field(data, "notes")});
}

void write_head_reference(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                          const json::Value& head) {
    const json::Value& reference = head.at("references");
    if (!has_key(reference, "type") || !has_key(reference, "id")) {
        log::warning("WARNING: Transaction Head Reference missing Variables" + compact_json(head));
        // Gives up the reference row only; the caller goes on with the allocation groups.
        return;
    }
    run.csv.write_row(Table::references, closing.key,
                      {receipt.bon_id, "", fix_string(reference.at("type")), optional_text_field(&reference, "name"),
                       optional_text_field(&reference, "date"), optional_text_field(&reference, "cash_register_id"),
                       optional_text_field(&reference, "cash_point_closing"), fix_string(reference.at("id"))});
}

// This table writes its key columns in plain rendering; the quoting rule still
// applies so that a ";" in an id can never split the record.
void write_allocation_groups(RunState& run, const ClosingState& closing, const ReceiptContext& receipt,
                             const json::Value& head) {
    const ClosingKey key{quote_field(closing.plain_key.kasse_id), quote_field(closing.plain_key.erstellung),
                         quote_field(closing.plain_key.z_nr)};
    const std::string bon_id = quote_field(receipt.bon_id_plain);
    const json::Value* groups = head.find("allocation_groups");
    if (!groups) {
        // A head without the list still gets one row with an empty group, whereas an empty list
        // gets no row.
        run.csv.write_row(Table::allocation_groups, key, {bon_id, ""});
        return;
    }
    for (const json::Value& group : groups->as_array())
        run.csv.write_row(Table::allocation_groups, key, {bon_id, fix_string(group)});
}

// An incomplete head can get here too, so the number is looked up with find rather than at().
void report_missing_lines(const ClosingState& closing, const ReceiptContext& receipt, const json::Value& head) {
    log::info(
        "INFO: No lines object in transaction data object. Will avoid creation of entries to files related with "
        "this object and its subobjects:\n Z_NR: " +
        closing.plain_key.z_nr + " BON_ID: " + receipt.bon_id_plain + " BON_NR: " + plain(head.find("number")));
}

void write_transaction_rows(RunState& run, const ClosingState& closing, const json::Value& transaction) {
    const json::Value& head = transaction.at("head");
    const bool complete = head_is_complete(head);
    const ReceiptContext receipt = receipt_context(run, head, complete);
    if (complete) {
        write_transactions_row(run, closing, receipt, transaction, head);
        if (head.contains("references")) write_head_reference(run, closing, receipt, head);
        write_allocation_groups(run, closing, receipt, head);
    }

    // Missing data surfaces only here, after the header rows, and the guard in write_transaction
    // then reports the transaction as abandoned.
    const json::Value& data = transaction.at("data");
    write_transactions_vat(run, closing, receipt, data);
    write_datapayment(run, closing, receipt, data);
    const json::Value* lines = data.find("lines");
    if (!lines) {
        report_missing_lines(closing, receipt, head);
        // Skips the TSE row as well as the lines. A list that is present but empty does not come
        // this way, so its TSE row is still attempted.
        return;
    }
    for (const json::Value& line : lines->as_array()) write_line(run, closing, receipt, line);
    write_transactions_tse(run, closing, receipt, transaction);
}

// Only logs. The transaction is processed afterwards in either case, and the guard deals with what
// cannot be read.
void report_missing_head_or_data(const json::Value& transaction) {
    if (has_key(transaction, "head") && has_key(transaction, "data")) return;
    log::info("INFO:Transaction header missing (head, data). Pls verify:" + compact_json(transaction));
    log::info("INFO: Will try to take all info that is possible.");
}

void report_abandoned_transaction(const ClosingState& closing, const json::Value& transaction,
                                  const std::exception& error) {
    say(std::string("DEBUG: EXCEPTION: 17: ") + describe_closing_error(error, closing.origin, &transaction));
    // The copy is made in the same expression that creates the temporary id, so it does not depend
    // on that temporary afterwards.
    const std::string id(input_value(plain_head_id(transaction)));
    // The facts are optional, so the skipped receipt is recorded only if the closing carries them.
    if (closing.facts) closing.facts->skipped.push_back({"Beleg", id, {}, error.what()});
    log::info("INFO: Could not create all entries for the following Transaction: \ntransaction_id: \t" + id);
    log::info("INFO: Could not create all files for the following Transaction: \ntransaction_id: \t" + id);
}

}  // namespace

void write_transaction(RunState& run, ClosingState& closing, const json::Value& transaction) {
    report_missing_head_or_data(transaction);
    // The order of the handlers matters: system_error and bad_alloc both derive from
    // std::exception and would otherwise be reported as a fault of the transaction. Rethrown, they
    // leave this function and reach the caller.
    try {
        write_transaction_rows(run, closing, transaction);
    } catch (const std::system_error&) {
        // A CSV file that cannot be written is no fault of this transaction.
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        report_abandoned_transaction(closing, transaction, e);
    }
}

}  // namespace kfk
