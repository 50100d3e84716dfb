#include "core/json_path.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kfk::json {

namespace {

// One step of a path: a key of an object, or a position in a list.
struct Step {
    const Text* key = nullptr;
    std::size_t index = 0;
};

using Address = std::uintptr_t;

Address address_of(const void* p) noexcept { return reinterpret_cast<Address>(p); }

// The position of the element at `target` when it lies in [begin, begin + n).
// Elements are contiguous, so this is one comparison per container, however
// many elements it has.
template <class Element>
std::optional<std::size_t> position_in(const Element* begin, std::size_t n, Address target) noexcept {
    const Address first = address_of(begin);
    if (n == 0 || target < first || target >= first + n * sizeof(Element)) return std::nullopt;
    return (target - first) / sizeof(Element);
}

// Depth first, but every container first asks whether the target is one of
// its own elements: a value directly in a long list is found without
// descending into the elements before it.
bool find_steps(const Value& v, Address target, std::vector<Step>& steps) {
    if (v.is_array()) {
        const Array& list = v.as_array();
        if (const auto i = position_in(list.begin(), list.size(), target); i && address_of(&list[*i]) == target) {
            steps.push_back({nullptr, *i});
            return true;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            steps.push_back({nullptr, i});
            if (find_steps(list[i], target, steps)) return true;
            steps.pop_back();
        }
        return false;
    }
    if (v.is_object()) {
        const Object& object = v.as_object();
        const Member* members = object.begin();
        if (const auto i = position_in(members, object.size(), target); i && address_of(&members[*i].value) == target) {
            steps.push_back({&members[*i].key, 0});
            return true;
        }
        for (const Member& m : object) {
            steps.push_back({&m.key, 0});
            if (find_steps(m.value, target, steps)) return true;
            steps.pop_back();
        }
    }
    return false;
}

std::optional<std::vector<Step>> steps_to(const Value& root, Address target) {
    std::vector<Step> steps;
    if (address_of(&root) == target || find_steps(root, target, steps)) return steps;
    return std::nullopt;
}

bool is_plain_name(std::string_view key) noexcept {
    if (key.empty()) return false;
    for (const char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

void append_quoted_key(std::string& out, std::string_view key) {
    out += "[\"";
    for (const char c : key) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out += "\"]";
}

std::string path_text(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& step : steps) {
        if (!step.key) {
            out += '[' + std::to_string(step.index) + ']';
        } else if (is_plain_name(step.key->view())) {
            if (!out.empty()) out.push_back('.');
            out += step.key->view();
        } else {
            append_quoted_key(out, step.key->view());
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> path_of(const Value& root, const void* target) {
    if (!target) return std::nullopt;
    const auto steps = steps_to(root, address_of(target));
    if (!steps) return std::nullopt;
    return path_text(*steps);
}

std::optional<std::string> path_of(const Value& root, const void* target, const Value& near) {
    if (!target) return std::nullopt;
    auto steps = steps_to(near, address_of(target));
    if (!steps) return std::nullopt;
    // The way to the entry itself: each container on the way is asked first
    // whether the entry is one of its own elements, so a long list of entries
    // is not walked.
    auto to_near = steps_to(root, address_of(&near));
    if (!to_near) return std::nullopt;
    to_near->insert(to_near->end(), steps->begin(), steps->end());
    return path_text(*to_near);
}

}  // namespace kfk::json
