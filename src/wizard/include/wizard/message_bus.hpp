// The wizard's in-process message bus: each topic is a struct type whose
// members are the message's named values, and each topic has exactly one
// listener. A message is either sent (the listener runs before send() returns)
// or posted (handed to the GUI thread's queue of deferred calls, so it runs
// after the current event handler, in posting order). post() may be called
// from any thread; subscribing, sending and delivery happen on the GUI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace kfk::wizard {

/// Unsubscribes its listener when destroyed, so a window that goes away
/// takes its listeners with it and late posted messages are dropped.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> release) : release_(std::move(release)) {}
    Subscription(Subscription&& other) noexcept : release_(std::exchange(other.release_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            release_ = std::exchange(other.release_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (release_) std::exchange(release_, {})();
    }

private:
    std::function<void()> release_;
};

template <typename... Topics>
class Typed_Bus {
public:
    /// Hands a call to the GUI thread's queue (CallAfter in the wizard).
    using Poster = std::function<void(std::function<void()>)>;

    explicit Typed_Bus(Poster poster) : listeners_(std::make_shared<Listeners>()), poster_(std::move(poster)) {}
    Typed_Bus(const Typed_Bus&) = delete;
    Typed_Bus& operator=(const Typed_Bus&) = delete;

    /// Makes `listener` the topic's one listener. A second listener for the
    /// same topic is a programming error.
    template <typename Topic>
    [[nodiscard]] Subscription subscribe(std::function<void(const Topic&)> listener) {
        auto& slot = std::get<Slot<Topic>>(listeners_->slots);
        if (slot) throw std::logic_error("message topic already has its listener");
        slot = std::move(listener);
        std::weak_ptr<Listeners> weak = listeners_;
        return Subscription([weak] {
            if (auto alive = weak.lock()) std::get<Slot<Topic>>(alive->slots) = nullptr;
        });
    }

    template <typename Topic>
    [[nodiscard]] bool has_listener() const {
        return static_cast<bool>(std::get<Slot<Topic>>(listeners_->slots));
    }

    /// Calls the listener now; a topic without listener is ignored.
    template <typename Topic>
    void send(const Topic& message) const {
        deliver(*listeners_, message);
    }

    /// Queues the delivery onto the GUI thread. A message whose bus or listener
    /// is gone by then is dropped.
    template <typename Topic>
    void post(Topic message) const {
        std::weak_ptr<Listeners> weak = listeners_;
        poster_([weak, message = std::move(message)] {
            if (auto alive = weak.lock()) deliver(*alive, message);
        });
    }

private:
    template <typename Topic>
    using Slot = std::function<void(const Topic&)>;

    struct Listeners {
        std::tuple<Slot<Topics>...> slots;
    };

    template <typename Topic>
    static void deliver(const Listeners& listeners, const Topic& message) {
        // A copy, so a listener may unsubscribe itself while it runs.
        const Slot<Topic> listener = std::get<Slot<Topic>>(listeners.slots);
        if (listener) listener(message);
    }

    std::shared_ptr<Listeners> listeners_;
    Poster poster_;
};

/// The wizard's topics and their named values.
namespace topic {
struct APP_QUIT {};
struct SHOW_ABOUT {};
struct Update_StatusBar {
    std::string message;
};
struct BUTTON_NAV_UPDATE {
    bool pageback = false;
    bool pagenext = false;
};
struct BUTTON_NAV_BACK_LABEL {
    std::string newname;
};
struct BUTTON_NAV_NEXT_LABEL {
    std::string newname;
};
struct BUTTON_PAGE_BACK {};
struct BUTTON_PAGE_NEXT {};
struct ACTION_HAS_CHANGED {
    int action = 0;
};
struct FILTER_HAS_CHANGED {
    int selected_filter = 0;
};
struct Convert_Update_Processing {
    std::string message;
    std::string mode;  ///< "info", "warn", "error" or "success"
};
/// A closing of the conversion was written: `done` of `total` files, the last `file`.
struct Convert_Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::string file;
};
/// A cancel came after the new set was committed: the checks that describe
/// it go on, and a second cancel may still stop them.
struct Convert_Cancel_Too_Late {};
/// The run's result for the page's buttons: the folder it wrote (the set, or
/// the unfinished one) and its log; empty when there is none.
struct Convert_Thread_Is_Done {
    std::string folder;
    std::string log_file;
    /// The report beside the set; empty: none was written.
    std::string report_file{};
};
}  // namespace topic

using Message_Bus =
    Typed_Bus<topic::APP_QUIT, topic::SHOW_ABOUT, topic::Update_StatusBar, topic::BUTTON_NAV_UPDATE,
              topic::BUTTON_NAV_BACK_LABEL, topic::BUTTON_NAV_NEXT_LABEL, topic::BUTTON_PAGE_BACK,
              topic::BUTTON_PAGE_NEXT, topic::ACTION_HAS_CHANGED, topic::FILTER_HAS_CHANGED,
              topic::Convert_Update_Processing, topic::Convert_Progress, topic::Convert_Cancel_Too_Late,
              topic::Convert_Thread_Is_Done>;

}  // namespace kfk::wizard
