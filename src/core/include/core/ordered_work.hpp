// Work on every core with results taken in order: items are produced side by
// side and consumed one after the other in their list order, as a single
// thread would. The closings of a run are converted so and written so.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace kfk {

/// Threads the process may use (its CPU affinity), at least 1.
unsigned usable_cores() noexcept;

/// Calls produce(i, worker) for every i in [0, count) on `jobs` threads
/// (worker: 0 to jobs - 1, for state a thread keeps between its items) and
/// consume(i, result) on the calling thread in order of i. At most jobs + 2
/// results wait or are being made at any time, so memory stays bounded.
/// consume returning false ends the work: later results are dropped. An
/// exception thrown by produce is rethrown in consume's place, in order; one
/// thrown by consume ends the work and goes on to the caller. With jobs <= 1
/// everything runs on the calling thread, one item after the other.
template <class Result>
void produce_in_parallel_consume_in_order(std::size_t count, unsigned jobs,
                                          const std::function<Result(std::size_t, unsigned)>& produce,
                                          const std::function<bool(std::size_t, Result&)>& consume) {
    if (jobs <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            Result result = produce(i, 0);
            if (!consume(i, result)) return;
        }
        return;
    }
    using Slot = std::variant<Result, std::exception_ptr>;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Slot> ready;
    std::size_t next = 0;      // next item to hand out
    std::size_t consumed = 0;  // items consumed so far
    bool stop = false;
    const std::size_t window = std::size_t{jobs} + 2;

    auto work = [&](unsigned worker) {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                if (stop || next >= count) return;
                i = next++;
            }
            Slot slot;
            try {
                slot.template emplace<0>(produce(i, worker));
            } catch (...) {
                slot.template emplace<1>(std::current_exception());
            }
            const std::lock_guard lock(mutex);
            ready.emplace(i, std::move(slot));
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    auto finish = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
    };
    try {
        for (unsigned w = 0; w < jobs; ++w) threads.emplace_back(work, w);
        for (std::size_t i = 0; i < count; ++i) {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return ready.count(i) != 0; });
                auto node = ready.extract(i);
                slot = std::move(node.mapped());
            }
            if (slot.index() == 1) std::rethrow_exception(std::get<1>(slot));
            const bool go_on = consume(i, std::get<0>(slot));
            {
                const std::lock_guard lock(mutex);
                consumed = i + 1;
                if (!go_on) stop = true;
            }
            changed.notify_all();
            if (!go_on) break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace kfk
