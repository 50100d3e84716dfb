/*
 * Gathers the figures of one closing into a ClosingFacts: master data, VAT rates, turnover,
 * payments, kinds of receipts, numbering and TSE times. Constructing a ClosingFactsGatherer reads
 * the master data and rates, add() then takes the transactions one by one, and finish() puts
 * turnover and payments in order. The gatherer writes into the caller's ClosingFacts throughout,
 * so that object must outlive it. Apart from this, a snapshot of the reported totals is compared
 * with the cash statement as it stands later, and the input file's size and hash are recorded.
 */
#include "conversion/report_facts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/render.hpp"
#include "core/sha256.hpp"
#include "plausibility/day_sums.hpp"
#include "conversion/utc_seconds.hpp"
#include "core/utc_instant.hpp"

namespace kfk {

namespace {

using json::member_or_null;

// The facts never change what the run writes or says: every reading here
// forgives a missing or mistyped value.
std::optional<double> finite_number(const json::Value* v) {
    // Only JSON numbers count; an amount given as text is treated as missing.
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->to_double();
    // An infinite or NaN value would spoil every sum it enters, so it is dropped here once for all
    // callers.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// A missing amount adds 0, which lets the sums below run without any error path.
double amount_or_zero(const json::Value* holder, std::string_view key) {
    return finite_number(member_or_null(holder, key)).value_or(0.0);
}

bool is_text(const json::Value* v, std::string_view text) { return v && v->is_string() && v->as_string() == text; }

std::string text_of(const json::Value* v) {
    if (!v || v->is_object() || v->is_array()) return {};
    try {
        return plain(*v);
    } catch (const std::exception&) {
        return {};
    }
}

// A text member as it stands, without a copy; "" for anything else.
std::string_view text_view_of(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string_view(); }

// Points into the JSON value itself, so the result is usable only while that value lives
// unchanged. Absent and mistyped lists both give null, and callers need a single test.
const json::Array* list_of(const json::Value* holder, std::string_view key) {
    const json::Value* list = member_or_null(holder, key);
    return list && list->is_array() ? &list->as_array() : nullptr;
}

// Empty parts take their separator with them: an empty postal code and "Berlin" joined by a blank
// give "Berlin", without a leading blank. gather_master_data nests two calls to build the address
// this way.
std::string join_non_empty(std::initializer_list<std::string> parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// "19 %", "5,5 %": the percentage as German texts write it.
std::string percent_label(double percent) {
    char buf[32];
    // to_chars gives the shortest digits that read back as the same double, with a point in any
    // locale and without a terminating zero, hence the end pointer below. 5.5 becomes "5.5" and
    // then "5,5 %", while 19.0 becomes "19 %". A double needs at most 24 characters in this form,
    // so the buffer suffices.
    const auto result = std::to_chars(buf, buf + sizeof buf, percent);
    std::string text(buf, result.ptr);
    std::replace(text.begin(), text.end(), '.', ',');
    return text + " %";
}

// Handles two shapes of list. Without nested_list, amount_key is summed over the entries
// themselves; with it, over the inner list of each entry. Two business cases with inner amounts 10
// and 5, and 3, give 18.
double sum_of_list(const json::Value& list, std::string_view amount_key, std::string_view nested_list) {
    double sum = 0.0;
    if (!list.is_array()) return sum;
    for (const json::Value& entry : list.as_array()) {
        if (nested_list.empty()) {
            sum += amount_or_zero(&entry, amount_key);
            continue;
        }
        if (const json::Array* inner = list_of(&entry, nested_list))
            for (const json::Value& amount : *inner) sum += amount_or_zero(&amount, amount_key);
    }
    return sum;
}

// Tells how one total is named in the facts and reduced to a single number. An empty amount_key
// means that the value is itself the number; otherwise it is a list to be summed, one level deeper
// if nested_list is set.
struct TotalKind {
    std::string_view name;
    std::string_view amount_key;  // for lists: the member summed
    std::string_view nested_list;
};

constexpr TotalKind FULL_AMOUNT{"Gesamtbetrag (full_amount)", {}, {}};
constexpr TotalKind CASH_AMOUNT{"Barbetrag (cash_amount)", {}, {}};
constexpr TotalKind BUSINESS_CASES{"Geschäftsvorfälle (business_cases)", "incl_vat", "amounts_per_vat_id"};
constexpr TotalKind PAYMENT_TYPES{"Zahlarten (payment_types)", "amount", {}};
constexpr TotalKind CASH_BY_CURRENCY{"Bargeld je Währung (cash_amounts_by_currency)", "amount", {}};

double value_of_total(const json::Value& value, const TotalKind& kind) {
    if (kind.amount_key.empty()) return finite_number(&value).value_or(0.0);
    return sum_of_list(value, kind.amount_key, kind.nested_list);
}

// A real copy, so that the snapshot keeps the reported value when the cash statement is changed
// afterwards.
std::optional<json::Value> copy_of(const json::Value* v) {
    if (!v) return std::nullopt;
    return *v;
}

// Finds the entry or appends a new one whose reported amount is still unset. The reference is
// valid only until the next append to the list, so callers use it at once.
CurrencyAmounts& currency_entry(std::vector<CurrencyAmounts>& list, const std::string& currency) {
    for (CurrencyAmounts& entry : list)
        if (entry.currency == currency) return entry;
    return list.emplace_back(CurrencyAmounts{currency, std::nullopt, 0.0});
}

// The cash of each currency apart, in the order the currencies first appear.
std::vector<CurrencyAmounts> per_currency(const json::Value* before, const json::Value& now) {
    // Both lists are folded into one entry per currency. With EUR 100 and EUR 20 before, and EUR
    // 115 and USD 5 now, EUR gets reported 120 and recalculated 115, while USD gets no reported
    // amount and recalculated 5. A currency found only before keeps recalculated 0.
    std::vector<CurrencyAmounts> list;
    if (before && before->is_array())
        for (const json::Value& entry : before->as_array()) {
            CurrencyAmounts& c = currency_entry(list, text_of(member_or_null(&entry, "currency_code")));
            c.reported = c.reported.value_or(0.0) + amount_or_zero(&entry, "amount");
        }
    if (now.is_array())
        for (const json::Value& entry : now.as_array())
            currency_entry(list, text_of(member_or_null(&entry, "currency_code"))).recalculated +=
                amount_or_zero(&entry, "amount");
    return list;
}

void compare_total(ClosingFacts& facts, const std::optional<json::Value>& before, const json::Value* now,
                   const TotalKind& kind) {
    // A total that the statement does not have now is not noted, even if it was reported before.
    if (!now) return;
    if (before && *before == *now) return;
    // If nothing was reported, reported and its text stay empty, which keeps "not reported" apart
    // from a reported 0.
    ReplacedTotalFact fact{std::string(kind.name), std::nullopt, value_of_total(*now, kind), {}, compact_json(*now), {}};
    if (before) {
        fact.reported = value_of_total(*before, kind);
        fact.reported_text = compact_json(*before);
    }
    // The kind is recognised by its address, so this works only because the constant itself is
    // passed by reference; a copy of it would not match.
    if (&kind == &CASH_BY_CURRENCY) fact.by_currency = per_currency(before ? &*before : nullptr, *now);
    facts.replaced.push_back(std::move(fact));
}

// A receipt number the numbering checks can use, or none.
std::optional<std::int64_t> whole_number(const json::Value* v) {
    if (!v) return std::nullopt;
    if (v->is_int()) return v->as_int();
    if (v->is_double()) {
        const double d = v->as_double();
        // Below 9e15 a double holds whole numbers exactly (the limit is 2^53, about 9.007e15), so
        // the cast neither rounds nor overflows. 12.0 gives 12, while 12.5 gives none.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (!v->is_string()) return std::nullopt;
    const std::string_view text = v->as_string();
    std::int64_t n = 0;
    // from_chars accepts neither leading blanks nor a plus sign, and the comparison with the end
    // of the text refuses trailing characters. "0042" gives 42; "42a" and " 42" give none, as does
    // a number beyond 64 bits.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

// Maps the id of a VAT definition to its label and percentage, where -1 stands for a percentage
// that is not known. It lies outside the unnamed namespace because the gatherer's member rates_
// owns one.
struct RateOf {
    std::map<std::string, std::pair<std::string, double>> by_id;  // id text -> label, percent
};

namespace {

// The key as vat.csv names it (UST_BESCHR, with its commas as points), so
// that the report and the set speak of the same rate.
std::string vat_label(const json::Value* description) {
    if (!description || !description->is_string()) return {};
    std::string text(description->as_string());
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

RateOf vat_rates(const json::Value& closing) {
    RateOf rates;
    const json::Value* cash_register = member_or_null(
        member_or_null(member_or_null(member_or_null(&closing, "head"), "company"), "location"), "cash_register");
    if (const json::Array* definitions = list_of(cash_register, "vat_definitions")) {
        for (const json::Value& definition : *definitions) {
            const std::optional<double> percent = finite_number(member_or_null(&definition, "percentage"));
            const std::string description = vat_label(member_or_null(&definition, "description"));
            // One of the two is enough: a description alone is kept with percentage -1, a
            // percentage alone is given its label by percent_label.
            if (!percent && description.empty()) continue;
            // A key the run entered for an id the register did not define is
            // unknown here; another closing of the set may describe it.
            if (description == sums::UNDOCUMENTED_VAT_DESCRIPTION) continue;
            // emplace keeps the first definition if an id occurs twice. Dereferencing percent is
            // valid here, since without a description the percentage must be present to get this
            // far.
            rates.by_id.emplace(text_of(member_or_null(&definition, "id")),
                                std::make_pair(description.empty() ? percent_label(*percent) : description,
                                               percent.value_or(-1.0)));
        }
    }
    return rates;
}

// Turnover is grouped by label, not by id. Two ids that share a label end up in one entry, which
// keeps the id and percentage of the first: 119 gross under one and 238 under the other give 357.
// An id without a definition gets a label containing that id, so different unknown ids stay apart.
void add_turnover(std::vector<RateTurnover>& turnover, const RateOf& rates, const json::Value& entry) {
    const std::string id = text_of(member_or_null(&entry, "id"));
    const auto known = rates.by_id.find(id);
    const std::string label = known != rates.by_id.end() ? known->second.first
                                                          : "USt-Schlüssel " + id + " (unbekannt)";
    const double percent = known != rates.by_id.end() ? known->second.second : -1.0;
    const double gross = amount_or_zero(&entry, "incl_vat");
    const double net = amount_or_zero(&entry, "excl_vat");
    const double vat = amount_or_zero(&entry, "vat");
    for (RateTurnover& rate : turnover)
        if (rate.label == label) {
            rate.gross += gross;
            rate.net += net;
            rate.vat += vat;
            return;
        }
    turnover.push_back({label, percent, gross, id, known != rates.by_id.end(), net, vat});
}

// Type "Bar" wins over any name given with the payment, so that such payments fall into one entry
// and gather_receipt can recognise cash by this result. Otherwise the name is used, then the type,
// then "Unbekannt".
std::string payment_name(const json::Value& payment) {
    const json::Value* type = member_or_null(&payment, "type");
    if (is_text(type, "Bar")) return "Bar";
    std::string name = text_of(member_or_null(&payment, "name"));
    if (name.empty()) name = text_of(type);
    return name.empty() ? std::string("Unbekannt") : name;
}

void add_payment(std::vector<PaymentTakings>& payments, const std::string& name, double amount) {
    for (PaymentTakings& payment : payments)
        if (payment.name == name) {
            payment.amount += amount;
            return;
        }
    payments.push_back({name, amount});
}

void note_number(ClosingFacts& facts, ReceiptNumbers& numbers, const json::Value* head, std::string_view key,
                 std::string_view field) {
    const json::Value* number = member_or_null(head, key);
    if (const std::optional<std::int64_t> n = whole_number(number)) {
        numbers.whole.push_back(*n);
        return;
    }
    // The counter goes up for each unusable number, but details are kept only for the first
    // NUMBER_FINDINGS_KEPT. BON_NR and BON_ID count separately, so each has its own allowance. The
    // finding carries facts.register_id, which gather_master_data must have set before.
    if (++numbers.not_whole <= NUMBER_FINDINGS_KEPT)
        facts.number_findings.push_back(
            {facts.register_id, text_of(member_or_null(head, "id")), text_of(number), std::string(field)});
}

// Receipts of every type are numbered on one counter of the register.
void add_receipt_numbers(ClosingFacts& facts, const json::Value* head) {
    note_number(facts, facts.bon_numbers, head, "number", "BON_NR");
    note_number(facts, facts.bon_ids, head, "id", "BON_ID");
}

// Serves whole receipts and also the business_case of a single line, as both are read through an
// amounts_per_vat_id list.
double receipt_gross(const json::Value* data) {
    double gross = 0.0;
    if (const json::Array* amounts = list_of(data, "amounts_per_vat_id"))
        for (const json::Value& entry : *amounts) gross += amount_or_zero(&entry, "incl_vat");
    return gross;
}

// Receipts without a slave_id share the entry with the empty name. As in currency_entry, the
// reference holds only until the next append.
TerminalFigures& terminal_of(ClosingFacts& facts, const std::string& terminal) {
    for (TerminalFigures& t : facts.terminals)
        if (t.terminal == terminal) return t;
    return facts.terminals.emplace_back(TerminalFigures{terminal, 0, 0.0});
}

// Seconds between the receipt's own time and the TSE's log time of one end
// of the transaction; none when either is no ISO 8601 date-time.
std::optional<std::int64_t> seconds_apart(const json::Value* head, std::string_view own_key, const json::Value* tse,
                                          std::string_view tse_key) {
    const std::optional<std::int64_t> own = utc_seconds(text_view_of(member_or_null(head, own_key)));
    const std::optional<std::int64_t> logged =
        utc_seconds(text_view_of(member_or_null(member_or_null(tse, tse_key), "log_time")));
    if (!own || !logged) return std::nullopt;
    // Only the distance counts, not which clock is ahead: 10 s against 7 s gives 3, and so does
    // the reverse.
    return *own > *logged ? *own - *logged : *logged - *own;
}

void gather_tse_facts(ClosingFacts& facts, const json::Value* head, const json::Value& transaction) {
    const json::Value* tse = member_or_null(member_or_null(&transaction, "security"), "tse");
    if (!tse) return;
    if (!text_view_of(member_or_null(tse, "error_description")).empty()) ++facts.tse_errors;
    // -1 means that neither end could be compared; a real difference is never negative, so the two
    // cannot be confused.
    std::int64_t largest = -1;
    // The larger of the two differences stands for the receipt, so one that is off at both ends is
    // counted once: 4 s at the start and 90 s at the end give 90.
    for (const auto& [own, logged] : {std::pair<std::string_view, std::string_view>{"timestamp_start", "start_transaction"},
                                      {"timestamp_end", "finish_transaction"}})
        if (const std::optional<std::int64_t> s = seconds_apart(head, own, tse, logged)) largest = std::max(largest, *s);
    if (largest <= TSE_TIME_TOLERANCE_S) return;
    ++facts.tse_time_far;
    facts.tse_time_largest_s = std::max(facts.tse_time_largest_s, largest);
    // Just the list of examples is capped; the count and the largest difference above still take
    // in later receipts.
    if (facts.tse_time_cases.size() < TSE_TIME_CASES_KEPT)
        facts.tse_time_cases.push_back({text_of(member_or_null(head, "id")), largest});
}

// Storno, training and benefit in kind receipts with their amounts, the
// split per terminal and the TSE's times: what an auditor asks after the
// turnover.
void gather_receipt_kinds(ClosingFacts& facts, const json::Value* head, const json::Value* data,
                          const json::Value& transaction) {
    const json::Value* type = member_or_null(head, "type");
    const double gross = receipt_gross(data);
    const json::Value* storno = member_or_null(head, "storno");
    const auto add = [gross](CountedAmount& kind) {
        ++kind.count;
        kind.gross += gross;
    };
    // The tests are independent, so one receipt can enter several figures: a training receipt with
    // storno set counts as cancelled and as training. Only a JSON true counts as storno.
    if (storno && storno->is_bool() && storno->as_bool()) add(facts.cancelled_gross);
    if (is_text(type, "AVBelegstorno")) add(facts.voids);
    if (is_text(type, "AVTraining")) add(facts.training_gross);
    if (is_text(type, "AVSachbezug")) add(facts.benefits);
    if (const json::Array* lines = list_of(data, "lines"))
        for (const json::Value& line : *lines) {
            const json::Value* line_storno = member_or_null(&line, "storno");
            if (!line_storno || !line_storno->is_bool() || !line_storno->as_bool()) continue;
            // Cancelled lines are counted whatever the type or storno flag of their receipt, with
            // the amount of the line's own business case.
            ++facts.cancelled_lines.count;
            facts.cancelled_lines.gross += receipt_gross(member_or_null(&line, "business_case"));
        }
    TerminalFigures& terminal =
        terminal_of(facts, text_of(member_or_null(member_or_null(head, "closing_cash_register"), "slave_id")));
    ++terminal.receipts;
    // Receipts of every type raise the terminal's count, but only type "Beleg" adds an amount. The
    // turnover is limited in the same way, so the terminals' amounts can be compared with it.
    if (is_text(type, "Beleg")) terminal.gross += gross;
    gather_tse_facts(facts, head, transaction);
}

// Receipts of all types go through the counters, the numbering and the kinds first; turnover and
// payments follow for type "Beleg" alone. A new figure that should cover every receipt therefore
// belongs above the early return.
void gather_receipt(ClosingFacts& facts, const RateOf& rates, const json::Value& transaction) {
    const json::Value* head = member_or_null(&transaction, "head");
    const json::Value* data = member_or_null(&transaction, "data");
    const json::Value* type = member_or_null(head, "type");
    // `lines` is counted where the lines table's rows are written.
    ++facts.receipts;
    const json::Value* storno = member_or_null(head, "storno");
    if (storno && storno->is_bool() && storno->as_bool()) ++facts.cancelled;
    if (is_text(type, "AVTraining")) ++facts.training;
    add_receipt_numbers(facts, head);
    gather_receipt_kinds(facts, head, data, transaction);
    // Voids, training and other types end here, so they change neither turnover nor payments. The
    // storno flag is not consulted at this point.
    if (!is_text(type, "Beleg")) return;
    if (const json::Array* amounts = list_of(data, "amounts_per_vat_id"))
        for (const json::Value& entry : *amounts) add_turnover(facts.turnover, rates, entry);
    if (const json::Array* payments = list_of(data, "payment_types"))
        for (const json::Value& payment : *payments) {
            const std::string name = payment_name(payment);
            const double amount = amount_or_zero(&payment, "amount");
            add_payment(facts.payments, name, amount);
            // Relies on payment_name returning exactly "Bar" for cash.
            if (name == "Bar") facts.receipts_cash += amount;
        }
}

void gather_master_data(ClosingFacts& facts, const json::Value& closing) {
    const json::Value* head = member_or_null(&closing, "head");
    const json::Value* company = member_or_null(head, "company");
    const json::Value* location = member_or_null(company, "location");
    const json::Value* address = member_or_null(location, "address");
    const json::Value* cash_register = member_or_null(location, "cash_register");
    const json::Value* software = member_or_null(cash_register, "software");
    facts.creation_date = text_of(member_or_null(head, "creation_date"));
    // If the creation date cannot be parsed, creation_utc_ns keeps the value it had.
    if (const std::optional<UtcInstant> instant = parse_utc_instant(facts.creation_date))
        facts.creation_utc_ns = instant->time_since_epoch().count();
    facts.business_date = text_of(member_or_null(head, "business_date"));
    // The first ten characters of an ISO 8601 date-time are its date. A shorter or empty text is
    // taken whole, since substr from position 0 does not throw.
    if (facts.business_date.empty()) facts.business_date = facts.creation_date.substr(0, 10);
    facts.register_id = text_of(member_or_null(cash_register, "id"));
    facts.company = text_of(member_or_null(company, "name"));
    facts.location = text_of(member_or_null(location, "name"));
    facts.location_address = join_non_empty(
        {text_of(member_or_null(address, "street")),
         join_non_empty({text_of(member_or_null(address, "postal_code")), text_of(member_or_null(address, "city"))},
                        " ")},
        ", ");
    facts.register_brand_model = join_non_empty(
        {text_of(member_or_null(cash_register, "brand")), text_of(member_or_null(cash_register, "model"))}, " ");
    facts.register_serial = text_of(member_or_null(cash_register, "serial_number"));
    facts.base_currency = text_of(member_or_null(cash_register, "base_currency_code"));
    facts.software = join_non_empty(
        {text_of(member_or_null(software, "brand")), text_of(member_or_null(software, "version"))}, " ");
}

}  // namespace

// To be called before the cash statement is recalculated, as note_replaced_totals compares these
// copies with the later state. The values must follow the field order of ReportedTotals.
ReportedTotals snapshot_reported_totals(const json::Value& cash_statement) {
    const json::Value* payment = member_or_null(&cash_statement, "payment");
    return {copy_of(member_or_null(payment, "full_amount")), copy_of(member_or_null(payment, "cash_amount")),
            copy_of(member_or_null(&cash_statement, "business_cases")),
            copy_of(member_or_null(payment, "payment_types")),
            copy_of(member_or_null(payment, "cash_amounts_by_currency"))};
}

void note_replaced_totals(ClosingFacts& facts, const ReportedTotals& before, const json::Value& cash_statement) {
    const json::Value* payment = member_or_null(&cash_statement, "payment");
    compare_total(facts, before.full_amount, member_or_null(payment, "full_amount"), FULL_AMOUNT);
    compare_total(facts, before.cash_amount, member_or_null(payment, "cash_amount"), CASH_AMOUNT);
    compare_total(facts, before.business_cases, member_or_null(&cash_statement, "business_cases"), BUSINESS_CASES);
    compare_total(facts, before.payment_types, member_or_null(payment, "payment_types"), PAYMENT_TYPES);
    compare_total(facts, before.cash_amounts_by_currency, member_or_null(payment, "cash_amounts_by_currency"),
                  CASH_BY_CURRENCY);
    // Noted even if the cash amount did not change, and empty if the reported value is no finite
    // number.
    if (before.cash_amount) facts.reported_cash = finite_number(&*before.cash_amount);
}

// The closing is read here for its head data and rates and is needed again only if add_all is
// used. add() depends on both: the rates label the turnover, and the register id goes into the
// number findings.
ClosingFactsGatherer::ClosingFactsGatherer(ClosingFacts& facts, const json::Value& closing)
    : facts_(facts), rates_(std::make_unique<RateOf>(vat_rates(closing))) {
    gather_master_data(facts, closing);
    // The map is ordered by id as text, so the keys come out in that order, with "10" before "2".
    for (const auto& [id, rate] : rates_->by_id) facts.vat_keys.push_back({id, rate.first, rate.second});
}

// Defined here because deleting through the unique_ptr needs the complete RateOf, which this
// source file defines.
ClosingFactsGatherer::~ClosingFactsGatherer() = default;

void ClosingFactsGatherer::add(const json::Value& transaction) { gather_receipt(facts_, *rates_, transaction); }

void ClosingFactsGatherer::add_all(const json::Value& closing) {
    if (const json::Array* transactions = list_of(&closing, "transactions"))
        for (const json::Value& transaction : *transactions) add(transaction);
}

// Meant to follow the last add(), since new labels and payment names are appended at the end of
// their lists.
void ClosingFactsGatherer::finish() {
    // Highest percentage first. Entries without a known percentage carry -1 and so come after
    // those of 0 or more.
    std::sort(facts_.turnover.begin(), facts_.turnover.end(),
              [](const RateTurnover& a, const RateTurnover& b) { return a.percent > b.percent; });
    std::stable_sort(facts_.payments.begin(), facts_.payments.end(),
                     [](const PaymentTakings& a, const PaymentTakings& b) {
                         // If exactly one of the two is "Bar", it goes first; otherwise the names
                         // decide. "Karte", "Bar", "Gutschein" become "Bar", "Gutschein", "Karte".
                         // Comparing "Bar" with itself gives false, as the sort requires.
                         return (a.name == "Bar") != (b.name == "Bar") ? a.name == "Bar" : a.name < b.name;
                     });
}

// The whole sequence in one call, for a closing that holds its transactions in a list.
void gather_closing_facts(ClosingFacts& facts, const json::Value& closing) {
    ClosingFactsGatherer gatherer(facts, closing);
    gatherer.add_all(closing);
    gatherer.finish();
}

// Size and hash both come from the bytes passed in, and the path is only recorded, not opened, so
// the two describe the same content.
void note_input_file(ClosingFacts& facts, const std::filesystem::path& path, std::string_view bytes) {
    facts.input_path = path.string();
    facts.input_size = bytes.size();
    facts.input_sha256 = sha256_hex(bytes);
}

}  // namespace kfk
