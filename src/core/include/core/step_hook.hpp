// Named moments of a run that a test may stop at.
//
// The engine calls at_step() before each step of a set's commit, before each
// closing is converted and before each side file is written. The shipped
// programs install nothing, so the call costs a check of an empty function;
// the test driver installs a hook that kills the process or fails the step at
// the moment its command line names, which turns "killed at a random moment"
// into a table of every moment that matters.
#pragma once

#include <functional>
#include <string_view>

namespace kfk {

/// Called with the step's name; may throw to make the step fail.
using StepHook = std::function<void(std::string_view step)>;

/// Installs `hook` for the whole process (an empty one removes it).
void set_step_hook(StepHook hook);

/// Calls the installed hook, if any, with `step`.
void at_step(std::string_view step);

/// Makes the commit take the path of file systems without an atomic exchange
/// of two names (exFAT, FAT, network shares), on any file system.
void set_rename_fallback_forced(bool forced);
bool rename_fallback_forced();

}  // namespace kfk
