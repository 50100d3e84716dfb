// Receipt kinds with their amounts, the split per terminal, the TSE's times
// against the receipts' own, and the trend of the cash differences.
#include <algorithm>

#include "report/numbering.hpp"
#include "report/report_data.hpp"

namespace kfk::report {

namespace {

void add(CountedAmount& sum, const CountedAmount& part) {
    sum.count += part.count;
    sum.gross += part.gross;
}

void add_terminals(std::vector<TerminalRow>& rows, const ClosingFacts& c) {
    for (const TerminalFigures& t : c.terminals) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TerminalRow& r) {
            return r.register_id == c.register_id && r.terminal == t.terminal;
        });
        if (it == rows.end()) it = rows.insert(rows.end(), TerminalRow{c.register_id, t.terminal, 0, 0.0});
        it->receipts += t.receipts;
        it->gross += t.gross;
    }
}

void add_tse_times(TseTimes& times, const ClosingFacts& c) {
    times.far_apart += c.tse_time_far;
    times.largest_seconds = std::max(times.largest_seconds, c.tse_time_largest_s);
    for (const TseTimeCase& t : c.tse_time_cases)
        times.cases.push_back({c.file, c.z_nr, c.business_date, t.transaction_id, t.seconds});
}

// Per register, in the order the closings were made: a difference that
// keeps one sign adds up, one that comes and goes does not.
std::vector<CashTrendPoint> cash_trend(const std::vector<ClosingFacts>& closings) {
    std::vector<CashTrendPoint> trend;
    std::vector<std::pair<std::string, double>> running;  // register, sum so far
    for (const ClosingFacts* c : in_creation_order(closings)) {
        auto it = std::find_if(running.begin(), running.end(), [&](const auto& r) { return r.first == c->register_id; });
        if (it == running.end()) it = running.insert(running.end(), {c->register_id, 0.0});
        const double difference = c->receipts_cash - c->reported_cash.value_or(0.0);
        it->second += difference;
        trend.push_back({c->register_id, c->z_nr, c->business_date, difference, it->second});
    }
    std::stable_sort(trend.begin(), trend.end(),
                     [](const CashTrendPoint& a, const CashTrendPoint& b) { return a.register_id < b.register_id; });
    return trend;
}

}  // namespace

void collect_receipt_figures(ReportData& data, const std::vector<ClosingFacts>& closings) {
    for (const ClosingFacts& c : closings) {
        add(data.kinds.cancelled, c.cancelled_gross);
        add(data.kinds.voids, c.voids);
        add(data.kinds.training, c.training_gross);
        add(data.kinds.benefits, c.benefits);
        add(data.kinds.cancelled_lines, c.cancelled_lines);
        add_terminals(data.terminals, c);
        add_tse_times(data.tse_times, c);
    }
    data.cash_trend = cash_trend(closings);
}

}  // namespace kfk::report
