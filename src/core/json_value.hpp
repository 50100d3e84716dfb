// The document type of the engine: a JSON value that keeps the order of object
// members, tells whole numbers from fractional ones and keeps the digits of
// integers that do not fit into 64 bits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kfk::json {

class Value;

/// Digits of an integer outside the int64 range, kept as written (sign included).
struct BigInt {
    std::string digits;
    bool operator==(const BigInt&) const = default;
};

using Array = std::vector<Value>;

/// An object: members in document order. Keys are unique; assigning an existing
/// key replaces its value in place, a new key is appended.
class Object {
public:
    using Member = std::pair<std::string, Value>;

    Object() = default;
    Object(std::initializer_list<Member> members);

    [[nodiscard]] const Value* find(std::string_view key) const noexcept;
    [[nodiscard]] Value* find(std::string_view key) noexcept;
    [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    /// Sets key to value: in place when the key exists, else appended.
    Value& set(std::string_view key, Value value);
    bool erase(std::string_view key);

    [[nodiscard]] std::size_t size() const noexcept { return members_.size(); }
    [[nodiscard]] bool empty() const noexcept { return members_.empty(); }
    [[nodiscard]] auto begin() const noexcept { return members_.begin(); }
    [[nodiscard]] auto end() const noexcept { return members_.end(); }
    [[nodiscard]] auto begin() noexcept { return members_.begin(); }
    [[nodiscard]] auto end() noexcept { return members_.end(); }

    /// Appends without looking for an existing key. Only for builders that
    /// guarantee uniqueness themselves.
    void append_unique(std::string key, Value value);
    void reserve(std::size_t n) { members_.reserve(n); }

private:
    std::vector<Member> members_;
};

/// Raised when a path into a closing runs through a value of the wrong kind,
/// e.g. a key looked up in a text.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Raised when a key that the conversion cannot do without is missing.
class KeyError : public std::runtime_error {
public:
    explicit KeyError(std::string_view key);
    [[nodiscard]] const std::string& key() const noexcept { return key_; }

private:
    std::string key_;
};

enum class Type : std::uint8_t { Null, Bool, Int, BigInt, Double, String, Array, Object };

class Value {
public:
    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : v_(b) {}
    Value(int i) noexcept : v_(std::int64_t{i}) {}
    Value(std::int64_t i) noexcept : v_(i) {}
    Value(double d) noexcept : v_(d) {}
    Value(BigInt b) : v_(std::move(b)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    [[nodiscard]] Type type() const noexcept { return static_cast<Type>(v_.index()); }
    [[nodiscard]] bool is_null() const noexcept { return type() == Type::Null; }
    [[nodiscard]] bool is_bool() const noexcept { return type() == Type::Bool; }
    [[nodiscard]] bool is_int() const noexcept { return type() == Type::Int; }
    [[nodiscard]] bool is_big_int() const noexcept { return type() == Type::BigInt; }
    [[nodiscard]] bool is_double() const noexcept { return type() == Type::Double; }
    /// Whole or fractional number (a bool is not a number here).
    [[nodiscard]] bool is_number() const noexcept {
        const Type t = type();
        return t == Type::Int || t == Type::BigInt || t == Type::Double;
    }
    [[nodiscard]] bool is_string() const noexcept { return type() == Type::String; }
    [[nodiscard]] bool is_array() const noexcept { return type() == Type::Array; }
    [[nodiscard]] bool is_object() const noexcept { return type() == Type::Object; }

    // Checked accessors: a TypeError names what was expected.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_int() const;
    [[nodiscard]] const BigInt& as_big_int() const;
    [[nodiscard]] double as_double() const;  // only a fractional number
    [[nodiscard]] const std::string& as_string() const;
    [[nodiscard]] const Array& as_array() const;
    [[nodiscard]] Array& as_array();
    [[nodiscard]] const Object& as_object() const;
    [[nodiscard]] Object& as_object();

    /// The numeric value of a whole or fractional number as a double, the way
    /// arithmetic sees it (a bool counts as 0 or 1, as in the registers' tooling).
    [[nodiscard]] double to_double() const;

    /// Member lookup: nullptr when the key is absent; TypeError when this value
    /// is not an object.
    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    /// Member lookup: KeyError when absent; TypeError when not an object.
    [[nodiscard]] const Value& at(std::string_view key) const;
    [[nodiscard]] Value& at(std::string_view key);
    /// Follows a path of keys; nullptr as soon as a key is absent.
    [[nodiscard]] const Value* find_path(std::initializer_list<std::string_view> keys) const;
    /// Follows a path of keys; KeyError naming the first absent key.
    [[nodiscard]] const Value& at_path(std::initializer_list<std::string_view> keys) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }

    /// Structural equality: numbers by value (12 == 12.0), objects by their key
    /// sets regardless of order, arrays element by element.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, BigInt, double, std::string, Array, Object> v_;
};

/// Name of a value's kind for error messages ("object", "text", ...).
std::string_view type_name(Type t) noexcept;

}  // namespace kfk::json
