#include "core/json_value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kfk::json {

Object::Object(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const auto& m : members) set(m.first, m.second);
}

const Value* Object::find(std::string_view key) const noexcept {
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

Value* Object::find(std::string_view key) noexcept {
    for (auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

Value& Object::set(std::string_view key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    members_.emplace_back(std::string(key), std::move(value));
    return members_.back().second;
}

bool Object::erase(std::string_view key) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.first == key; });
    if (it == members_.end()) return false;
    members_.erase(it);
    return true;
}

void Object::append_unique(std::string key, Value value) { members_.emplace_back(std::move(key), std::move(value)); }

KeyError::KeyError(std::string_view key)
    : std::runtime_error("Schl\xC3\xBCssel fehlt: '" + std::string(key) + "'"), key_(key) {}

std::string_view type_name(Type t) noexcept {
    switch (t) {
        case Type::Null: return "null";
        case Type::Bool: return "bool";
        case Type::Int: return "whole number";
        case Type::BigInt: return "whole number";
        case Type::Double: return "fractional number";
        case Type::String: return "text";
        case Type::Array: return "list";
        case Type::Object: return "object";
    }
    return "value";
}

namespace {

[[noreturn]] void wrong_type(Type expected, Type found) {
    throw TypeError("expected " + std::string(type_name(expected)) + ", found " + std::string(type_name(found)));
}

}  // namespace

bool Value::as_bool() const {
    if (!is_bool()) wrong_type(Type::Bool, type());
    return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
    if (!is_int()) wrong_type(Type::Int, type());
    return std::get<std::int64_t>(v_);
}

const BigInt& Value::as_big_int() const {
    if (!is_big_int()) wrong_type(Type::BigInt, type());
    return std::get<BigInt>(v_);
}

double Value::as_double() const {
    if (!is_double()) wrong_type(Type::Double, type());
    return std::get<double>(v_);
}

const std::string& Value::as_string() const {
    if (!is_string()) wrong_type(Type::String, type());
    return std::get<std::string>(v_);
}

const Array& Value::as_array() const {
    if (!is_array()) wrong_type(Type::Array, type());
    return std::get<Array>(v_);
}

Array& Value::as_array() {
    if (!is_array()) wrong_type(Type::Array, type());
    return std::get<Array>(v_);
}

const Object& Value::as_object() const {
    if (!is_object()) wrong_type(Type::Object, type());
    return std::get<Object>(v_);
}

Object& Value::as_object() {
    if (!is_object()) wrong_type(Type::Object, type());
    return std::get<Object>(v_);
}

double Value::to_double() const {
    switch (type()) {
        case Type::Int: return static_cast<double>(std::get<std::int64_t>(v_));
        case Type::Double: return std::get<double>(v_);
        case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
        case Type::BigInt: return std::strtod(std::get<BigInt>(v_).digits.c_str(), nullptr);
        default: throw TypeError("expected a number, found " + std::string(type_name(type())));
    }
}

const Value* Value::find(std::string_view key) const {
    if (!is_object())
        throw TypeError("cannot look up '" + std::string(key) + "' in a " + std::string(type_name(type())));
    return std::get<Object>(v_).find(key);
}

Value* Value::find(std::string_view key) {
    if (!is_object())
        throw TypeError("cannot look up '" + std::string(key) + "' in a " + std::string(type_name(type())));
    return std::get<Object>(v_).find(key);
}

const Value& Value::at(std::string_view key) const {
    const Value* v = find(key);
    if (!v) throw KeyError(key);
    return *v;
}

Value& Value::at(std::string_view key) {
    Value* v = find(key);
    if (!v) throw KeyError(key);
    return *v;
}

const Value* Value::find_path(std::initializer_list<std::string_view> keys) const {
    const Value* cur = this;
    for (std::string_view k : keys) {
        cur = cur->find(k);
        if (!cur) return nullptr;
    }
    return cur;
}

const Value& Value::at_path(std::initializer_list<std::string_view> keys) const {
    const Value* cur = this;
    for (std::string_view k : keys) cur = &cur->at(k);
    return *cur;
}

namespace {

// Exact comparison of a whole number with a double (no rounding of the whole
// number to the nearest double first).
bool int_equals_double(std::int64_t i, double d) {
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    if (std::trunc(d) != d) return false;
    return static_cast<std::int64_t>(d) == i;
}

std::int64_t whole_value(const Value& v) { return v.as_int(); }

bool numbers_equal(const Value& a, const Value& b) {
    const bool a_whole = a.is_int();
    const bool b_whole = b.is_int();
    if (a_whole && b_whole) return whole_value(a) == whole_value(b);
    if (a.is_big_int() || b.is_big_int()) {
        // A big integer lies outside the int64 range, so it never equals one.
        if (a.is_big_int() && b.is_big_int()) return a.as_big_int() == b.as_big_int();
        if (a_whole || b_whole) return false;
        return a.to_double() == b.to_double();
    }
    if (a_whole) return int_equals_double(whole_value(a), b.as_double());
    if (b_whole) return int_equals_double(whole_value(b), a.as_double());
    return a.as_double() == b.as_double();  // 12 == 12.0 by value; NaN never equal
}

bool objects_equal(const Object& a, const Object& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const Value* other = b.find(key);
        if (!other || !(value == *other)) return false;
    }
    return true;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
    // Numbers compare by value across whole and fractional; a bool equals only a bool.
    if (a.is_number() && b.is_number()) return numbers_equal(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Type::Null: return true;
        case Type::Bool: return a.as_bool() == b.as_bool();
        case Type::String: return a.as_string() == b.as_string();
        case Type::Array: return a.as_array() == b.as_array();
        case Type::Object: return objects_equal(a.as_object(), b.as_object());
        default: return false;
    }
}

}  // namespace kfk::json
