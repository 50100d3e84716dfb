// Work made on several threads in one order and taken in another: the
// validation makes the largest parts of its tables first, and takes them in
// the order of the report.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kfk::validation {

/// Calls produce(i) for every i of `order` on `threads` threads, in that
/// order, and consume(i, result) for i = 0, 1, ... on the calling thread as
/// soon as result i is made. Results made before their turn wait, so the
/// caller keeps them small. An exception thrown by produce is rethrown in
/// consume's place; one thrown by consume ends the work once each thread has
/// finished its item.
template <class Result>
void produce_in_any_order_consume_in_order(const std::vector<std::size_t>& order, unsigned threads,
                                           const std::function<Result(std::size_t)>& produce,
                                           const std::function<void(std::size_t, Result&)>& consume) {
    const std::size_t count = order.size();
    std::mutex mutex;
    std::condition_variable made;
    std::vector<std::optional<Result>> results(count);
    std::vector<std::exception_ptr> failures(count);
    std::vector<bool> done(count, false);
    std::size_t next = 0;
    bool stop = false;
    const auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                const std::lock_guard lock(mutex);
                if (stop || next >= count) return;
                i = order[next++];
            }
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(produce(i));
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            if (result) results[i].emplace(std::move(*result));
            failures[i] = failure;
            done[i] = true;
            made.notify_all();
        }
    };
    std::vector<std::thread> workers;
    // However the work ends, the threads are stopped and joined first.
    struct Joined {
        std::vector<std::thread>& workers;
        std::mutex& mutex;
        bool& stop;
        ~Joined() {
            {
                const std::lock_guard lock(mutex);
                stop = true;
            }
            for (std::thread& worker : workers) worker.join();
        }
    } joined{workers, mutex, stop};
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) workers.emplace_back(work);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<Result> result;
        {
            std::unique_lock lock(mutex);
            made.wait(lock, [&] { return done[i]; });
            if (failures[i]) std::rethrow_exception(failures[i]);
            result.emplace(std::move(*results[i]));
            results[i].reset();
        }
        consume(i, *result);
    }
}

}  // namespace kfk::validation
