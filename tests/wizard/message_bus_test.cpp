/*
 * Checks how a message bus carries typed topics from sender to listener. send calls the listener
 * before it returns, while post hands a closure to the function given to the bus constructor; here
 * that function fills a vector which the test runs by hand. A listener lasts as long as the
 * Subscription that subscribe returns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "wizard/message_bus.hpp"

namespace kfk::wizard {
namespace {

// A stand-in for the GUI thread's queue: posted calls wait until run_queue().
struct Queue_Bus : ::testing::Test {
    // Declared before bus because the bus's callback writes to it: members are destroyed in
    // reverse order, so the bus goes first.
    std::vector<std::function<void()>> queue;
    Message_Bus bus{[this](std::function<void()> call) { queue.push_back(std::move(call)); }};

    void run_queue() {
        // Emptying the member before the loop lets a call post again without disturbing the
        // iteration; the new call waits for the next run_queue().
        auto calls = std::move(queue);
        queue.clear();
        for (auto& call : calls) call();
    }
};

TEST_F(Queue_Bus, SendDeliversAtOnceAndPostAfterTheQueueRunsInOrder) {
    std::vector<std::string> seen;
    auto s1 = bus.subscribe<topic::Update_StatusBar>([&](const auto& m) { seen.push_back("status:" + m.message); });
    auto s2 = bus.subscribe<topic::BUTTON_NAV_UPDATE>([&](const auto& m) {
        seen.push_back(std::string("nav:") + (m.pageback ? "1" : "0") + (m.pagenext ? "1" : "0"));
    });
    bus.send(topic::Update_StatusBar{"direct"});
    ASSERT_EQ(seen, std::vector<std::string>{"status:direct"});
    bus.post(topic::BUTTON_NAV_UPDATE{true, false});
    bus.post(topic::Update_StatusBar{"posted"});
    EXPECT_EQ(seen.size(), 1U);
    run_queue();
    EXPECT_EQ(seen, (std::vector<std::string>{"status:direct", "nav:10", "status:posted"}));
}

TEST_F(Queue_Bus, EachTopicHasOneListener) {
    auto first = bus.subscribe<topic::APP_QUIT>([](const auto&) {});
    EXPECT_THROW((void)bus.subscribe<topic::APP_QUIT>([](const auto&) {}), std::logic_error);
    EXPECT_NO_THROW((void)bus.subscribe<topic::SHOW_ABOUT>([](const auto&) {}));
}

TEST_F(Queue_Bus, PostsToAGoneListenerOrBusAreDropped) {
    int calls = 0;
    {
        auto s = bus.subscribe<topic::ACTION_HAS_CHANGED>([&](const auto&) { ++calls; });
        bus.post(topic::ACTION_HAS_CHANGED{2});
    }
    EXPECT_FALSE(bus.has_listener<topic::ACTION_HAS_CHANGED>());
    run_queue();
    EXPECT_EQ(calls, 0);

    // Outlives the inner block, so the posted call runs after its bus and subscription are gone.
    std::vector<std::function<void()>> orphaned;
    {
        Message_Bus short_lived([&](std::function<void()> call) { orphaned.push_back(std::move(call)); });
        auto s = short_lived.subscribe<topic::APP_QUIT>([&](const auto&) { ++calls; });
        short_lived.post(topic::APP_QUIT{});
    }
    for (auto& call : orphaned) call();
    EXPECT_EQ(calls, 0);
}

TEST_F(Queue_Bus, AListenerMayUnsubscribeItselfWhileItRuns) {
    // Must exist before the listener that captures it by reference. reset() ends the subscription
    // in mid-call, so the second send reaches nobody.
    Subscription s;
    int calls = 0;
    s = bus.subscribe<topic::APP_QUIT>([&](const auto&) {
        ++calls;
        s.reset();
    });
    bus.send(topic::APP_QUIT{});
    bus.send(topic::APP_QUIT{});
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kfk::wizard
