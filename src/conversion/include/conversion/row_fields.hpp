// Small field helpers shared by the receipt and line writers: optional paths
// and the columns whose absent value has a default or stays empty. Their names
// say their rule: a lookup here raises TypeError through a wrong kind of value
// (member_or_throw), unlike json::member_or_null, which forgives it.
#pragma once

#include <string>
#include <string_view>

#include "core/json_value.hpp"
#include "core/render.hpp"

namespace kfk::row_fields {

/// True when `v` is an object holding `key`. A list entry that is no object
/// simply lacks every key, so the writers treat it like an incomplete entry.
inline bool has_key(const json::Value& v, std::string_view key) {
    return v.is_object() && v.as_object().contains(key);
}

/// Member of an optional object; absent when the object is. A present value
/// that is no object still raises json::TypeError (a path through a wrong kind
/// of value is an error for the receipt's guard).
inline const json::Value* member_or_throw(const json::Value* object, std::string_view key) {
    return object ? object->find(key) : nullptr;
}

/// Text field of an optional object's member; empty when either is absent.
inline std::string optional_text_field(const json::Value* object, std::string_view key) {
    return fix_string(member_or_throw(object, key));
}

/// Text field with a default for an absent value (null still renders empty).
inline std::string text_or(const json::Value* v, std::string_view fallback) {
    return v ? fix_string(*v) : quote_field(fallback);
}

/// Flag field with a default for an absent value.
inline std::string flag_or(const json::Value* v, std::string_view fallback) {
    return v ? format_bool(*v) : std::string(fallback);
}

/// Number field of a column that stays empty without a value: absent and null
/// both give an empty field instead of the rendering error.
inline std::string optional_number(const json::Value* v, int accuracy) {
    return (!v || v->is_null()) ? std::string() : format_float(*v, accuracy);
}

}  // namespace kfk::row_fields
