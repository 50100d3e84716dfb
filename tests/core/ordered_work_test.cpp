// Work made side by side is taken in list order, one item at a time, with a
// bounded number of results waiting, and stops where one item says so.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/ordered_work.hpp"

namespace kfk {
namespace {

struct Observed {
    std::vector<std::size_t> consumed;
    int most_at_once = 0;      // consume calls running at the same time
    std::size_t most_open = 0;  // items begun and not yet consumed
};

// Runs the work; `fault_at` makes item k fail in the way `fault` names.
enum class Fault { none, produce_throws, consume_throws, consume_stops };

void run_work(Observed& seen, std::size_t count, unsigned jobs, Fault fault = Fault::none, std::size_t fault_at = 0) {
    std::atomic<int> inside{0};
    std::atomic<std::size_t> begun{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> most_open{0};
    const std::function<std::size_t(std::size_t, unsigned)> produce = [&](std::size_t i, unsigned worker) {
        EXPECT_LT(worker, std::max(jobs, 1u));
        const std::size_t open = ++begun - done.load();
        for (std::size_t m = most_open.load(); open > m && !most_open.compare_exchange_weak(m, open);) {}
        if (fault == Fault::produce_throws && i == fault_at) throw std::runtime_error("produce");
        return i * 10;
    };
    const std::function<bool(std::size_t, std::size_t&)> consume = [&](std::size_t i, std::size_t& result) {
        seen.most_at_once = std::max(seen.most_at_once, ++inside);
        EXPECT_EQ(result, i * 10);
        seen.consumed.push_back(i);
        ++done;
        --inside;
        if (fault == Fault::consume_throws && i == fault_at) throw std::logic_error("consume");
        return !(fault == Fault::consume_stops && i == fault_at);
    };
    produce_in_parallel_consume_in_order(count, jobs, produce, consume);
    seen.most_open = most_open.load();
}

std::vector<std::size_t> first(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

TEST(OrderedWork, ConsumesEveryItemOnceInOrderOneAtATime) {
    for (const unsigned jobs : {1u, 2u, 3u, 8u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{200}}) {
            SCOPED_TRACE(testing::Message() << "jobs " << jobs << ", count " << count);
            Observed seen;
            run_work(seen, count, jobs);
            EXPECT_EQ(seen.consumed, first(count));
            EXPECT_LE(seen.most_at_once, 1);
            EXPECT_LE(seen.most_open, 2 * std::size_t{jobs} + 2);
        }
    }
}

// A thread stuck on the first item (a huge file, a core taken by another
// program) must not stop the others: they make every other item the window
// holds before it ends. Were the window narrower, this would never end.
TEST(OrderedWork, AStalledItemLetsTheOtherThreadsFillTheWindow) {
    for (const unsigned jobs : {2u, 4u}) {
        const std::size_t window = 2 * std::size_t{jobs} + 2;
        std::atomic<std::size_t> made_after_first{0};
        std::vector<std::size_t> consumed;
        const std::function<int(std::size_t, unsigned)> produce = [&](std::size_t i, unsigned) {
            if (i == 0)
                while (made_after_first.load() < window - 1) std::this_thread::yield();
            else
                ++made_after_first;
            return 0;
        };
        const std::function<bool(std::size_t, int&)> consume = [&](std::size_t i, int&) {
            consumed.push_back(i);
            return true;
        };
        produce_in_parallel_consume_in_order(3 * window, jobs, produce, consume);
        EXPECT_EQ(consumed, first(3 * window)) << jobs << " jobs";
    }
}

TEST(OrderedWork, EndsWhereAnItemFailsOrSaysStop) {
    for (const unsigned jobs : {1u, 2u, 8u}) {
        SCOPED_TRACE(testing::Message() << "jobs " << jobs);
        Observed stopped, produce_failed, consume_failed;
        run_work(stopped, 50, jobs, Fault::consume_stops, 7);
        EXPECT_EQ(stopped.consumed, first(8));
        EXPECT_THROW(run_work(produce_failed, 50, jobs, Fault::produce_throws, 7), std::runtime_error);
        EXPECT_EQ(produce_failed.consumed, first(7));
        EXPECT_THROW(run_work(consume_failed, 50, jobs, Fault::consume_throws, 7), std::logic_error);
        EXPECT_EQ(consume_failed.consumed, first(8));
    }
}

}  // namespace
}  // namespace kfk
