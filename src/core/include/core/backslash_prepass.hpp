// The registers' stray backslashes: mended before the JSON parse, so that a
// text like "C:\Kasse" reads as the register meant it.
#pragma once

#include <string>
#include <string_view>

namespace kfk {

/// Registers write stray backslashes into texts. Every backslash that is not
/// preceded by a backslash and not followed by one of `"\/bfnrt` is doubled;
/// a backslash right after a backslash is never touched. `u` is deliberately
/// not in the set, so "\u00e4" stays six characters of text.
std::string backslash_prepass(std::string_view text);
/// True when the pre-pass would change the text.
bool needs_backslash_prepass(std::string_view text) noexcept;

}  // namespace kfk
