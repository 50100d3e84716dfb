/*
 * Decides which transaction type a receipt is exported with. For taxonomy version "2.0.0" the type
 * is derived from the receipt's content, trying the TSE's finished transaction first, then the
 * presence of a total amount, then the names of the lines' business cases. For any other version
 * the type in the head is taken and only the spelling of the order type is evened out. Receipts
 * without a finished transaction and without an amount are also reported on the console.
 */
#include "conversion/transaction_type.hpp"

#include "conversion/row_fields.hpp"
#include "core/console.hpp"
#include "core/render.hpp"

namespace kfk {

using namespace row_fields;

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text. Since "AVBestellung" itself contains
    // "Bestellung", starting again at the same place would never end.
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

bool is_text(const json::Value& v, std::string_view text) { return v.is_string() && v.as_string() == text; }

// The receipt id for console lines; the registers' own wording when it is missing.
std::string id_for_console(const json::Value* head) {
    const json::Value* id = head ? head->find("id") : nullptr;
    return id ? plain(*id) : std::string("BON_ID IS MISSING");
}

// Without TSE data and amount an order is recognised by its lines: every one
// booked on the business case named "Bestellung".
std::optional<std::string> type_from_line_names(const json::Value& lines) {
    const json::Array& list = lines.as_array();
    if (list.empty())
        throw json::ValueFault("keine Zeilen, deren Geschäftsvorfall-Namen die Belegart zeigen könnten",
                               &lines);
    bool all_orders = true;
    for (const json::Value& line : list)
        if (!is_text(line.at_path({"business_case", "name"}), "Bestellung")) all_orders = false;
    // One line with another name is enough to leave the type undecided; corrected_transaction_type
    // turns that into an empty string.
    if (all_orders) return std::string("AVBestellung");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> get_correct_transaction_type(const json::Value& transaction) {
    const json::Value* head = transaction.find("head");
    const json::Value& tse = transaction.at_path({"security", "tse"});
    if (const json::Value* finish = tse.find("finish_transaction")) {
        const json::Value* process_type = finish->find("process_type");
        // The process type outranks the head: an order signed as "Bestellung-V1" is "AVBestellung"
        // whatever type the head gives.
        if (process_type && is_text(*process_type, "Bestellung-V1")) return std::string("AVBestellung");
        const json::Value* type = member_or_throw(head, "type");
        return type ? plain_field(*type) : std::string();
    }
    const json::Value* data = transaction.find("data");
    if (data && data->contains("full_amount_incl_vat")) return std::string("Beleg");
    if (data && data->contains("lines")) {
        say("SECURITY OBJECT IS MISSING in BON_ID:" + id_for_console(head) +
            ", COMPARING LINE OBJECTS FOR EQUAL BUSINESS_CASE NAME.");
        return type_from_line_names(data->at("lines"));
    }
    say("BON_ID: " + id_for_console(head) + "All expected cases have been exhausted. Might be worth looking into this case.");
    return std::string("Beleg");
}

std::string av_bestellung_restored(std::string type) {
    // Shortening first keeps the prefix from doubling: "AVBestellung" becomes "Bestellung" and
    // then "AVBestellung" again, while a plain "Bestellung" just gains the prefix. Without this
    // step the first would end as "AVAVBestellung".
    replace_all(type, "AVBestellung", "Bestellung");
    replace_all(type, "Bestellung", "AVBestellung");
    return type;
}

std::string corrected_transaction_type(const json::Value& transaction, std::string_view taxonomy_version) {
    if (taxonomy_version == "2.0.0") return get_correct_transaction_type(transaction).value_or(std::string());
    return av_bestellung_restored(plain_field(transaction.at_path({"head", "type"})));
}

}  // namespace kfk
