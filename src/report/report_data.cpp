/*
 * Turns the facts of the closings into the figures of the report and derives a verdict from them.
 * build_report_data() settles the labels of rates and payment types first, because the days keep
 * their sums in vectors whose positions follow those two lists. The numbering comes before the
 * closings are gone through one by one, as that step asks the finished series whether a register's
 * numbers were counted. assess() then works on the collected data alone and sorts its reasons into
 * red and yellow ones.
 */
#include "report/report_data.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

#include <fmt/format.h>

#include "report/html_text.hpp"
#include "report/numbering.hpp"

namespace kfk::report {

namespace {

// Closings of one run are few; a position lookup by linear search is enough.
std::size_t index_of(std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end()) return static_cast<std::size_t>(it - names.begin());
    // add_to_day() does not get here, because its lists were gathered from the same closings. A
    // name added at that point would have an index past the end of the day's vectors, which do not
    // grow along.
    names.push_back(name);
    return names.size() - 1;
}

// from_chars() stops at the first character that does not fit, hence the comparison with the end
// of the text: "12a" yields 12 but is refused. A leading minus is accepted.
std::optional<std::int64_t> parse_number(const std::string& text) {
    std::int64_t n = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return n;
}

// The rates of all closings, highest first; equal labels are one rate.
using TurnoverLists = std::vector<std::vector<RateTurnover>>;

// Each closing's turnover with every key named: a key that a closing does
// not describe takes the description the register gave it in another
// closing of the set (the latest made), and is unknown only where none did.
TurnoverLists named_turnover(const std::vector<ClosingFacts>& closings) {
    // The values point into `closings`, so the map is good only as long as that vector stays
    // unchanged.
    std::map<std::pair<std::string, std::string>, const VatKey*> described;  // (register, key)
    // Later closings overwrite earlier ones. Those without a creation time stand at the end of
    // that order and so take precedence over dated ones.
    for (const ClosingFacts* c : in_creation_order(closings))
        for (const VatKey& key : c->vat_keys) described[{c->register_id, key.vat_id}] = &key;
    // One list per closing at the same index, an order that collect_days() depends on; a closing
    // without turnover gets an empty list.
    TurnoverLists lists;
    lists.reserve(closings.size());
    for (const ClosingFacts& c : closings) {
        std::vector<RateTurnover>& list = lists.emplace_back();
        // Copied on purpose, as the label and percentage are filled in here while the facts stay
        // as they were read.
        for (RateTurnover rate : c.turnover) {
            if (!rate.known) {
                const auto it = described.find({c.register_id, rate.vat_id});
                if (it != described.end()) {
                    rate.label = it->second->label;
                    rate.percent = it->second->percent;
                    rate.known = true;
                }
            }
            // Compared after naming, so that two keys of one closing that turn out to share a
            // label are added up. Grosses of 100 and 20 under the same label become one entry of
            // 120, with the percentage of the first.
            const auto same = std::find_if(list.begin(), list.end(),
                                           [&](const RateTurnover& r) { return r.label == rate.label; });
            if (same != list.end()) {
                same->gross += rate.gross;
                same->net += rate.net;
                same->vat += rate.vat;
            } else {
                list.push_back(std::move(rate));
            }
        }
    }
    return lists;
}

std::vector<std::string> collect_rates(const TurnoverLists& turnover) {
    // emplace() keeps the first percentage seen for a label; a different one in a later closing
    // does not change the order.
    std::map<std::string, double> percent_of;
    for (const std::vector<RateTurnover>& list : turnover)
        for (const RateTurnover& rate : list) percent_of.emplace(rate.label, rate.percent);
    std::vector<std::pair<std::string, double>> sorted(percent_of.begin(), percent_of.end());
    // The map hands over the labels alphabetically, and the stable sort keeps that order among
    // rates of equal percentage.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> labels;
    for (const auto& [label, percent] : sorted) labels.push_back(label);
    return labels;
}

std::vector<std::string> collect_payment_types(const std::vector<ClosingFacts>& closings) {
    std::vector<std::string> names;
    for (const ClosingFacts& c : closings)
        for (const PaymentTakings& p : c.payments)
            if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
    // "Bar" goes first and the rest follow by name. The first test applies when exactly one of the
    // two is "Bar", which keeps the ordering strict as std::sort demands.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return (a == "Bar") != (b == "Bar") ? a == "Bar" : a < b;
    });
    return names;
}

// `turnover` has to be the named list of this same closing, and the day's vectors must already
// have one place per rate and payment type, since they are indexed without a check.
void add_to_day(DayFigures& day, const ClosingFacts& c, const std::vector<RateTurnover>& turnover,
                std::vector<std::string>& rates, std::vector<std::string>& payment_types) {
    ++day.closings;
    day.receipts += c.receipts;
    day.lines += c.lines;
    day.cancelled += c.cancelled;
    day.training += c.training;
    day.tse_errors += c.tse_errors;
    for (const RateTurnover& rate : turnover) {
        const std::size_t r = index_of(rates, rate.label);
        day.gross_by_rate[r] += rate.gross;
        day.net_by_rate[r] += rate.net;
        day.vat_by_rate[r] += rate.vat;
    }
    for (const PaymentTakings& p : c.payments) day.takings_by_payment[index_of(payment_types, p.name)] += p.amount;
}

std::vector<DayFigures> collect_days(const std::vector<ClosingFacts>& closings, const TurnoverLists& turnover,
                                     std::vector<std::string>& rates,
                                     std::vector<std::string>& payment_types) {
    std::map<std::string, DayFigures> by_day;
    for (const ClosingFacts& c : closings) {
        auto [it, inserted] = by_day.try_emplace(c.business_date);
        if (inserted) {
            it->second.day = c.business_date;
            // Sized in full when the day is first met. A rate or payment type that the day lacks
            // then stays at 0.0, and all days have the same columns.
            it->second.gross_by_rate.assign(rates.size(), 0.0);
            it->second.net_by_rate.assign(rates.size(), 0.0);
            it->second.vat_by_rate.assign(rates.size(), 0.0);
            it->second.takings_by_payment.assign(payment_types.size(), 0.0);
        }
        // The address difference is the index of `c`, which picks its turnover list. This works
        // because the loop takes the elements by reference.
        add_to_day(it->second, c, turnover[static_cast<std::size_t>(&c - closings.data())], rates, payment_types);
    }
    std::vector<DayFigures> days;
    // The map gives the days in text order, which is calendar order for dates written year first;
    // collect_months() builds on it.
    for (auto& [day, figures] : by_day) days.push_back(std::move(figures));
    return days;
}

void add_vector(std::vector<double>& sum, const std::vector<double>& part) {
    // A new month starts with empty vectors and takes on the length of its first day here.
    if (sum.size() < part.size()) sum.resize(part.size(), 0.0);
    for (std::size_t i = 0; i < part.size(); ++i) sum[i] += part[i];
}

// The days summed per calendar month ("YYYY-MM") of their business day; the
// days come in ascending order, so a month's days stand together.
std::vector<DayFigures> collect_months(const std::vector<DayFigures>& days) {
    std::vector<DayFigures> months;
    for (const DayFigures& d : days) {
        // "2024-03-15" gives "2024-03"; a text shorter than seven characters is used as it is.
        const std::string month = d.day.substr(0, 7);
        // Compared with the latest month alone, so days out of order would give the same month
        // twice.
        if (months.empty() || months.back().day != month) months.emplace_back().day = month;
        DayFigures& m = months.back();
        m.closings += d.closings;
        m.receipts += d.receipts;
        m.lines += d.lines;
        m.cancelled += d.cancelled;
        m.training += d.training;
        m.tse_errors += d.tse_errors;
        add_vector(m.gross_by_rate, d.gross_by_rate);
        add_vector(m.net_by_rate, d.net_by_rate);
        add_vector(m.vat_by_rate, d.vat_by_rate);
        add_vector(m.takings_by_payment, d.takings_by_payment);
    }
    return months;
}

// A register whose numbers of a field are none of them whole is named once
// in its series; its receipts are not listed one by one.
bool series_counted(const std::vector<SequenceCheck>& series, const std::string& register_id) {
    for (const SequenceCheck& s : series)
        if (s.register_id == register_id) return s.count > 0;
    // A register without a series has nothing that could name it once, so its findings are listed
    // one by one.
    return true;
}

// Expects the receipt series in `data` to be filled already; with empty ones, findings of
// registers without a countable number would be listed singly too. A field other than "BON_ID" is
// looked up in the series of receipt numbers.
void collect_closing(ReportData& data, const ClosingFacts& c) {
    data.receipts += c.receipts;
    data.lines += c.lines;
    data.cancelled += c.cancelled;
    data.training += c.training;
    // The reported cash is passed on even when missing, because CashCheck::differs() treats no
    // report differently from a reported zero.
    data.cash_checks.push_back({c.file, c.z_nr, c.business_date, c.reported_cash, c.receipts_cash});
    // The number serves twice here, to locate the closing and as the value complained of. Unlike
    // receipt findings, this one is listed without asking series_counted().
    if (!parse_number(c.z_nr)) data.numbering_findings.push_back({"Abschluss", "Z_NR", c.file, c.z_nr, c.register_id, {}, c.z_nr});
    for (const NumberFinding& f : c.number_findings)
        if (series_counted(f.field == "BON_ID" ? data.receipt_ids : data.receipt_numbers, c.register_id))
            data.numbering_findings.push_back({"Beleg", f.field, c.file, c.z_nr, f.register_id, f.transaction_id, f.value});
    for (const ReplacedTotalFact& r : c.replaced)
        data.replaced.push_back({c.file, c.z_nr, c.business_date, r.total, r.reported, r.recalculated, r.by_currency});
    for (const SkippedFact& s : c.skipped)
        data.skipped.push_back({c.file, c.z_nr, s.kind, s.transaction_id, s.line_id, s.reason});
}

std::string location_of(const ClosingFacts& c) {
    // The comma appears only if both parts are there; a single one stands alone.
    return c.location + (c.location_address.empty() || c.location.empty() ? "" : ", ") + c.location_address;
}

// The ranges of closings over which each register's master data held.
std::vector<MasterRange> master_ranges(const std::vector<const ClosingFacts*>& ordered) {
    std::vector<MasterRange> ranges;
    // Holds indexes because `ranges` reallocates as it grows. Closings of several registers can
    // alternate, so the range to extend need not be the last in the list.
    std::vector<std::pair<std::string, std::size_t>> open;  // register -> its latest range
    for (const ClosingFacts* c : ordered) {
        MasterRange here{c->register_id, c->register_brand_model, c->register_serial, c->software, location_of(*c),
                         c->z_nr, c->business_date, c->z_nr, c->business_date, 1};
        auto it = std::find_if(open.begin(), open.end(), [&](const auto& o) { return o.first == c->register_id; });
        if (it != open.end()) {
            // Only the register's latest range is compared. Software that changes from A to B and
            // back to A therefore gives three ranges, not two.
            MasterRange& last = ranges[it->second];
            if (last.model == here.model && last.serial == here.serial && last.software == here.software &&
                last.location == here.location) {
                last.last_z_nr = c->z_nr;
                last.last_date = c->business_date;
                ++last.closings;
                continue;
            }
            // The new range is pushed further down, so the present size is the index it will have.
            it->second = ranges.size();
        } else {
            open.emplace_back(c->register_id, ranges.size());
        }
        ranges.push_back(std::move(here));
    }
    return ranges;
}

// The base currency of most closings; the first one seen among equals.
std::string main_currency(const std::vector<ClosingFacts>& closings) {
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const ClosingFacts& c : closings) {
        // A closing that names no currency has no vote; if none names one, the result is "EUR".
        if (c.base_currency.empty()) continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == c.base_currency; });
        if (it == counts.end()) counts.emplace_back(c.base_currency, 1);
        else ++it->second;
    }
    // max_element() returns the first of equal maxima, and `counts` is in order of first
    // appearance: with two closings each, the currency met first wins.
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return best == counts.end() ? std::string("EUR") : best->first;
}

MasterInfo master_of(const ClosingFacts& c) {
    return {c.company, c.location, c.location_address, c.register_id, c.register_brand_model, c.register_serial,
            c.software};
}

// The views refer to the strings in `closings`, which outlive this call.
std::string every_register(const std::vector<ClosingFacts>& closings) {
    std::vector<std::string_view> seen;
    std::string ids;
    for (const ClosingFacts& c : closings) {
        if (std::find(seen.begin(), seen.end(), c.register_id) != seen.end()) continue;
        seen.push_back(c.register_id);
        if (!ids.empty()) ids += ", ";
        ids += c.register_id;
    }
    return ids;
}

}  // namespace

// The start value has to be 0.0: with an int 0, accumulate() would cut off the cents at each step.
double DayFigures::gross_total() const { return std::accumulate(gross_by_rate.begin(), gross_by_rate.end(), 0.0); }

double DayFigures::takings_total() const {
    return std::accumulate(takings_by_payment.begin(), takings_by_payment.end(), 0.0);
}

// Without a reported amount, any cash in the receipts is a difference. Otherwise half a cent is
// tolerated to absorb rounding in the sums: 100.004 against 100.00 agrees, 100.01 does not.
bool CashCheck::differs() const {
    if (!reported) return receipts != 0.0;
    return std::fabs(receipts - *reported) > 0.005;
}

// Looks at the values alone, without closings or restarts, and sorts its own copy. 3, 1, 1, 6
// becomes 1, 1, 3, 6: the number 1 is repeated twice, and the gaps are 2 to 2 and 4 to 5.
SequenceCheck check_sequence(std::string name, std::vector<std::int64_t> numbers) {
    SequenceCheck check;
    check.name = std::move(name);
    check.count = numbers.size();
    if (numbers.empty()) return check;
    std::sort(numbers.begin(), numbers.end());
    check.lowest = numbers.front();
    check.highest = numbers.back();
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i + 1;
        while (j < numbers.size() && numbers[j] == numbers[i]) ++j;
        if (j - i > 1) check.repeats.push_back({numbers[i], j - i, {}, {}});
        if (j < numbers.size() && numbers[j] - 1 > numbers[i]) {
            check.gaps.push_back({numbers[i] + 1, numbers[j] - 1, {}, {}, {}});
            check.missing += check.gaps.back().size();
        }
        i = j;
    }
    return check;
}

ReportData build_report_data(const std::vector<ClosingFacts>& closings) {
    ReportData data;
    data.closings = closings.size();
    const TurnoverLists turnover = named_turnover(closings);
    data.rates = collect_rates(turnover);
    data.payment_types = collect_payment_types(closings);
    data.days = collect_days(closings, turnover, data.rates, data.payment_types);
    data.months = collect_months(data.days);
    Numbering numbering = check_numbering(closings);
    data.closing_numbers = std::move(numbering.closing_numbers);
    data.receipt_numbers = std::move(numbering.receipt_numbers);
    data.receipt_ids = std::move(numbering.receipt_ids);
    for (const ClosingFacts& c : closings) collect_closing(data, c);
    collect_receipt_figures(data, closings);
    data.master_ranges = master_ranges(in_creation_order(closings));
    data.main_currency = main_currency(closings);
    // front() and back() need at least one element; with no closings, the master data and the
    // first and last fields keep their defaults.
    if (!closings.empty()) {
        // The register as its latest closing names it; a set of several
        // registers names every one of them, in the order they first appear.
        // First and last as they were made, whatever the order of the files.
        const std::vector<const ClosingFacts*> ordered = in_creation_order(closings);
        data.master = master_of(*ordered.back());
        // Replaces the single id that master_of() set. The other master data still describes the
        // latest closing alone, even when several registers are named.
        data.master.register_id = every_register(closings);
        data.first_z_nr = ordered.front()->z_nr;
        data.first_date = ordered.front()->business_date;
        data.last_z_nr = ordered.back()->z_nr;
        data.last_date = ordered.back()->business_date;
    }
    return data;
}

namespace {

// Empty when there are neither gaps nor repeats. Restarts are left out, and a number given five
// times counts as one repeated number.
std::string faults_of(const SequenceCheck& s) {
    std::string text;
    if (!s.gaps.empty())
        text = counted(s.missing, "fehlende Nummer", "fehlende Nummern") + " in " + counted(s.gaps.size(), "Lücke", "Lücken");
    if (!s.repeats.empty()) {
        if (!text.empty()) text += ", ";
        text += counted(s.repeats.size(), "mehrfach vergebene Nummer", "mehrfach vergebene Nummern");
    }
    return text;
}

}  // namespace

// Red and yellow reasons are gathered apart and joined at the end. build_report_data() does not
// set the results of validation and TSE check or the lists of left out and repaired inputs, so
// these have to be in `data` before this call.
Assessment assess(const ReportData& data) {
    Assessment red;
    Assessment yellow;
    const auto count = [](std::size_t n, const char* one, const char* many) { return counted(n, one, many); };
    if (data.validation.ran && data.validation.errors > 0)
        red.reasons.push_back("Die Validierung fand " + count(data.validation.errors, "Fehler", "Fehler") + ".");
    if (data.tse.ran && data.tse.invalid > 0)
        red.reasons.push_back(count(data.tse.invalid, "TSE-Signatur ist", "TSE-Signaturen sind") + " ungültig.");
    if (!data.skipped.empty())
        red.reasons.push_back(count(data.skipped.size(), "Eintrag konnte", "Einträge konnten") +
                              " nicht konvertiert werden.");
    if (!data.left_out.empty())
        red.reasons.push_back(count(data.left_out.size(), "Eingabedatei wurde nicht gelesen und fehlt",
                                    "Eingabedateien wurden nicht gelesen und fehlen") +
                              " im Export.");
    // A missing validation is a reason of its own, and warnings are looked at only if it ran. A
    // TSE check that did not run, by contrast, adds no reason.
    if (!data.validation.ran) yellow.reasons.push_back("Der Export wurde nicht validiert.");
    else if (data.validation.warnings > 0)
        yellow.reasons.push_back("Die Validierung fand " + count(data.validation.warnings, "Warnung", "Warnungen") + ".");
    if (data.tse.ran && data.tse.not_checkable > 0)
        yellow.reasons.push_back(count(data.tse.not_checkable, "TSE-Signatur war", "TSE-Signaturen waren") +
                                 " nicht prüfbar.");
    if (!data.repaired_inputs.empty())
        yellow.reasons.push_back(count(data.repaired_inputs.size(), "Eingabedatei wurde", "Eingabedateien wurden") +
                                 " vor der Konvertierung repariert.");
    if (!data.replaced.empty())
        yellow.reasons.push_back(count(data.replaced.size(), "gemeldete Summe wurde", "gemeldete Summen wurden") +
                                 " durch nachgerechnete ersetzt.");
    const std::size_t cash_differences = static_cast<std::size_t>(
        std::count_if(data.cash_checks.begin(), data.cash_checks.end(), [](const CashCheck& c) { return c.differs(); }));
    if (cash_differences > 0)
        yellow.reasons.push_back(count(cash_differences, "Abschluss weicht", "Abschlüsse weichen") +
                                 " im Barabgleich ab.");
    // Each register has its own series, so one fault in two registers gives two reasons. Gaps and
    // repeats share a sentence, while restarts get one of their own.
    for (const SequenceCheck& s : data.closing_numbers) {
        if (!s.clean()) yellow.reasons.push_back(s.name + ": " + faults_of(s) + ".");
        if (!s.restarts.empty())
            yellow.reasons.push_back(s.name + ": " + count(s.restarts.size(), "Neubeginn", "Neubeginne") + ".");
    }
    std::size_t not_whole = 0;
    for (const SequenceCheck& s : data.closing_numbers) not_whole += s.not_whole;
    // Restarts of receipt numbers and ids are no reason here, unlike those of the closing numbers.
    for (const auto* series : {&data.receipt_numbers, &data.receipt_ids})
        for (const SequenceCheck& s : *series) {
            if (!s.clean()) yellow.reasons.push_back(s.name + ": " + faults_of(s) + ".");
            // The closing series above add their count without this condition.
            if (s.counted()) not_whole += s.not_whole;
        }
    // Counted from the series: the list of cases keeps only the first ones.
    not_whole = std::max(not_whole, data.numbering_findings.size());
    // The larger of the two counts is used, not their sum, since both can cover the same numbers:
    // five from the series and two listed cases make five.
    if (not_whole > 0) yellow.reasons.push_back(count(not_whole, "Nummer ist", "Nummern sind") + " leer oder keine Zahl.");
    Assessment result;
    // Must be decided before the next line moves the red reasons away, or a red result could no
    // longer be told from the others.
    result.verdict = !red.reasons.empty() ? Verdict::red : !yellow.reasons.empty() ? Verdict::yellow : Verdict::green;
    result.reasons = std::move(red.reasons);
    // A red verdict lists the yellow reasons too, behind the red ones.
    result.reasons.insert(result.reasons.end(), yellow.reasons.begin(), yellow.reasons.end());
    // Leaves the list with at least one sentence; a green verdict has exactly this one.
    if (result.reasons.empty()) result.reasons.push_back("Keine Auffälligkeiten gefunden.");
    return result;
}

}  // namespace kfk::report
