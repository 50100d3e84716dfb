// Named moments of a run that a test may stop at.
//
// The engine calls at_step() before each step of a set's commit, before each
// closing is converted and before each side file is written. The shipped
// programs install nothing, so the call costs a check of an empty function;
// the test driver installs a hook that kills the process or fails the step at
// the moment its command line names, which turns "killed at a random moment"
// into a table of every moment that matters.
//
// The steps, in the order a run passes them:
//   closing:<file name>            before a closing is read and converted
//   commit:write-marker            before the marker naming the commit's folders
//   commit:move-user-documents     before the user's files move from "Dokumente" into the new one
//   commit:move-user-files         before the user's files move from the old set into the new one
//   then for "documents", then "set", where the file system swaps two names at once:
//   commit:exchange-<folder>       before the new folder and the old one swap names
//   commit:rename-old-<folder>     before the old folder takes its ".alt-" name
//   or, where it cannot (or no old folder stands; then only place-<folder>):
//   commit:set-aside-<folder>      before the old folder takes its ".alt-" name
//   commit:place-<folder>          before the new folder takes the target's name
//   commit:remove-old-documents    before the old documents are removed
//   commit:remove-old-set          before the old set is removed
//   commit:remove-marker           before the marker is removed
//   side-file:<file name>          before a side file (a check's log, the report)
//                                  written whole beside its target takes its place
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
