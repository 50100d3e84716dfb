/*
 * Finds the amounts in a receipt and adds them up, either to one gross total or to a gross per VAT
 * id. Both sums go through the same line filter, so a line without a list of VAT entries is logged
 * and left out of either, and cancelled lines add to neither. The sum per id comes as a map and as
 * a list the caller keeps; one shared traversal feeds both, and their order, choice of key and
 * rounding must stay alike. Lists that are absent or of another type read as empty, whereas an
 * amount that is present but no number throws.
 */
#include "plausibility/sums.hpp"

#include "core/log.hpp"
#include "core/render.hpp"
#include "core/console.hpp"

namespace kfk::sums {

namespace {

int key_rank(const json::Value& v) noexcept {
    if (v.is_number()) return 0;
    if (v.is_string()) return 1;
    return 2;
}

// Handed out by reference where a list is missing, so it needs static storage; a local list would
// leave the caller a dangling reference.
const json::Array empty_list;

// The line's VAT entries, or nullptr after the debug lines that say why the
// line is left out of the sums.
const json::Array* vat_entries_of_line(const json::Value& line) {
    const json::Value* business_case = object_member(line, "business_case");
    if (!business_case) {
        log::debug("DEBUG EXCEPTION: Missing 'business_case' in line item " + text_or_unknown(&line, "id"));
        return nullptr;
    }
    const json::Value* entries = business_case->find("amounts_per_vat_id");
    if (!entries || !entries->is_array()) {
        log::debug("DEBUG EXCEPTION: Missing 'amounts_per_vat_id' in line item " + text_or_unknown(&line, "id"));
        // The level is asked first because rendering the whole line is wasted work when debug
        // records are off.
        if (log::root().enabled_for(log::DEBUG)) log::debug(compact_json(line));
        return nullptr;
    }
    return &entries->as_array();
}

const json::Array& lines_of(const json::Value& receipt_data) {
    const json::Array* lines = list_member(&receipt_data, "lines");
    return lines ? *lines : empty_list;
}

}  // namespace

bool JsonKeyLess::operator()(const json::Value& a, const json::Value& b) const {
    const int ra = key_rank(a), rb = key_rank(b);
    // Ranks are compared before values, so the typed reads below only meet two values of the same
    // kind. The number 7 sorts before the text "1", because rank 0 precedes rank 1.
    if (ra != rb) return ra < rb;
    if (ra == 0) return a.to_double() < b.to_double();
    if (ra == 1) return a.as_string() < b.as_string();
    return compact_json(a) < compact_json(b);
}

double round_to_cents(double amount) { return round_to(amount, 2); }

double amount_of(const json::Value& entry, std::string_view key) {
    const json::Value* v = entry.find(key);
    if (!v) return 0.0;
    // A JSON null is present and no number, so it throws; only an absent key counts as 0.
    if (!v->is_number())
        throw json::TypeError("Zahl erwartet, " + std::string(json::type_name(v->type())) + " gefunden", v);
    return finite_value(*v);
}


const json::Value* object_member(const json::Value& holder, std::string_view key) {
    const json::Value* v = member_or_null(&holder, key);
    return v && v->is_object() ? v : nullptr;
}

const json::Array* list_member(const json::Value* holder, std::string_view key) {
    const json::Value* v = member_or_null(holder, key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

// A member that is present wins even when it is null.
json::Value value_or(const json::Value& holder, std::string_view key, json::Value fallback) {
    const json::Value* v = holder.find(key);
    return v ? *v : std::move(fallback);
}

bool is_text(const json::Value* v, std::string_view text) { return v && v->is_string() && v->as_string() == text; }

bool is_given_currency_code(const json::Value& code) {
    return !code.is_null() && !(code.is_string() && code.as_string().empty());
}

bool is_receipt(const json::Value& transaction) {
    const json::Value* type = member_or_null(member_or_null(&transaction, "head"), "type");
    return type && type->is_string() && type->as_string() == "Beleg";
}

// The text "true" or the number 1 does not cancel a line.
bool is_cancelled(const json::Value& line) {
    const json::Value* storno = member_or_null(&line, "storno");
    return storno && storno->is_bool() && storno->as_bool();
}

std::string text_or_unknown(const json::Value* holder, std::string_view key) {
    const json::Value* v = member_or_null(holder, key);
    // Only messages quote it: a line feed of the input shows as \n on the console.
    return v ? std::string(input_value(plain(*v))) : std::string("Unknown");
}

std::string render_vat_totals(const VatTotals& totals) {
    json::Object rendered;
    for (const auto& [id, gross] : totals) rendered.set(plain(id), gross);
    return compact_json(json::Value(std::move(rendered)));
}

const json::Array& transactions_of(const json::Value& closing) {
    const json::Array* transactions = list_member(&closing, "transactions");
    return transactions ? *transactions : empty_list;
}

json::Array& vat_definitions_of(json::Value& closing) {
    return closing.at("head").at("company").at("location").at("cash_register").at("vat_definitions").as_array();
}

const json::Array& vat_definitions_of(const json::Value& closing) {
    return closing.at_path({"head", "company", "location", "cash_register", "vat_definitions"}).as_array();
}

// Rounds once per line, not per entry: two entries of 0.004 in one line give 0.008, hence 0.01,
// but spread over two lines each rounds away and the total stays 0.00.
double recalculate_full_amount_based_on_line_items(const json::Value& receipt_data) {
    double total = 0.0;
    for (const json::Value& line : lines_of(receipt_data)) {
        const json::Array* entries = vat_entries_of_line(line);
        if (!entries) continue;
        // Amounts of a cancelled line are not even read, so a text among them cannot throw here.
        if (!is_cancelled(line)) {
            for (const json::Value& entry : *entries) total += amount_of(entry, "incl_vat");
        }
        // Rounded after every line, so the receipt total is what the register
        // would have printed line by line.
        total = round_to_cents(total);
    }
    return total;
}

namespace {

// The VAT entries that count for a receipt's line totals, with their id and
// gross, in the order of its lines.
template <typename AddEntry>
void for_each_counted_vat_entry(const json::Value& receipt_data, AddEntry add) {
    for (const json::Value& line : lines_of(receipt_data)) {
        const json::Array* entries = vat_entries_of_line(line);
        if (!entries || is_cancelled(line)) continue;
        for (const json::Value& entry : *entries) {
            const json::Value* id = member_or_null(&entry, "id");
            // An entry without an id is skipped before its amount is read. The receipt's full
            // amount still counts it, so the sums per id can add up to less.
            if (!id) continue;
            add(*id, amount_of(entry, "incl_vat"));
        }
    }
}

}  // namespace

bool same_key(const json::Value& a, const json::Value& b) {
    const JsonKeyLess less;
    return !less(a, b) && !less(b, a);
}

VatTotals line_totals_per_vat_id(const json::Value& receipt_data) {
    VatTotals totals;
    for_each_counted_vat_entry(receipt_data, [&totals](const json::Value& id, double incl_vat) {
        auto [it, inserted] = totals.try_emplace(id, 0.0);
        // Rounded after every entry, unlike the full amount: two entries of 0.004 for one id in
        // the same line give 0.00.
        it->second = round_to_cents(it->second + incl_vat);
    });
    return totals;
}

// The list stores pointers to the ids inside `receipt_data`, so it may be used only while that
// receipt stays alive and unchanged. Clearing keeps the vector's capacity for the next receipt.
void line_totals_per_vat_id(const json::Value& receipt_data, ReceiptVatTotals& totals) {
    totals.clear();
    const JsonKeyLess less;
    for_each_counted_vat_entry(receipt_data, [&](const json::Value& id, double incl_vat) {
        // Ascending by id, as the map keeps them; the first value of an id is its key.
        auto it = totals.begin();
        while (it != totals.end() && less(*it->id, id)) ++it;
        // The search stopped at the first id not below this one. With 1 and 3 listed, id 2 stops
        // at 3 and is inserted before it, while id 3 finds its own entry. Inserting may move the
        // storage, so the iterator is taken anew.
        if (it == totals.end() || less(id, *it->id)) it = totals.insert(it, {&id, 0.0});
        it->gross = round_to_cents(it->gross + incl_vat);
    });
}

json::Array recalculate_business_case_based_on_business_case_of_line_items(const json::Value& receipt_data) {
    json::Array result;
    for (const auto& [id, gross] : line_totals_per_vat_id(receipt_data))
        result.emplace_back(json::Object{{"id", id}, {"incl_vat", gross}});
    return result;
}

}  // namespace kfk::sums
