/*
 * Checks each transaction of a closing against its modules and sums the verdicts up per TSE, then
 * over the whole run. check_closing does this on the calling thread and add_closing on several;
 * both end in summarize, whose CheckedClosing enters the run through add_checked. Sequence entries
 * hold only the place of a closing and of a transaction in it, so the order in which closings join
 * matters and closings_ has to last until the sequence checks are done. finish unpacks the flagged
 * transactions, looks for the first number or counter that fails to rise, and leaves the run empty
 * for new closings.
 */
#include "tse/check_run.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "core/ordered_work.hpp"

namespace kfk::tse {

namespace {

// The search at position 0 tests the start of the key alone. Other keys are cut to 16 characters
// for display, so the label is for reading and the full key is what tells TSEs apart.
std::string tse_label(const PreparedModule& module) {
    if (module.tse_key.rfind("Modul ", 0) == 0) return "TSE " + module.id + " (ohne lesbare Seriennummer)";
    return "TSE " + module.id + " (Seriennr. " + module.tse_key.substr(0, 16) + "…)";
}

// Runs work(i, worker) for i in [0, n) on `threads` threads; the first
// exception of any thread is rethrown after all have stopped.
template <class Work>
void run_parallel(std::size_t n, unsigned threads, Work&& work) {
    // Each index is handed out once, so no two threads work on the same i. Which worker gets it is
    // left to chance, and work must not rely on an order.
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto loop = [&](unsigned worker) {
        try {
            for (std::size_t i; !failed && (i = next.fetch_add(1)) < n;) work(i, worker);
        } catch (...) {
            // Only the thread that turns failed from false to true writes failure, and it is read
            // after the joins, so it needs no lock. The others finish the item in hand and take no
            // further one once they see the flag.
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    // The calling thread works too, so one fewer is started: 8 threads for 3 items give 2 helpers.
    // With no items the minimum is taken against 1, which gives 0 helpers instead of wrapping
    // below zero; threads must be at least 1 for the same reason.
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(threads, n > 0 ? n : 1)) - 1;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (unsigned w = 1; w <= helpers; ++w) pool.emplace_back(loop, w);
    loop(0);
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

// Zero asks for the usable cores. There is one cache per worker number, so add_closing's threads
// never share one.
CheckRun::CheckRun(unsigned threads) : caches_(threads ? threads : usable_cores()) {}
CheckRun::~CheckRun() = default;

CheckRun::TseState& CheckRun::tse_state(const std::string& key, const std::string& label) {
    // The size before the append is the place a new element will get. For a known key try_emplace
    // changes nothing, and the label of the first sight stays.
    auto [it, inserted] = tse_index_.try_emplace(key, tses_.size());
    if (inserted) {
        tses_.emplace_back();
        tses_.back().summary.label = label;
    }
    return tses_[it->second];
}

namespace {

// What a closing's transactions are checked against: its modules, prepared
// once, and per module the TSE it stands for.
struct ClosingModules {
    std::vector<PreparedModule> modules;
    std::vector<std::string> labels;

    explicit ClosingModules(const ClosingTse& closing) {
        modules.reserve(closing.modules.size());
        for (const ModuleRecord& m : closing.modules) modules.push_back(prepare_module(m));
        // Labels are filled in the order of the modules, so one index serves both lists.
        for (const PreparedModule& m : modules) labels.push_back(tse_label(m));
    }
    // The index of the transaction's module; modules.size() when it has none.
    [[nodiscard]] std::size_t module_index(const TransactionRecord& t) const {
        // The first module with the id wins. A transaction that names no module is given the only
        // one if there is exactly one; with two or more the choice would be a guess, so it counts
        // as unknown.
        for (std::size_t m = 0; m < modules.size(); ++m)
            if (modules[m].id == t.module_id) return m;
        return t.module_id.empty() && modules.size() == 1 ? 0 : modules.size();
    }
    [[nodiscard]] const PreparedModule* module_of(const TransactionRecord& t) const {
        const std::size_t m = module_index(t);
        return m < modules.size() ? &modules[m] : nullptr;
    }
};

// The place of the closing's TSE of this key, made on first sight.
std::size_t local_tse(CheckedClosing& checked, const std::string& key, const std::string& label) {
    // Returns a place and not a reference, since a later TSE may move the elements when the list
    // grows.
    for (std::size_t at = 0; at < checked.tses.size(); ++at)
        if (checked.tses[at].key == key) return at;
    CheckedClosing::Tse& tse = checked.tses.emplace_back();
    tse.key = key;
    tse.summary.label = label;
    return checked.tses.size() - 1;
}

// Sums the verdicts of a closing's transactions up per TSE, in the order of
// the transactions, so that joining closings one after the other gives what
// one walk over all their transactions would.
CheckedClosing summarize(const ClosingTse& closing, const ClosingModules& modules,
                         const std::vector<TransactionVerdict>& verdicts) {
    const std::vector<TransactionRecord>& transactions = closing.transactions;
    CheckedClosing checked;
    checked.file = closing.file;
    checked.flagged = PackedFlagged(closing.file);
    checked.bon_and_z.reserve(transactions.size());
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::vector<std::size_t> tse_of_module(modules.modules.size(), NONE);  // its place in checked.tses
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const TransactionRecord& t = transactions[i];
        const TransactionVerdict& v = verdicts[i];
        // Every transaction gets an entry here, whatever its verdict, because first_break looks up
        // the receipt by the transaction's index in the closing.
        checked.bon_and_z.emplace_back(t.bon_id, t.z_nr);
        ++checked.counts[static_cast<std::size_t>(v.verdict)];

        const std::size_t m = modules.module_index(t);
        const bool known = m < modules.modules.size();
        // The flagged list names each transaction's own module, the summary
        // the first module seen of its TSE.
        std::string unknown_label;
        std::size_t at = NONE;
        if (known) {
            // The lookup by key runs once per module, at its first transaction. Two modules with
            // the same key end up at the same place and are counted as one TSE, though each keeps
            // its own label in the flagged list.
            if (tse_of_module[m] == NONE) tse_of_module[m] = local_tse(checked, modules.modules[m].tse_key, modules.labels[m]);
            at = tse_of_module[m];
        } else {
            unknown_label = "TSE " + t.module_id + " (nicht in den Stammdaten)";
            // The key is built from the module id, so transactions naming the same unknown module
            // are summed up together.
            at = local_tse(checked, "Modul " + t.module_id, unknown_label);
        }
        CheckedClosing::Tse& tse = checked.tses[at];
        const std::string& label = known ? modules.labels[m] : unknown_label;
        ++tse.summary.counts[static_cast<std::size_t>(v.verdict)];
        if (v.client) {
            if (v.client->is_register) ++tse.summary.register_matches;
            else ++tse.summary.terminal_matches[v.client->terminal_id];
        }
        // Start time and number can serve without a finish record, but finish time and signature
        // counter are taken only with one. A value that is absent or can't be read stays empty,
        // and first_break then passes over the entry for that sequence.
        if (t.has_finish || t.start_time) {
            tse.entries.push_back({static_cast<std::uint32_t>(i),
                                   t.start_time ? log_time_seconds(*t.start_time) : std::nullopt,
                                   t.finish_time && t.has_finish ? log_time_seconds(*t.finish_time) : std::nullopt,
                                   t.transaction_number ? counter_value(*t.transaction_number) : std::nullopt,
                                   t.signature_counter && t.has_finish ? counter_value(*t.signature_counter) : std::nullopt});
        }
        if (v.verdict == Verdict::valid && v.form != DataForm::literal)
            checked.rewritten.push_back({closing.file, t.z_nr, t.bon_id, t.transaction_number.value_or(""),
                                         t.signature_counter.value_or(""), label, v});
        if (v.verdict != Verdict::valid)
            checked.flagged.add(t.z_nr, t.bon_id, t.transaction_number.value_or(""), t.signature_counter.value_or(""),
                                label, v);
    }
    // Sealing follows the last add; from here on the list is only moved, measured and unpacked.
    checked.flagged.seal();
    return checked;
}

template <class T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    // An empty target takes over the whole buffer without touching the elements, which is the case
    // for the first closing that has any.
    if (to.empty()) {
        to.swap(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

CheckedClosing check_closing(const ClosingTse& closing, VerifierCache& cache) {
    const ClosingModules modules(closing);
    std::vector<TransactionVerdict> verdicts;
    verdicts.reserve(closing.transactions.size());
    for (const TransactionRecord& t : closing.transactions)
        verdicts.push_back(check_transaction(t, modules.module_of(t), closing.clients, cache));
    return summarize(closing, modules, verdicts);
}

void CheckRun::add_closing(const ClosingTse& closing) {
    const ClosingModules modules(closing);
    const std::vector<TransactionRecord>& transactions = closing.transactions;
    // Sized before the threads start, so each one writes to its own slot and the list never grows
    // under them. summarize runs once all have stopped and sees the verdicts in transaction order.
    std::vector<TransactionVerdict> verdicts(transactions.size());
    run_parallel(transactions.size(), threads(), [&](std::size_t i, unsigned worker) {
        verdicts[i] = check_transaction(transactions[i], modules.module_of(transactions[i]), closing.clients,
                                        caches_[worker]);
    });
    add_checked(summarize(closing, modules, verdicts));
}

void CheckRun::add_checked(CheckedClosing&& checked) {
    // This is the place the closing takes in closings_ at the end of the function; nothing in
    // between may append there. Calls must come one at a time, in the order the closings are to be
    // reported.
    const auto closing_index = static_cast<std::uint32_t>(closings_.size());
    for (std::size_t v = 0; v < checked.counts.size(); ++v) result_.counts[v] += checked.counts[v];
    for (CheckedClosing::Tse& local : checked.tses) {
        TseState& tse = tse_state(local.key, local.summary.label);
        for (std::size_t v = 0; v < local.summary.counts.size(); ++v) tse.summary.counts[v] += local.summary.counts[v];
        tse.summary.register_matches += local.summary.register_matches;
        for (const auto& [terminal, n] : local.summary.terminal_matches) tse.summary.terminal_matches[terminal] += n;
        for (const CheckedClosing::SequenceEntry& e : local.entries) tse.entries.push_back({closing_index, e});
    }
    append_moved(result_.rewritten, checked.rewritten);
    // Closings with nothing flagged are left out, so a place in flagged_ is not a place in
    // closings_.
    if (checked.flagged.size() > 0) flagged_.push_back(std::move(checked.flagged));
    ClosingRef& ref = closings_.emplace_back();
    ref.file = std::move(checked.file);
    ref.bon_and_z = std::move(checked.bon_and_z);
}

// Transaction numbers are handed out when a transaction starts, signature
// counters of finish records when it ends: each is checked in the order of
// its own time, equal times in the order of the counter.
std::optional<SequenceBreak> CheckRun::first_break(const std::vector<SequenceEntry>& entries, bool by_number) const {
    std::vector<const SequenceEntry*> order;
    for (const SequenceEntry& e : entries) {
        const auto& time = by_number ? e.at.start : e.at.finish;
        const auto& value = by_number ? e.at.number : e.at.counter;
        // An entry needs both its time and its value; the key below dereferences both without
        // asking again.
        if (time && value) order.push_back(&e);
    }
    auto key = [by_number](const SequenceEntry* e) {
        return std::pair(by_number ? *e->at.start : *e->at.finish, by_number ? *e->at.number : *e->at.counter);
    };
    // A TSE's records mostly come in the order of time already: only a list
    // out of order pays for the sort.
    const auto earlier = [&](const SequenceEntry* a, const SequenceEntry* b) { return key(a) < key(b); };
    if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const SequenceEntry& previous = *order[i - 1];
        const SequenceEntry& current = *order[i];
        const std::uint64_t before = by_number ? *previous.at.number : *previous.at.counter;
        const std::uint64_t now = by_number ? *current.at.number : *current.at.counter;
        // Gaps are allowed, repeats are not: 5, 7, 9 passes, while 5, 7, 7 breaks at the third
        // entry with now 7 and before 7. Only the first break is reported.
        if (now > before) continue;
        const ClosingRef& c = closings_[current.closing];
        return SequenceBreak{by_number ? "Transaktionsnummer" : "Signaturzähler",
                             c.file,
                             c.bon_and_z[current.at.index].second,
                             c.bon_and_z[current.at.index].first,
                             now,
                             closings_[previous.closing].bon_and_z[previous.at.index].first,
                             before};
    }
    return std::nullopt;
}

CheckResult CheckRun::finish(unsigned threads) {
    CheckResult result = std::move(result_);
    result_ = {};
    std::vector<std::size_t> first(flagged_.size());  // each closing's place in the list
    std::size_t total = 0;
    for (std::size_t c = 0; c < flagged_.size(); ++c) {
        // Running sums give each list its start: sizes 3, 2 and 4 start at 0, 3 and 5, with a
        // total of 9.
        first[c] = total;
        total += flagged_[c].size();
    }
    // The full size is set first, so the threads fill separate stretches of one list that no
    // longer moves, and the order stays that of the closings.
    result.flagged.resize(total);
    run_parallel(flagged_.size(), threads ? threads : this->threads(),
                 [&](std::size_t c, unsigned) { flagged_[c].unpack_into(result.flagged.data() + first[c]); });
    flagged_.clear();
    for (TseState& tse : tses_) {
        // Both checks read closings_ for the file and receipt they name, so it is cleared only
        // after this loop.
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
