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
/// consume(i, result) in order of i, one call at a time, each on whichever
/// of those threads finds the result next in line: mostly the thread that
/// made it, while the result is still in its core's cache. At most
/// 2 × jobs + 2 results wait or are being made at any time, so memory stays
/// bounded; a thread that stalls on one item (a large file, or a core taken
/// by another program) lets the others go on for about one item each
/// meanwhile instead of stopping them after two.
/// consume returning false ends the work: later results are dropped. An
/// exception thrown by produce is rethrown in consume's place, in order; one
/// thrown by consume ends the work. Either goes on to the caller once every
/// thread has stopped. With jobs <= 1 everything runs on the calling thread,
/// one item after the other.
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
    std::size_t next = 0;       // next item to hand out
    std::size_t consumed = 0;   // items consumed so far
    bool consuming = false;     // a thread is in consume now
    bool stop = false;
    std::exception_ptr failure;  // what ends the work, for the caller
    const std::size_t window = 2 * std::size_t{jobs} + 2;

    // Consumes the results next in line while no other thread does; the lock
    // is held on entry and on return, never during consume.
    const auto consume_in_turn = [&](std::unique_lock<std::mutex>& lock) {
        while (!consuming && !stop) {
            const auto found = ready.find(consumed);
            if (found == ready.end()) return;
            const std::size_t i = consumed;
            Slot slot = std::move(found->second);
            ready.erase(found);
            consuming = true;
            lock.unlock();
            bool go_on = false;
            std::exception_ptr error;
            try {
                if (slot.index() == 1) std::rethrow_exception(std::get<1>(slot));
                go_on = consume(i, std::get<0>(slot));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            consuming = false;
            consumed = i + 1;
            if (error) failure = error;
            if (error || !go_on) stop = true;
            changed.notify_all();
        }
    };
    const auto work = [&](unsigned worker) {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
            if (stop || next >= count) return;
            const std::size_t i = next++;
            lock.unlock();
            Slot slot;
            try {
                slot.template emplace<0>(produce(i, worker));
            } catch (...) {
                slot.template emplace<1>(std::current_exception());
            }
            lock.lock();
            ready.emplace(i, std::move(slot));
            consume_in_turn(lock);
        }
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned w = 0; w < jobs; ++w) threads.emplace_back(work, w);
    } catch (...) {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
        throw;
    }
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kfk
