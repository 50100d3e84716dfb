// JSON paths of values inside a document, for error texts that say where in
// a closing a fault lies ("cash_point_closing.transactions[17].data").
#pragma once

#include <optional>
#include <string>

#include "core/json_value.hpp"

namespace kfk::json {

/// The path from `root` to the value stored at `target`: keys joined by ".",
/// list positions in brackets counted from 0, a key that is no plain name
/// written as ["key"]. Empty for the root itself; nullopt when no value of
/// the tree lies at `target` (a temporary, or a value already replaced).
/// Walks the tree, so meant for the rare error, not for every value.
std::optional<std::string> path_of(const Value& root, const void* target);

/// The same, searching only below `near`, a value of the tree that holds the
/// target (the entry whose conversion failed): a fault in the last of many
/// entries is then found without walking all the ones before it, and a file
/// whose every entry fails costs no more than one walk over the file.
/// nullopt when the target is not below `near`.
std::optional<std::string> path_of(const Value& root, const void* target, const Value& near);

}  // namespace kfk::json
