/*
 * Extracts from the JSON of one cash point closing what the signature check needs: the TSE
 * modules, the possible client serials and the signed transactions. Values are kept as text or
 * left unset, and nothing is judged or rejected here; prepare_module and check_transaction later
 * turn gaps into a reason. Lookups pass null along, so a missing branch of the document ends in an
 * unset field, an empty string or an empty list.
 */
#include "tse/closing_source.hpp"

#include "core/render.hpp"

namespace kfk::tse {

namespace {

// A value's text: a string as decoded, anything else in plain rendering
// (a number becomes its digits); nullopt when absent or null.
std::optional<std::string> text_or_nullopt(const json::Value* v) {
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_string()) return std::string(v->as_string());
    return plain(*v);
}

using json::member_or_null;

// A missing step makes v null, and the remaining steps hand that null on, so callers test only the
// final result.
const json::Value* path(const json::Value* v, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) v = member_or_null(v, key);
    return v;
}

// Terminals without a serial are dropped because they cannot supply a client ID. One with a serial
// but no slave_id is kept with an empty id: it can never be picked as a transaction's own
// terminal, yet its serial is still tried.
ClientIds read_clients(const json::Value* closing) {
    ClientIds clients;
    // The trailing underscore is needed because register is a reserved word.
    const json::Value* register_ = path(closing, {"head", "company", "location", "cash_register"});
    clients.register_serial = text_or_nullopt(member_or_null(register_, "serial_number"));
    if (const json::Value* slaves = member_or_null(register_, "slaves"); slaves && slaves->is_array()) {
        for (const json::Value& slave : slaves->as_array()) {
            const auto serial = text_or_nullopt(member_or_null(&slave, "serial_number"));
            if (serial) clients.terminals.push_back({text_or_nullopt(member_or_null(&slave, "slave_id")).value_or(""), *serial});
        }
    }
    return clients;
}

// public_key stays unset, so prepare_module uses the point from the certificate. A module without
// an id gets an empty one.
std::vector<ModuleRecord> read_modules(const json::Value* closing) {
    std::vector<ModuleRecord> modules;
    const json::Value* list = path(closing, {"security", "tse", "modules"});
    if (!list || !list->is_array()) return modules;
    for (const json::Value& m : list->as_array()) {
        ModuleRecord record;
        record.id = text_or_nullopt(member_or_null(&m, "id")).value_or("");
        record.serial = text_or_nullopt(member_or_null(&m, "serial_number"));
        record.algorithm = text_or_nullopt(member_or_null(&m, "signature_algorithm"));
        record.log_time_format = text_or_nullopt(member_or_null(&m, "log_time_format"));
        record.certificate = text_or_nullopt(member_or_null(&m, "certificate"));
        modules.push_back(std::move(record));
    }
    return modules;
}

// Takes the security.tse object the caller has already found. process_data_alternative and
// unrecoverable stay unset, so check_transaction has a single reading of the process data to try.
TransactionRecord read_transaction(const json::Value& transaction, const json::Value& tse, const std::string& z_nr) {
    TransactionRecord t;
    t.z_nr = z_nr;
    t.bon_id = text_or_nullopt(path(&transaction, {"head", "id"})).value_or("");
    t.terminal_id = text_or_nullopt(path(&transaction, {"head", "closing_cash_register", "slave_id"})).value_or("");
    t.module_id = text_or_nullopt(member_or_null(&tse, "module_id")).value_or("");
    // A JSON number and a string of digits both arrive as text here, and counter_value later
    // parses them alike.
    t.transaction_number = text_or_nullopt(member_or_null(&tse, "transaction_number"));
    t.start_time = text_or_nullopt(path(&tse, {"start_transaction", "log_time"}));
    const json::Value* finish = member_or_null(&tse, "finish_transaction");
    // Anything but an object, including null, counts as not finished. The finish fields then stay
    // unset, and check_transaction answers no_finish_record before it looks at them.
    t.has_finish = finish && finish->is_object();
    if (t.has_finish) {
        t.finish_time = text_or_nullopt(member_or_null(finish, "log_time"));
        t.process_type = text_or_nullopt(member_or_null(finish, "process_type"));
        t.process_data = text_or_nullopt(member_or_null(finish, "process_data"));
        t.signature_counter = text_or_nullopt(member_or_null(finish, "signature_counter"));
        t.signature = text_or_nullopt(member_or_null(finish, "signature"));
    }
    return t;
}

}  // namespace

// Returns whatever was found up to the first missing part: without cash_point_closing only the
// file name is set, and without a transactions array the modules and clients are still filled.
ClosingTse read_closing_tse(const json::Value& root, std::string file) {
    ClosingTse out;
    out.file = std::move(file);
    const json::Value* closing = member_or_null(&root, "cash_point_closing");
    if (!closing) return out;
    out.modules = read_modules(closing);
    out.clients = read_clients(closing);
    // The closing number stands once in the document and is copied into each transaction record.
    const std::string z_nr = text_or_nullopt(member_or_null(closing, "number")).value_or("");
    const json::Value* transactions = member_or_null(closing, "transactions");
    if (!transactions || !transactions->is_array()) return out;
    for (const json::Value& transaction : transactions->as_array()) {
        // Transactions without a TSE object are left out entirely, so they appear neither in the
        // counts nor among the flagged ones.
        const json::Value* tse = path(&transaction, {"security", "tse"});
        if (tse && tse->is_object()) out.transactions.push_back(read_transaction(transaction, *tse, z_nr));
    }
    return out;
}

}  // namespace kfk::tse
