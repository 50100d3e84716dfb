#include "tse/check_run.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace kfk::tse {

namespace {

std::string tse_label(const PreparedModule& module) {
    if (module.tse_key.rfind("Modul ", 0) == 0) return "TSE " + module.id + " (ohne lesbare Seriennummer)";
    return "TSE " + module.id + " (Seriennr. " + module.tse_key.substr(0, 16) + "…)";
}

// Runs work(i, worker) for i in [0, n) on `threads` threads; the first
// exception of any thread is rethrown after all have stopped.
template <class Work>
void run_parallel(std::size_t n, unsigned threads, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto loop = [&](unsigned worker) {
        try {
            for (std::size_t i; !failed && (i = next.fetch_add(1)) < n;) work(i, worker);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(threads, n > 0 ? n : 1)) - 1;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (unsigned w = 1; w <= helpers; ++w) pool.emplace_back(loop, w);
    loop(0);
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

CheckRun::CheckRun(unsigned threads) : caches_(threads ? threads : std::max(1u, std::thread::hardware_concurrency())) {}
CheckRun::~CheckRun() = default;

CheckRun::TseState& CheckRun::tse_state(const std::string& key, const std::string& label) {
    auto [it, inserted] = tse_index_.try_emplace(key, tses_.size());
    if (inserted) {
        tses_.emplace_back();
        tses_.back().summary.label = label;
    }
    return tses_[it->second];
}

void CheckRun::add_closing(const ClosingTse& closing) {
    std::vector<PreparedModule> modules;
    modules.reserve(closing.modules.size());
    for (const ModuleRecord& m : closing.modules) modules.push_back(prepare_module(m));
    auto module_of = [&](const TransactionRecord& t) -> const PreparedModule* {
        for (const PreparedModule& m : modules)
            if (m.id == t.module_id) return &m;
        return t.module_id.empty() && modules.size() == 1 ? &modules.front() : nullptr;
    };

    const std::vector<TransactionRecord>& transactions = closing.transactions;
    std::vector<TransactionVerdict> verdicts(transactions.size());
    run_parallel(transactions.size(), threads(), [&](std::size_t i, unsigned worker) {
        verdicts[i] = check_transaction(transactions[i], module_of(transactions[i]), closing.clients, caches_[worker]);
    });

    const auto closing_index = static_cast<std::uint32_t>(closings_.size());
    ClosingRef& ref = closings_.emplace_back();
    ref.file = closing.file;
    ref.bon_and_z.reserve(transactions.size());
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const TransactionRecord& t = transactions[i];
        const TransactionVerdict& v = verdicts[i];
        ref.bon_and_z.emplace_back(t.bon_id, t.z_nr);
        ++result_.counts[static_cast<std::size_t>(v.verdict)];

        const PreparedModule* module = module_of(t);
        const std::string key = module ? module->tse_key : "Modul " + t.module_id;
        const std::string label = module ? tse_label(*module) : "TSE " + t.module_id + " (nicht in den Stammdaten)";
        TseState& tse = tse_state(key, label);
        ++tse.summary.counts[static_cast<std::size_t>(v.verdict)];
        if (v.client) {
            if (v.client->is_register) ++tse.summary.register_matches;
            else ++tse.summary.terminal_matches[v.client->terminal_id];
        }
        if (t.has_finish || t.start_time) {
            tse.entries.push_back({closing_index, static_cast<std::uint32_t>(i),
                                   t.start_time ? log_time_seconds(*t.start_time) : std::nullopt,
                                   t.finish_time && t.has_finish ? log_time_seconds(*t.finish_time) : std::nullopt,
                                   t.transaction_number ? counter_value(*t.transaction_number) : std::nullopt,
                                   t.signature_counter && t.has_finish ? counter_value(*t.signature_counter) : std::nullopt});
        }
        if (v.verdict == Verdict::valid && v.form != DataForm::literal)
            result_.rewritten.push_back({closing.file, t.z_nr, t.bon_id, t.transaction_number.value_or(""),
                                         t.signature_counter.value_or(""), label, v});
        if (v.verdict != Verdict::valid)
            result_.flagged.push_back({closing.file, t.z_nr, t.bon_id, t.transaction_number.value_or(""),
                                       t.signature_counter.value_or(""), label, v});
    }
}

// Transaction numbers are handed out when a transaction starts, signature
// counters of finish records when it ends: each is checked in the order of
// its own time, equal times in the order of the counter.
std::optional<SequenceBreak> CheckRun::first_break(const std::vector<SequenceEntry>& entries, bool by_number) const {
    std::vector<const SequenceEntry*> order;
    for (const SequenceEntry& e : entries) {
        const auto& time = by_number ? e.start : e.finish;
        const auto& value = by_number ? e.number : e.counter;
        if (time && value) order.push_back(&e);
    }
    auto key = [by_number](const SequenceEntry* e) {
        return std::pair(by_number ? *e->start : *e->finish, by_number ? *e->number : *e->counter);
    };
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const SequenceEntry& previous = *order[i - 1];
        const SequenceEntry& current = *order[i];
        const std::uint64_t before = by_number ? *previous.number : *previous.counter;
        const std::uint64_t now = by_number ? *current.number : *current.counter;
        if (now > before) continue;
        const ClosingRef& c = closings_[current.closing];
        return SequenceBreak{by_number ? "Transaktionsnummer" : "Signaturzähler",
                             c.file,
                             c.bon_and_z[current.index].second,
                             c.bon_and_z[current.index].first,
                             now,
                             closings_[previous.closing].bon_and_z[previous.index].first,
                             before};
    }
    return std::nullopt;
}

CheckResult CheckRun::finish() {
    CheckResult result = std::move(result_);
    result_ = {};
    for (TseState& tse : tses_) {
        tse.summary.transaction_number_break = first_break(tse.entries, true);
        tse.summary.signature_counter_break = first_break(tse.entries, false);
        result.tses.push_back(std::move(tse.summary));
    }
    tses_.clear();
    tse_index_.clear();
    closings_.clear();
    return result;
}

}  // namespace kfk::tse
