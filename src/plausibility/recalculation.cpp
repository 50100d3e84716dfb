#include "plausibility/recalculation.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

using namespace sums;  // the building blocks of the recalculation

namespace {

const json::Value* head_of(const json::Value& transaction) { return object_member(transaction, "head"); }
const json::Value* data_of(const json::Value& transaction) { return object_member(transaction, "data"); }

bool has_tse(const json::Value& transaction) {
    return member_or_null(member_or_null(&transaction, "security"), "tse") != nullptr;
}

bool is_text(const json::Value* v, std::string_view text) {
    return v && v->is_string() && v->as_string() == text;
}

// A currency code counts as given unless it is null or the empty text.
bool is_given(const json::Value& code) { return !code.is_null() && !(code.is_string() && code.as_string().empty()); }

// The reported gross per VAT id of a receipt, summed as reported (not rounded).
// Kept in the order the ids first appear, because that is how it is shown.
std::vector<std::pair<json::Value, double>> reported_totals_per_vat_id(const json::Value& receipt_data) {
    std::vector<std::pair<json::Value, double>> totals;
    std::map<json::Value, std::size_t, JsonKeyLess> index;
    for (const json::Value& entry : receipt_data.at("amounts_per_vat_id").as_array()) {
        const json::Value* id = member_or_null(&entry, "id");
        if (!id) continue;
        const double incl_vat = amount_of(entry, "incl_vat");
        auto [it, inserted] = index.try_emplace(*id, totals.size());
        if (inserted) totals.emplace_back(*id, 0.0);
        totals[it->second].second += incl_vat;
    }
    return totals;
}

bool same_totals(const VatTotals& line_based, const std::vector<std::pair<json::Value, double>>& reported) {
    if (line_based.size() != reported.size()) return false;
    for (const auto& [id, gross] : reported) {
        const auto it = line_based.find(id);
        if (it == line_based.end() || it->second != gross) return false;
    }
    return true;
}

std::string render_reported_totals(const std::vector<std::pair<json::Value, double>>& totals) {
    json::Object rendered;
    for (const auto& [id, gross] : totals) rendered.set(plain(id), gross);
    return compact_json(json::Value(std::move(rendered)));
}

void warn_vat_totals_mismatch(const VatTotals& line_based, const std::vector<std::pair<json::Value, double>>& reported,
                              const json::Value* head) {
    log::warning("WARNING: amounts_per_vat_id incl_vat values do not match line item totals");
    log::warning("vat_totals_dict: " + render_vat_totals(line_based));
    log::warning("amounts_per_vat_id_map: " + render_reported_totals(reported));
    log::warning("transaction id:" + text_or_unknown(head, "id") + ", transaction number:" +
                 text_or_unknown(head, "number"));
    log::warning(
        "If the mismatch is based on the existence of zero value (e.g. 0.0 under id 6) in amounts_per_vat_id, \n"
        " which is not reflected in vat_totals_dict, then IGNORE this WARNING.");
}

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

struct PaymentTotal {
    json::Value name;
    json::Value type;
    double amount = 0.0;
    json::Value foreign_currency_code;
    double foreign_currency_amount = 0.0;
};

struct PaymentKeyLess {
    bool operator()(const std::pair<json::Value, json::Value>& a, const std::pair<json::Value, json::Value>& b) const {
        const JsonKeyLess less;
        if (less(a.first, b.first)) return true;
        if (less(b.first, a.first)) return false;
        return less(a.second, b.second);
    }
};

json::Value value_or(const json::Value& holder, std::string_view key, json::Value fallback) {
    const json::Value* v = holder.find(key);
    return v ? *v : std::move(fallback);
}

}  // namespace

double recalculate_full_amount(const json::Array& transactions) {
    double total = 0.0;
    for (const json::Value& transaction : transactions) {
        const json::Value* head = head_of(transaction);
        if (!head) {
            log::debug("DEBUG EXCEPTION: Missing 'head' in transaction");
            continue;
        }
        const json::Value* data = data_of(transaction);
        const json::Value* reported = member_or_null(data, "full_amount_incl_vat");
        if (!reported) {
            log::debug("DEBUG EXCEPTION: Missing 'full_amount_incl_vat' in transaction 'data'.");
            continue;
        }
        if (!has_tse(transaction)) {
            log::debug("DEBUG EXCEPTION: Missing 'finish_transaction' in 'security' in transaction transaction number: " +
                       text_or_unknown(head, "number"));
            continue;
        }
        if (!is_receipt(transaction)) continue;
        const double line_based = recalculate_full_amount_based_on_line_items(*data);
        if (!(json::Value(line_based) == *reported)) {
            log::warning("WARNING: recalculated_full_amount does not match full_amount_incl_vat");
            log::warning("transaction id: " + text_or_unknown(head, "id") + ", transaction number: " +
                         text_or_unknown(head, "number"));
        }
        // The line-based total counts, not the reported one: the lines are
        // what the TSE signed.
        total += line_based;
    }
    log::info("INFO: Complete recalculated full amount for business day: " + render_double(total));
    return total;
}

double recalculate_cash_amount(const json::Array& transactions) {
    double total = 0.0;
    for (const json::Value& transaction : transactions) {
        if (!head_of(transaction)) {
            say("DEBUG EXCEPTION: Missing 'head' in transaction");
            continue;
        }
        const json::Value* data = data_of(transaction);
        if (!data) {
            say("DEBUG EXCEPTION: Missing 'data' in transaction");
            continue;
        }
        const json::Array* payment_types = list_member(data, "payment_types");
        if (!is_receipt(transaction) || !payment_types) continue;
        for (const json::Value& payment : *payment_types) {
            if (is_text(member_or_null(&payment, "type"), "Bar")) total += amount_of(payment, "amount");
        }
    }
    log::info("INFO: Recalculated cash amount for business day: " + render_double(total));
    return total;
}

json::Array recalculate_business_cases(const json::Value& closing) {
    std::map<json::Value, const json::Value*, JsonKeyLess> definitions;
    for (const json::Value& definition : vat_definitions_of(closing)) {
        const json::Value* id = member_or_null(&definition, "id");
        definitions.insert_or_assign(id ? *id : json::Value(), &definition);  // a later definition wins
    }

    VatTotals day_totals;
    for (const json::Value& transaction : transactions_of(closing)) {
        const json::Value* head = head_of(transaction);
        if (!head) {
            log::debug("DEBUG EXCEPTION: Missing 'head' in transaction");
            continue;
        }
        const json::Value* data = data_of(transaction);
        if (!data) {
            log::debug("DEBUG EXCEPTION: Missing 'data' in transaction");
            continue;
        }
        if (!is_receipt(transaction) || !data->contains("full_amount_incl_vat") ||
            !data->contains("amounts_per_vat_id"))
            continue;
        const VatTotals line_based = line_totals_per_vat_id(*data);
        const auto reported = reported_totals_per_vat_id(*data);
        if (!same_totals(line_based, reported)) warn_vat_totals_mismatch(line_based, reported, head);
        for (const auto& [id, gross] : line_based) {
            auto [it, inserted] = day_totals.try_emplace(id, 0.0);
            it->second += gross;
        }
    }

    json::Array business_cases;
    business_cases.reserve(day_totals.size());
    for (const auto& [id, gross] : day_totals) {
        const auto definition = definitions.find(id);
        business_cases.push_back(business_case_for(id, gross, definition == definitions.end() ? nullptr
                                                                                              : definition->second));
    }
    return business_cases;
}

json::Array recalculate_payment_types(const json::Array& transactions) {
    std::vector<PaymentTotal> totals;
    std::map<std::pair<json::Value, json::Value>, std::size_t, PaymentKeyLess> index;
    for (const json::Value& transaction : transactions) {
        const json::Value* head = head_of(transaction);
        const json::Value* data = data_of(transaction);
        if (!head || head->as_object().empty() || !data || data->as_object().empty() || !is_receipt(transaction))
            continue;
        const json::Array* payment_types = list_member(data, "payment_types");
        if (!payment_types) continue;
        for (const json::Value& payment : *payment_types) {
            json::Value name = value_or(payment, "name", "Unknown");
            json::Value type = value_or(payment, "type", "Unknown");
            const double amount = amount_of(payment, "amount");
            json::Value code = value_or(payment, "currency_code", "");
            const double foreign_amount = amount_of(payment, "foreign_amount");

            auto [it, inserted] = index.try_emplace({name, type}, totals.size());
            if (inserted) totals.push_back({std::move(name), std::move(type), 0.0, code, 0.0});
            PaymentTotal& total = totals[it->second];
            total.amount = round_to_cents(total.amount + amount);
            total.foreign_currency_amount = round_to_cents(total.foreign_currency_amount + foreign_amount);
            if (is_given(code)) total.foreign_currency_code = std::move(code);  // the last given code wins
        }
    }
    // Stable: payment types of the same name keep the order they first appeared in.
    std::stable_sort(totals.begin(), totals.end(),
                     [](const PaymentTotal& a, const PaymentTotal& b) { return JsonKeyLess{}(a.name, b.name); });

    json::Array result;
    result.reserve(totals.size());
    for (PaymentTotal& t : totals) {
        result.emplace_back(json::Object{{"name", std::move(t.name)},
                                         {"type", std::move(t.type)},
                                         {"amount", t.amount},
                                         {"foreign_currency_code", std::move(t.foreign_currency_code)},
                                         {"foreign_currency_amount", t.foreign_currency_amount}});
    }
    log::info("INFO: Recalculated payment types for business day: " + compact_json(json::Value(result)));
    return result;
}

json::Array recreate_cash_per_currency_based_on_payment_types(const json::Array& payment_types) {
    json::Array result;
    for (const json::Value& payment : payment_types) {
        if (!is_text(member_or_null(&payment, "type"), "Bar")) continue;
        json::Value code = value_or(payment, "foreign_currency_code", "");
        if (!is_given(code)) code = "EUR";
        const json::Value foreign_amount = value_or(payment, "foreign_currency_amount", 0);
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

}  // namespace kfk
