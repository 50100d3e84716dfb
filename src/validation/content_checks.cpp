/*
 * The constructor turns the column names of a table's plan into positions once, and check() then
 * runs on each row only the rules whose columns were found. It tests value lists and code forms
 * first, then the name of an AVSonstige receipt, the amount triples, the rate of a fixed VAT key
 * and last the table's own key. Findings go through report() into the shared sink. Rows are
 * independent except for the key check, which remembers the keys of all rows given to the same
 * checker. Rules that lack some of their columns are told once through report_unchecked().
 */
#include "content_checks.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "conversion/lines.hpp"
#include "validation/value_checks.hpp"

namespace kfk::validation {

namespace {

constexpr std::array<std::string_view, 9> RECEIPT_TYPES = {
    "Beleg",        "AVTransfer",     "AVBestellung", "AVTraining", "AVBelegstorno",
    "AVBelegabbruch", "AVSachbezug", "AVSonstige",   "AVRechnung"};

constexpr std::array<std::string_view, 7> PAYMENT_TYPES = {
    "Bar", "Unbar", "ECKarte", "Kreditkarte", "ElZahlungsdienstleister", "GuthabenKarte", "Keine"};

// The comparison is exact and case-sensitive, so "beleg" does not match "Beleg" and an empty value
// matches none of the lists here.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool three_capitals(std::string_view value) {
    // Tests the form only, against no list of codes: "XYZ" passes, while "De", "eur" and "EURO" do
    // not. The size test comes first, since all_of alone would accept an empty value.
    return value.size() == 3 && std::all_of(value.begin(), value.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The keys DSFinV-K gives the master data tables, beside the closing key.
std::vector<std::string_view> unique_key_of(std::string_view file) {
    if (file == "vat.csv") return {"UST_SCHLUESSEL"};
    if (file == "tse.csv") return {"TSE_ID"};
    if (file == "businesscases.csv") return {"GV_TYP", "GV_NAME", "AGENTUR_ID", "UST_SCHLUESSEL"};
    if (file == "payment.csv") return {"ZAHLART_TYP", "ZAHLART_NAME"};
    return {};
}

// The sign is written apart from the digits because whole is 0 for amounts below one unit: -5
// gives "-0,05", and -1234 gives "-12,34".
std::string amount_text(long long cents) {
    const long long whole = std::llabs(cents) / 100;
    const long long rest = std::llabs(cents) % 100;
    return fmt::format("{}{},{:02}", cents < 0 ? "-" : "", whole, rest);
}

}  // namespace

bool is_receipt_type(std::string_view type) { return one_of(RECEIPT_TYPES, type); }

void report_unchecked(const TablePlan& plan, FindingSink* sink, Rule rule, std::span<const int> positions,
                      std::span<const std::string_view> names) {
    if (!sink) return;
    std::string missing;
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (positions[i] < 0) missing += (missing.empty() ? "" : ", ") + std::string(names[i]);
    report(*sink, plan, Rule::content_unchecked, 0, -1, {},
           fmt::format("{}: ohne {}", rule_info(rule).title, missing));
}

ContentChecker::ContentChecker(const TablePlan& plan, FindingSink& sink, bool tells_unchecked)
    : plan_(plan), sink_(sink) {
    // A null sink silences every report_unchecked() call below, so the setup itself runs the same
    // way for each checker of a table.
    FindingSink* const told = tells_unchecked ? &sink : nullptr;
    const std::pair<std::string_view, Form> forms[] = {
        {"BON_TYP", Form::receipt_type},
        {"GV_TYP", Form::business_case_type},
        {"ZAHLART_TYP", Form::payment_type},
        {"BON_STORNO", Form::flag},
        {"P_STORNO", Form::flag},
        {"INHAUS", Form::optional_flag},
        {"KEINE_UST_ZUORDNUNG", Form::optional_flag},
        {"KASSE_BASISWAEH_CODE", Form::currency},
        {"ZAHLWAEH_CODE", Form::currency},
        {"ZAHLART_WAEH", Form::currency},
        {"LAND", Form::country},
        {"LOC_LAND", Form::country},
        {"AGENTUR_LAND", Form::country},
        {"KUNDE_LAND", Form::country},
        {"Z_BUCHUNGSTAG", Form::booking_day},
    };
    // Columns the table lacks are passed over without a word; the list is shared by all tables,
    // and each has only some of these names.
    for (const auto& [name, form] : forms)
        if (const int p = column_position(plan, name); p >= 0) forms_.push_back({p, form});
    const std::array<std::array<std::string_view, 3>, 4> triples = {{{"POS_BRUTTO", "POS_NETTO", "POS_UST"},
                                                                      {"BON_BRUTTO", "BON_NETTO", "BON_UST"},
                                                                      {"Z_UMS_BRUTTO", "Z_UMS_NETTO", "Z_UST"},
                                                                      {"PF_BRUTTO", "PF_NETTO", "PF_UST"}}};
    for (const auto& triple : triples) {
        const Amounts a{column_position(plan, triple[0]), column_position(plan, triple[1]), column_position(plan, triple[2])};
        // A triple is checked only when complete. One found in part is told as unchecked, and one
        // wholly absent means that the table does not carry these amounts, so nothing is told.
        if (a.gross >= 0 && a.net >= 0 && a.vat >= 0) amounts_.push_back(a);
        else if (a.gross >= 0 || a.net >= 0 || a.vat >= 0)
            report_unchecked(plan, told, Rule::net_vat_gross, std::array{a.gross, a.net, a.vat}, triple);
    }
    receipt_type_ = column_position(plan, "BON_TYP");
    receipt_name_ = column_position(plan, "BON_NAME");
    // BON_TYP without BON_NAME is told only for the transactions table; in a table of another role
    // the rule is left out silently.
    if (plan.role == TableRole::transactions && receipt_type_ >= 0 && receipt_name_ < 0)
        report_unchecked(plan, told, Rule::receipt_name_missing, std::array{receipt_name_},
                         std::array<std::string_view, 1>{"BON_NAME"});
    const std::string file = lower_file_name(plan.file);
    if (file == "vat.csv") {
        vat_key_ = column_position(plan, "UST_SCHLUESSEL");
        vat_rate_ = column_position(plan, "UST_SATZ");
        vat_name_ = column_position(plan, "UST_BESCHR");
        if (vat_key_ >= 0 && vat_rate_ < 0)
            report_unchecked(plan, told, Rule::vat_rate_mismatch, std::array{vat_rate_},
                             std::array<std::string_view, 1>{"UST_SATZ"});
    }
    // A table without one of its key columns has no key to judge.
    const std::vector<std::string_view> names = unique_key_of(file);
    std::vector<int> positions;
    for (const std::string_view name : names) positions.push_back(column_position(plan, name));
    // A table without a key of its own has no positions here, finds no -1 and takes the second
    // branch, where unique_ stays empty and the key check stays off. Without the closing key
    // nothing is checked or told either.
    if (std::find(positions.begin(), positions.end(), -1) != positions.end()) {
        if (has_closing_key(plan)) report_unchecked(plan, told, Rule::key_duplicate, positions, names);
    } else if (has_closing_key(plan)) {
        unique_ = positions;
        for (const std::string_view name : names) unique_names_ += fmt::format(", {}", name);
    }
    // The receipt name rule needs no term of its own: it depends on BON_TYP, which has then
    // already put an entry into forms_.
    active_ = !forms_.empty() || !amounts_.empty() || (vat_key_ >= 0 && vat_rate_ >= 0) || !unique_.empty();
}

void ContentChecker::check(std::span<const std::string_view> fields, std::size_t line) {
    for (const FormColumn& column : forms_) check_form(column, fields[column.position], line);
    if (receipt_type_ >= 0 && receipt_name_ >= 0 && fields[receipt_type_] == "AVSonstige" &&
        fields[receipt_name_].empty())
        report(sink_, plan_, Rule::receipt_name_missing, line, receipt_name_, {});
    for (const Amounts& amounts : amounts_) check_amounts(amounts, fields, line);
    if (vat_key_ >= 0 && vat_rate_ >= 0) check_vat_rate(fields, line);
    if (!unique_.empty()) check_unique(fields, line);
}

void ContentChecker::check_form(const FormColumn& column, std::string_view value, std::size_t line) {
    const auto fault = [&](Rule rule) { report(sink_, plan_, rule, line, column.position, value); };
    switch (column.form) {
        case Form::receipt_type:
            // The converter leaves it empty when the register's type cannot be settled.
            if (value.empty()) fault(Rule::receipt_type_empty);
            else if (!one_of(RECEIPT_TYPES, value)) fault(Rule::receipt_type_unknown);
            break;
        case Form::business_case_type:
            // The 25 types the conversion writes lines for: one list for both.
            if (!one_of(BONPOS_TYPES, value)) fault(Rule::business_case_type_unknown);
            break;
        case Form::payment_type:
            if (!one_of(PAYMENT_TYPES, value)) fault(Rule::payment_type_unknown);
            break;
        case Form::optional_flag:
            // An empty optional flag is accepted; any other value falls through to the same 0 or 1
            // test as a required flag, for which empty is a fault.
            if (value.empty()) break;
            [[fallthrough]];
        case Form::flag:
            if (value != "0" && value != "1") fault(Rule::flag_invalid);
            break;
        case Form::currency:
            if (!value.empty() && !three_capitals(value)) fault(Rule::currency_invalid);
            break;
        case Form::country:
            if (!value.empty() && !three_capitals(value)) fault(Rule::country_invalid);
            break;
        case Form::booking_day:
            if (!is_iso8601_date(value)) fault(Rule::booking_day_invalid);
            break;
    }
}

// Compared in whole cents; a difference of one cent is the rounding of a
// split and no finding.
void ContentChecker::check_amounts(const Amounts& amounts, std::span<const std::string_view> fields,
                                   std::size_t line) {
    const std::string_view gross = fields[amounts.gross];
    const std::string_view net = fields[amounts.net];
    const std::string_view vat = fields[amounts.vat];
    // An empty or unreadable amount ends the check without a finding, since no sum can be formed
    // from it.
    if (gross.empty() || net.empty() || vat.empty()) return;
    const auto g = cents_of(gross, plan_.notation);
    const auto n = cents_of(net, plan_.notation);
    const auto v = cents_of(vat, plan_.notation);
    if (!g || !n || !v) return;
    // Net 100,00 and VAT 19,00 against gross 119,01 give -1 cent and pass; against 119,02 they
    // give -2 and are reported as "-0,02". A positive difference means that the gross is too low.
    const long long difference = *n + *v - *g;
    if (std::llabs(difference) < 2) return;
    report(sink_, plan_, Rule::net_vat_gross, line, amounts.gross, gross,
           fmt::format("Netto {} + USt {} = {}, Brutto {}, Differenz {}", amount_text(*n), amount_text(*v),
                       amount_text(*n + *v), amount_text(*g), amount_text(difference)));
}

void ContentChecker::check_vat_rate(std::span<const std::string_view> fields, std::size_t line) {
    const auto fixed = fixed_vat_rate(fields[vat_key_]);
    // Keys without a fixed rate are not judged. Rates are compared as whole hundredths of a
    // percent, so a fixed rate of 1900 is shown as "19,00 %".
    if (!fixed) return;
    const auto rate = cents_of(fields[vat_rate_], plan_.notation);
    if (!rate || *rate == *fixed) return;
    const std::string name =
        vat_name_ >= 0 && !fields[vat_name_].empty() ? fmt::format(" ({})", fields[vat_name_]) : std::string();
    report(sink_, plan_, Rule::vat_rate_mismatch, line, vat_rate_, fields[vat_rate_],
           fmt::format("Schlüssel {}{} hat {} %", fields[vat_key_], name, amount_text(*fixed)));
}

void ContentChecker::check_unique(std::span<const std::string_view> fields, std::size_t line) {
    key_.clear();
    // The closing columns come first, so the same master data may recur in another closing. The
    // separator after each part keeps ("ab", "c") and ("a", "bc") apart; without it both would
    // become "abc".
    for (const int p : plan_.closing) key_.append(fields[p]).push_back('\x1F');
    for (const int p : unique_) key_.append(fields[p]).push_back('\x1F');
    // The first row with a key passes and every later one is reported. key_ is a buffer reused
    // from row to row, while keys_ grows for the life of the checker.
    if (keys_.insert(key_).second) return;
    std::string value;
    for (const int p : unique_) {
        if (!value.empty()) value += ';';
        value += fields[p];
    }
    // unique_names_ starts with its own comma, so for payment.csv the text ends in "Z_NR,
    // ZAHLART_TYP, ZAHLART_NAME".
    report(sink_, plan_, Rule::key_duplicate, line, unique_.front(), value,
           "Z_KASSE_ID, Z_ERSTELLUNG, Z_NR" + unique_names_);
}

}  // namespace kfk::validation
