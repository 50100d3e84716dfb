#include "core/step_hook.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace kfk {

namespace {

// The hook is set once before a run and read from every worker thread: a
// shared pointer under a mutex keeps a hook that is replaced alive while it
// runs.
std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const StepHook>& installed_hook() {
    static std::shared_ptr<const StepHook> hook;
    return hook;
}

std::atomic<bool>& fallback_forced() {
    static std::atomic<bool> forced{false};
    return forced;
}

}  // namespace

void set_step_hook(StepHook hook) {
    auto installed = hook ? std::make_shared<const StepHook>(std::move(hook)) : nullptr;
    const std::lock_guard guard(hook_mutex());
    installed_hook() = std::move(installed);
}

void at_step(std::string_view step) {
    std::shared_ptr<const StepHook> hook;
    {
        const std::lock_guard guard(hook_mutex());
        hook = installed_hook();
    }
    if (hook) (*hook)(step);
}

void set_rename_fallback_forced(bool forced) { fallback_forced().store(forced); }

bool rename_fallback_forced() { return fallback_forced().load(); }

}  // namespace kfk
