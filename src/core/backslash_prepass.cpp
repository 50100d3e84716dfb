// The registers' stray backslashes, doubled before the JSON parse.
#include "core/backslash_prepass.hpp"

#include <cstring>
#include <string>

namespace kfk {

namespace {

constexpr bool is_valid_escape_char(char c) noexcept {
    switch (c) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
        default: return false;
    }
}

// Positions of backslashes that the pre-pass doubles, visited in order.
template <class Visit>
void for_each_lone_backslash(std::string_view text, Visit&& visit) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while ((p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))))) {
        const bool after_backslash = p > begin && p[-1] == '\\';
        const bool escapes = p + 1 < end && is_valid_escape_char(p[1]);
        if (!after_backslash && !escapes) visit(static_cast<std::size_t>(p - begin));
        ++p;
    }
}

}  // namespace

bool needs_backslash_prepass(std::string_view text) noexcept {
    bool found = false;
    // Cheap scan; stops at nothing but is only called on texts with backslashes.
    for_each_lone_backslash(text, [&](std::size_t) { found = true; });
    return found;
}

std::string backslash_prepass(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t copied = 0;
    for_each_lone_backslash(text, [&](std::size_t pos) {
        out.append(text.substr(copied, pos + 1 - copied));
        out.push_back('\\');
        copied = pos + 1;
    });
    out.append(text.substr(copied));
    return out;
}

}  // namespace kfk
