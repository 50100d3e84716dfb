/*
 * Recomputes the totals of a business day from its receipts: the full amount, the cash, the gross
 * per VAT id and the payment types, and collects VAT ids that are used but not defined. An
 * accumulator takes one transaction at a time through its add_transaction overload and is read at
 * the end by its own function. Transactions that are no receipts or lack the needed members are
 * passed over without an error. Where reported and recomputed values differ, a warning is logged
 * and the value from the lines counts. Separate searches find the first entry whose amount no sum
 * could take.
 */
#include "plausibility/day_sums.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk::sums {

namespace {

const json::Value* head_of(const json::Value& transaction) { return object_member(transaction, "head"); }
const json::Value* data_of(const json::Value& transaction) { return object_member(transaction, "data"); }

// Says only that a tse member stands under security, not that its signature holds.
bool has_tse(const json::Value& transaction) {
    return member_or_null(member_or_null(&transaction, "security"), "tse") != nullptr;
}

// ---------------------------------------------------------------- business cases

// The reported gross per VAT id of a receipt, summed as reported (not rounded).
// Kept in the order the ids first appear, because that is how it is shown.
void reported_totals_per_vat_id(const json::Value& receipt_data, ReceiptVatTotals& totals) {
    // The caller passes the same list for receipt after receipt, so without this the ids of the
    // last receipt would leak into the next. The entries point at the ids inside receipt_data and
    // hold no longer than it does.
    totals.clear();
    for (const json::Value& entry : receipt_data.at("amounts_per_vat_id").as_array()) {
        const json::Value* id = member_or_null(&entry, "id");
        // An entry without an id is left out, so its gross appears in no total.
        if (!id) continue;
        const double incl_vat = amount_of(entry, "incl_vat");
        // A linear search keeps the order of appearance. Entries of 10.0 under id 1, 5.0 under id
        // 2 and 2.5 under id 1 give 12.5 for id 1, then 5.0 for id 2.
        auto it = std::find_if(totals.begin(), totals.end(),
                               [id](const ReceiptVatTotal& t) { return same_key(*t.id, *id); });
        // The search ended at end(), so this appends. The iterator must be taken from insert,
        // because growing the list may move its entries and the old one would no longer hold.
        if (it == totals.end()) it = totals.insert(it, {id, 0.0});
        it->gross += incl_vat;
    }
}

// The order of the ids does not matter. An id occurs once in the reported list, so with equal
// sizes a partner for each reported id leaves none over on the other side. Amounts are compared
// exactly, without a tolerance. A reported 0.0 under an id that no line uses already fails on the
// size, which is the case the warning's last text describes.
bool same_totals(const ReceiptVatTotals& line_based, const ReceiptVatTotals& reported) {
    if (line_based.size() != reported.size()) return false;
    for (const ReceiptVatTotal& r : reported) {
        const auto it = std::find_if(line_based.begin(), line_based.end(),
                                     [&r](const ReceiptVatTotal& t) { return same_key(*t.id, *r.id); });
        if (it == line_based.end() || it->gross != r.gross) return false;
    }
    return true;
}

// Object keys are text, so the ids are rendered with plain() first; they are set in the order the
// receipt reports them.
std::string render_reported_totals(const ReceiptVatTotals& totals) {
    json::Object rendered;
    for (const ReceiptVatTotal& t : totals) rendered.set(plain(*t.id), t.gross);
    return compact_json(json::Value(std::move(rendered)));
}

std::string render_line_totals(const ReceiptVatTotals& totals) {
    VatTotals as_map;
    for (const ReceiptVatTotal& t : totals) as_map.emplace(*t.id, t.gross);
    return render_vat_totals(as_map);
}

// Only informs: add_transaction goes on with the line totals after this, whatever the receipt
// reported.
void warn_vat_totals_mismatch(const ReceiptVatTotals& line_based, const ReceiptVatTotals& reported,
                              const json::Value* head) {
    log::warning("WARNING: amounts_per_vat_id incl_vat values do not match line item totals");
    log::warning("vat_totals_dict: " + render_line_totals(line_based));
    log::warning("amounts_per_vat_id_map: " + render_reported_totals(reported));
    log::warning("transaction id:" + text_or_unknown(head, "id") + ", transaction number:" +
                 text_or_unknown(head, "number"));
    log::warning(
        "If the mismatch is based on the existence of zero value (e.g. 0.0 under id 6) in amounts_per_vat_id, \n"
        " which is not reflected in vat_totals_dict, then IGNORE this WARNING.");
}

// Splits a gross sum into net and tax. With a rate of 19, a gross of 119.0 gives 119.0 / 1.19 =
// 100.0 net and 19.0 tax. Without a definition the whole gross counts as net, the tax is 0.0 and
// the name is made from the id, such as "VAT 7". Rounding comes last, so the tax is taken from the
// unrounded net.
json::Value business_case_for(const json::Value& id, double gross, const json::Value* definition) {
    double net = gross;
    double tax = 0.0;
    json::Value name;
    if (definition) {
        const double rate = amount_of(*definition, "percentage");
        net = gross / (1.0 + rate / 100.0);
        tax = gross - net;
        const json::Value* description = definition->find("description");
        name = description ? *description : json::Value("");
    } else {
        name = "VAT " + plain(id);
    }
    json::Object amounts{{"id", id},
                         {"incl_vat", round_to_cents(gross)},
                         {"excl_vat", round_to_cents(net)},
                         {"vat", round_to_cents(tax)}};
    return json::Object{{"type", "Umsatz"}, {"name", std::move(name)},
                        {"amounts_per_vat_id", json::Array{json::Value(std::move(amounts))}}};
}

// ---------------------------------------------------------------- VAT ids

const json::Value& id_of(const json::Value& entry) {
    // Static, because the function returns a reference that must outlive the call. Entries without
    // an id all share this default value, which the sets of ids then treat like any other id.
    static const json::Value none;
    const json::Value* id = member_or_null(&entry, "id");
    return id ? *id : none;
}

// With 0.0 percent the division in business_case_for is by 1.0, so net equals gross, the same
// amounts as for an id without a definition.
json::Value undocumented_vat_definition(const json::Value& id) {
    return json::Object{{"id", id}, {"percentage", 0.0}, {"description", UNDOCUMENTED_VAT_DESCRIPTION}};
}

// ---------------------------------------------------------------- unusable amounts

// An amount that no sum can take: no number, or a number beyond the range of
// a double (a literal such as 1e400), which would make every total infinite.
bool is_unusable_amount(const json::Value& v) { return !v.is_number() || !std::isfinite(v.to_double()); }

// The first entry of the list whose value under one of the keys is present but no usable number.
const json::Value* first_with_non_number(const json::Array* entries, std::initializer_list<std::string_view> keys) {
    if (!entries) return nullptr;
    for (const json::Value& entry : *entries) {
        for (std::string_view key : keys) {
            // A key that is not found is no reason to report the entry; only a value that is there
            // and unusable is. The result points into the list and holds as long as the list is
            // unchanged.
            const json::Value* v = member_or_null(&entry, key);
            if (v && is_unusable_amount(*v)) return &entry;
        }
    }
    return nullptr;
}

// Looks at the reported VAT amounts first, then at the lines, then at the payments, and stops at
// the first hit. For a line the result is the VAT entry with the bad amount, not the line around
// it.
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

}  // namespace

// ---------------------------------------------------------------- full amount

void add_transaction(FullAmountSum& sum, const json::Value& transaction) {
    const json::Value* head = head_of(transaction);
    if (!head) {
        log::debug("DEBUG EXCEPTION: Missing 'head' in transaction");
        return;
    }
    const json::Value* data = data_of(transaction);
    const json::Value* reported = member_or_null(data, "full_amount_incl_vat");
    // Finding the reported total also proves that data is there, so it can be dereferenced further
    // down without another test.
    if (!reported) {
        log::debug("DEBUG EXCEPTION: Missing 'full_amount_incl_vat' in transaction 'data'.");
        return;
    }
    // Only the full amount asks for a TSE. The cash, business case and payment sums also take
    // receipts without one, so the totals of a day need not cover the same receipts.
    if (!has_tse(transaction)) {
        log::debug("DEBUG EXCEPTION: Missing 'finish_transaction' in 'security' in transaction transaction number: " +
                   text_or_unknown(head, "number"));
        return;
    }
    if (!is_receipt(transaction)) return;
    const double line_based = recalculate_full_amount_based_on_line_items(*data);
    // A mismatch only warns; the transaction still counts.
    if (!(json::Value(line_based) == *reported)) {
        log::warning("WARNING: recalculated_full_amount does not match full_amount_incl_vat");
        log::warning("transaction id: " + text_or_unknown(head, "id") + ", transaction number: " +
                     text_or_unknown(head, "number"));
    }
    // The line-based total counts, not the reported one: the lines are
    // what the TSE signed.
    sum.total += line_based;
}

// Writes a log line on each call, so read the sum once per day.
double full_amount_of(const FullAmountSum& sum) {
    log::info("INFO: Complete recalculated full amount for business day: " + render_double(sum.total));
    return sum.total;
}

// ---------------------------------------------------------------- cash amount

void add_transaction(CashAmountSum& sum, const json::Value& transaction) {
    if (!head_of(transaction)) {
        say("DEBUG EXCEPTION: Missing 'head' in transaction");
        return;
    }
    const json::Value* data = data_of(transaction);
    if (!data) {
        say("DEBUG EXCEPTION: Missing 'data' in transaction");
        return;
    }
    const json::Array* payment_types = list_member(data, "payment_types");
    if (!is_receipt(transaction) || !payment_types) return;
    for (const json::Value& payment : *payment_types) {
        // Only payments of type "Bar" count, and only their amount, not foreign_amount. The
        // running total is not rounded, unlike the one per payment type.
        if (is_text(member_or_null(&payment, "type"), "Bar")) sum.total += amount_of(payment, "amount");
    }
}

double cash_amount_of(const CashAmountSum& sum) {
    log::info("INFO: Recalculated cash amount for business day: " + render_double(sum.total));
    return sum.total;
}

// ---------------------------------------------------------------- business cases

BusinessCaseSums::BusinessCaseSums(const json::Value& closing) {
    for (const json::Value& definition : vat_definitions_of(closing)) {
        const json::Value* id = member_or_null(&definition, "id");
        // The map keeps pointers to the definitions inside the closing. The closing must outlive
        // these sums, and its list of definitions must not grow or move before business_cases_of
        // has run.
        definitions.insert_or_assign(id ? *id : json::Value(), &definition);  // a later definition wins
    }
}

void add_transaction(BusinessCaseSums& sums, const json::Value& transaction) {
    const json::Value* head = head_of(transaction);
    if (!head) {
        log::debug("DEBUG EXCEPTION: Missing 'head' in transaction");
        return;
    }
    const json::Value* data = data_of(transaction);
    if (!data) {
        log::debug("DEBUG EXCEPTION: Missing 'data' in transaction");
        return;
    }
    // Both members must be there before the totals are built, since reported_totals_per_vat_id
    // reads amounts_per_vat_id with at(). A receipt without one of them adds nothing, not even its
    // lines.
    if (!is_receipt(transaction) || !data->contains("full_amount_incl_vat") || !data->contains("amounts_per_vat_id"))
        return;
    // These two lists serve one receipt at a time and are kept in sums for reuse. What has to last
    // beyond the receipt goes into day_totals.
    line_totals_per_vat_id(*data, sums.line_based);
    reported_totals_per_vat_id(*data, sums.reported);
    if (!same_totals(sums.line_based, sums.reported)) warn_vat_totals_mismatch(sums.line_based, sums.reported, head);
    for (const ReceiptVatTotal& t : sums.line_based) {
        // try_emplace starts a new id at 0.0 and leaves a known one alone, so the addition below
        // is right for both: 11.0 and then 5.5 under one id give 16.5.
        auto [it, inserted] = sums.day_totals.try_emplace(*t.id, 0.0);
        it->second += t.gross;
    }
}

// Gives one business case per id, in the order of day_totals. An id without a definition gets a
// null pointer, for which business_case_for makes up the name.
json::Array business_cases_of(const BusinessCaseSums& sums) {
    json::Array business_cases;
    business_cases.reserve(sums.day_totals.size());
    for (const auto& [id, gross] : sums.day_totals) {
        const auto definition = sums.definitions.find(id);
        business_cases.push_back(
            business_case_for(id, gross, definition == sums.definitions.end() ? nullptr : definition->second));
    }
    return business_cases;
}

// ---------------------------------------------------------------- payment types

namespace {

// Orders by name, then by type. Two names count as equal when neither is less than the other, and
// only then does the type decide.
bool payment_key_less(const json::Value& a_name, const json::Value& a_type, const json::Value& b_name,
                      const json::Value& b_type) {
    const JsonKeyLess less;
    if (less(a_name, b_name)) return true;
    if (less(b_name, a_name)) return false;
    return less(a_type, b_type);
}

// The member under `key`, or `fallback` when it is absent; no copy of either.
const json::Value& member_or(const json::Value& holder, std::string_view key, const json::Value& fallback) {
    // The result may refer to the fallback itself, so a caller must pass one that outlives the use
    // and no temporary.
    const json::Value* v = holder.find(key);
    return v ? *v : fallback;
}

// False for anything that is not text. Its use below only spares a needless copy of the currency
// code, so a false here costs one assignment and changes no result.
bool same_text(const json::Value& a, const json::Value& b) {
    return a.is_string() && b.is_string() && a.as_string() == b.as_string();
}

}  // namespace

// The three overloads must share one order. The index is searched with a view of pointers but
// holds owned pairs, and a difference between the two would miss entries that exist.
bool PaymentKeyLess::operator()(const std::pair<json::Value, json::Value>& a,
                                const std::pair<json::Value, json::Value>& b) const {
    return payment_key_less(a.first, a.second, b.first, b.second);
}

bool PaymentKeyLess::operator()(const std::pair<json::Value, json::Value>& a, const PaymentKeyView& b) const {
    return payment_key_less(a.first, a.second, *b.first, *b.second);
}

bool PaymentKeyLess::operator()(const PaymentKeyView& a, const std::pair<json::Value, json::Value>& b) const {
    return payment_key_less(*a.first, *a.second, b.first, b.second);
}

// Every payment of every receipt passes here: the values are read where they
// stand and copied only into a new entry.
void add_transaction(PaymentTypeSums& sums, const json::Value& transaction) {
    // Static, so that the references taken from member_or stay valid and the fallbacks are not
    // built again for each transaction.
    static const json::Value unknown("Unknown");
    static const json::Value no_code("");
    const json::Value* head = head_of(transaction);
    const json::Value* data = data_of(transaction);
    // The pointers are tested before as_object() is called on them. An empty head or data counts
    // like a missing one.
    if (!head || head->as_object().empty() || !data || data->as_object().empty() || !is_receipt(transaction)) return;
    const json::Array* payment_types = list_member(data, "payment_types");
    if (!payment_types) return;
    for (const json::Value& payment : *payment_types) {
        const json::Value& name = member_or(payment, "name", unknown);
        const json::Value& type = member_or(payment, "type", unknown);
        const double amount = amount_of(payment, "amount");
        const json::Value& code = member_or(payment, "currency_code", no_code);
        const double foreign_amount = amount_of(payment, "foreign_amount");

        auto it = sums.index.find(PaymentKeyView{&name, &type});
        if (it == sums.index.end()) {
            // The index keeps positions and not pointers, because totals may move its entries when
            // it grows. The size is read before push_back: with two totals present the new key
            // gets 2, and the entry then lands at position 2. Both lines must stay together and in
            // this order.
            it = sums.index.emplace(std::pair<json::Value, json::Value>{name, type}, sums.totals.size()).first;
            sums.totals.push_back({name, type, 0.0, code, 0.0});
        }
        PaymentTotal& total = sums.totals[it->second];
        // Rounded after each payment, so errors of binary fractions do not pile up: 0.1 + 0.2
        // becomes 0.3 again. Parts below a cent are lost step by step, so three payments of 0.004
        // give 0.0, where rounding once at the end would give 0.01.
        total.amount = round_to_cents(total.amount + amount);
        total.foreign_currency_amount = round_to_cents(total.foreign_currency_amount + foreign_amount);
        // The last given code wins.
        if (is_given_currency_code(code) && !same_text(total.foreign_currency_code, code))
            total.foreign_currency_code = code;
    }
}

json::Array payment_types_of(const PaymentTypeSums& sums) {
    // Sorting pointers leaves the sums untouched, whose index relies on the positions in totals,
    // and moves no JSON values around.
    std::vector<const PaymentTotal*> sorted;
    sorted.reserve(sums.totals.size());
    for (const PaymentTotal& t : sums.totals) sorted.push_back(&t);
    // Stable: payment types of the same name keep the order they first appeared in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PaymentTotal* a, const PaymentTotal* b) { return JsonKeyLess{}(a->name, b->name); });

    json::Array result;
    result.reserve(sorted.size());
    for (const PaymentTotal* t : sorted) {
        result.emplace_back(json::Object{{"name", t->name},
                                         {"type", t->type},
                                         {"amount", t->amount},
                                         {"foreign_currency_code", t->foreign_currency_code},
                                         {"foreign_currency_amount", t->foreign_currency_amount}});
    }
    log::info("INFO: Recalculated payment types for business day: " + compact_json(json::Value(result)));
    return result;
}

// ---------------------------------------------------------------- VAT ids

UndocumentedVatIds::UndocumentedVatIds(const json::Array& definitions) {
    // The defined ids count as known from the start, so only others can end up in found.
    for (const json::Value& definition : definitions) known.insert(id_of(definition));
}

void add_transaction(UndocumentedVatIds& ids, const json::Value& transaction) {
    if (!is_receipt(transaction) || !object_member(transaction, "data")) return;
    const json::Array* lines = list_member(member_or_null(&transaction, "data"), "lines");
    if (!lines) return;
    // Cancelled lines count too: their VAT id still has to be defined for
    // the line rows that are written.
    for (const json::Value& line : *lines) {
        const json::Array* entries = list_member(member_or_null(&line, "business_case"), "amounts_per_vat_id");
        if (!entries) {
            log::debug("DEBUG EXCEPTION: Missing 'amounts_per_vat_id' in line item " + text_or_unknown(&line, "id"));
            // The level is asked first, so that the line is not rendered to JSON when nobody would
            // see it.
            if (log::root().enabled_for(log::DEBUG)) log::debug(compact_json(line));
            continue;
        }
        for (const json::Value& entry : *entries) {
            const json::Value& id = id_of(entry);
            // insert is both the test and the record, so an id is warned about and collected once,
            // however many lines use it. With 1 and 2 defined, lines under 1, 7 and 7 leave a
            // single 7 in found.
            if (!ids.known.insert(id).second) continue;
            log::warning("WARNING: Undocumented VAT ID found in transaction. Line Item ID: " +
                         text_or_unknown(&line, "id") + ", Undocumented VAT ID: " + std::string(input_value(plain(id))) +
                         ". Adding it to the VAT definitions with 0% rate.");
            ids.found.push_back(id);
        }
    }
}

void define_found_vat_ids(UndocumentedVatIds& ids, json::Array& definitions) {
    // Appending may move the entries of the list, so pointers taken into it earlier, such as those
    // BusinessCaseSums keeps, no longer hold afterwards.
    for (const json::Value& id : ids.found) definitions.push_back(undocumented_vat_definition(id));
    // A second call then adds nothing twice. The ids stay in known, so later transactions do not
    // bring them up again.
    ids.found.clear();
}

// ---------------------------------------------------------------- unusable amounts

const json::Value* first_non_number_in_vat_definitions(const json::Value& closing) {
    // A closing without this list, or with something else in its place, gives null, the same
    // answer as a list whose percentages are all usable.
    const json::Value* definitions =
        closing.find_path({"head", "company", "location", "cash_register", "vat_definitions"});
    if (!definitions || !definitions->is_array()) return nullptr;
    return first_with_non_number(&definitions->as_array(), {"percentage"});
}

const json::Value* first_non_number_in_transaction(const json::Value& transaction) {
    // The sums pass over anything but receipts, so a bad amount elsewhere does not matter to them
    // and is not reported.
    if (!is_receipt(transaction)) return nullptr;
    const json::Value* data = data_of(transaction);
    return data ? first_non_number_in_receipt(*data) : nullptr;
}

}  // namespace kfk::sums
