// The document type of the engine: a JSON value that keeps the order of object
// members, tells whole numbers from fractional ones and keeps the digits of
// integers that do not fit into 64 bits.
//
// Decoding a closing creates tens of thousands of values, so a decoded
// document keeps all of them in one arena (bump allocation, one release): a
// value is 16 bytes, an object member 32. Values made by the program itself
// (recalculated totals, test fixtures) own their memory on the heap. Both
// kinds mix freely:
//   - copying a value always makes an independent, heap-owned deep copy;
//   - moving a value moves the handle: a value moved out of a document still
//     points into the document's arena and must not outlive the document;
//   - writing into a decoded container (set, push_back, assignment through a
//     non-const accessor) registers the container with its arena, so heap
//     values stored there are released together with the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_arena.hpp"

namespace kfk::json {

class Value;
class Array;
class Object;

/// Digits of an integer outside the int64 range, kept as written (sign included).
struct BigInt {
    std::string digits;
    bool operator==(const BigInt&) const = default;
};

/// A text that lives in an arena (borrowed) or on the heap (owned). Used for
/// object keys; copies are owned.
class Text {
public:
    Text() noexcept = default;
    Text(std::string_view s);  // NOLINT: implicit, keys are written as literals
    Text(const char* s) : Text(std::string_view(s)) {}
    Text(const std::string& s) : Text(std::string_view(s)) {}
    static Text borrowed(const char* p, std::size_t n) noexcept {
        Text t;
        t.p_ = p;
        t.n_ = static_cast<std::uint32_t>(n);
        return t;
    }

    Text(const Text& other) : Text(other.view()) {}
    Text(Text&& other) noexcept : p_(other.p_), n_(other.n_), owned_(other.owned_) {
        other.p_ = "";
        other.n_ = 0;
        other.owned_ = false;
    }
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    ~Text() {
        if (owned_) release();
    }

    [[nodiscard]] std::string_view view() const noexcept { return {p_, n_}; }
    operator std::string_view() const noexcept { return view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }

private:
    void release() noexcept;
    const char* p_ = "";
    std::uint32_t n_ = 0;
    bool owned_ = false;
};

/// A value of a closing that the conversion cannot use. The error keeps the
/// address of the value at fault (for a missing key: of the object that lacks
/// it) instead of its JSON path: only the place that catches the error knows
/// the document and its file, and it turns the address into the path there
/// (json_path.hpp). So a throw costs no more than a plain error, and the tree
/// is searched only for the rare error that is reported.
class ValueFault : public std::runtime_error {
public:
    /// `description` names the fault alone ("Liste erwartet, Objekt gefunden").
    ValueFault(const std::string& description, const void* where)
        : std::runtime_error(description), where_(where) {}

    /// The value at fault; nullptr when unknown. An address to compare only:
    /// the value may be gone by the time the error is caught.
    [[nodiscard]] const void* where() const noexcept { return where_; }
    /// The fault without its place.
    [[nodiscard]] const char* description() const noexcept { return std::runtime_error::what(); }
    /// The description, or the located text once `locate` gave one.
    [[nodiscard]] const char* what() const noexcept override {
        return located_ ? located_->c_str() : description();
    }
    /// Replaces what() by a text that names the place ("<file>: <path>: ...").
    void locate(std::string text) { located_ = std::make_shared<const std::string>(std::move(text)); }
    [[nodiscard]] bool located() const noexcept { return located_ != nullptr; }

private:
    const void* where_;
    std::shared_ptr<const std::string> located_;  // shared: copying an error must not throw
};

/// Raised when a path into a closing runs through a value of the wrong kind,
/// e.g. a key looked up in a text.
class TypeError : public ValueFault {
public:
    explicit TypeError(const std::string& description, const void* where = nullptr)
        : ValueFault(description, where) {}
};

/// Raised when a key that the conversion cannot do without is missing.
/// `holder` is the object that lacks it.
class KeyError : public ValueFault {
public:
    explicit KeyError(std::string_view key, const void* holder = nullptr);
    [[nodiscard]] const std::string& key() const noexcept { return key_; }

private:
    std::string key_;
};

enum class Type : std::uint8_t { Null, Bool, Int, BigInt, Double, String, Array, Object };

class Value {
public:
    Value() noexcept : type_(Type::Null), owned_(false), n_(0), i_(0) {}
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept : Value() { type_ = Type::Bool, b_ = b; }
    Value(int i) noexcept : Value(std::int64_t{i}) {}
    Value(std::int64_t i) noexcept : Value() { type_ = Type::Int, i_ = i; }
    Value(double d) noexcept : Value() { type_ = Type::Double, d_ = d; }
    Value(const BigInt& b) : Value() { set_text(Type::BigInt, b.digits); }
    Value(std::string_view s) : Value() { set_text(Type::String, s); }
    Value(const std::string& s) : Value(std::string_view(s)) {}
    Value(const char* s) : Value(std::string_view(s)) {}
    Value(Array a);
    Value(Object o);

    /// Handles into an arena, for the decoder.
    static Value borrowed_text(Type type, const char* p, std::size_t n) noexcept {
        Value v;
        v.type_ = type;
        v.s_ = p;
        v.n_ = static_cast<std::uint32_t>(n);
        return v;
    }
    static Value borrowed_array(Array* a) noexcept {
        Value v;
        v.type_ = Type::Array;
        v.a_ = a;
        return v;
    }
    static Value borrowed_object(Object* o) noexcept {
        Value v;
        v.type_ = Type::Object;
        v.o_ = o;
        return v;
    }

    Value(const Value& other);
    Value(Value&& other) noexcept : type_(other.type_), owned_(other.owned_), n_(other.n_), i_(other.i_) {
        other.type_ = Type::Null;
        other.owned_ = false;
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() {
        if (owned_) release();
    }

    [[nodiscard]] Type type() const noexcept { return type_; }
    [[nodiscard]] bool is_null() const noexcept { return type_ == Type::Null; }
    [[nodiscard]] bool is_bool() const noexcept { return type_ == Type::Bool; }
    [[nodiscard]] bool is_int() const noexcept { return type_ == Type::Int; }
    [[nodiscard]] bool is_big_int() const noexcept { return type_ == Type::BigInt; }
    [[nodiscard]] bool is_double() const noexcept { return type_ == Type::Double; }
    /// Whole or fractional number (a bool is not a number here).
    [[nodiscard]] bool is_number() const noexcept {
        return type_ == Type::Int || type_ == Type::BigInt || type_ == Type::Double;
    }
    [[nodiscard]] bool is_string() const noexcept { return type_ == Type::String; }
    [[nodiscard]] bool is_array() const noexcept { return type_ == Type::Array; }
    [[nodiscard]] bool is_object() const noexcept { return type_ == Type::Object; }

    // Checked accessors: a TypeError names what was expected.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_int() const;
    /// The digits of an integer beyond 64 bits.
    [[nodiscard]] std::string_view as_big_int() const;
    [[nodiscard]] double as_double() const;  // only a fractional number
    [[nodiscard]] std::string_view as_string() const;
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
    void set_text(Type type, std::string_view s);
    void copy_from(const Value& other);
    void release() noexcept;
    [[noreturn]] void wrong_type(Type expected) const;
    [[noreturn]] void not_an_object(std::string_view key) const;

    Type type_;
    bool owned_;       // heap memory that this value releases
    std::uint32_t n_;  // length of a text or big integer
    union {
        bool b_;
        std::int64_t i_;
        double d_;
        const char* s_;
        Array* a_;
        Object* o_;
    };
};

static_assert(sizeof(Value) == 16);

/// An object member. Keys are unique within an object.
struct Member {
    Text key;
    Value value;
};

/// A list of values. Standalone lists live on the heap; lists of a decoded
/// document keep their elements in its arena.
class Array {
public:
    Array() noexcept = default;
    Array(std::initializer_list<Value> values);
    /// An empty list whose elements go into `arena` (for the decoder).
    Array(Arena* arena, std::size_t capacity) : items_(arena, capacity) {}
    Array(const Array& other);
    Array(Array&& other) noexcept = default;
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept = default;
    ~Array() = default;

    [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
    [[nodiscard]] bool empty() const noexcept { return items_.size() == 0; }
    [[nodiscard]] const Value* begin() const noexcept { return items_.data(); }
    [[nodiscard]] const Value* end() const noexcept { return items_.data() + items_.size(); }
    [[nodiscard]] Value* begin() { return items_.mutable_data(); }
    [[nodiscard]] Value* end() { return items_.mutable_data() + items_.size(); }
    [[nodiscard]] const Value& operator[](std::size_t i) const noexcept { return items_.data()[i]; }
    [[nodiscard]] Value& operator[](std::size_t i) { return items_.mutable_data()[i]; }
    [[nodiscard]] const Value& front() const noexcept { return items_.data()[0]; }
    [[nodiscard]] const Value& back() const noexcept { return items_.data()[items_.size() - 1]; }

    void reserve(std::size_t n) { items_.reserve(n); }
    Value& push_back(Value v) { return items_.append(std::move(v)); }
    template <class... Args>
    Value& emplace_back(Args&&... args) {
        return push_back(Value(std::forward<Args>(args)...));
    }
    /// For the decoder: appends into reserved room, no checks.
    void append_reserved(Value&& v) noexcept { items_.append_reserved(std::move(v)); }

    friend bool operator==(const Array& a, const Array& b);

private:
    ArenaBuffer<Value> items_;
};

/// An object: members in document order. Keys are unique; assigning an existing
/// key replaces its value in place, a new key is appended.
class Object {
public:
    Object() noexcept = default;
    Object(std::initializer_list<Member> members);
    /// An empty object whose members go into `arena` (for the decoder).
    Object(Arena* arena, std::size_t capacity) : members_(arena, capacity) {}
    Object(const Object& other);
    Object(Object&& other) noexcept = default;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept = default;
    ~Object() = default;

    [[nodiscard]] const Value* find(std::string_view key) const noexcept {
        const std::size_t i = find_index(key);
        return i == npos ? nullptr : &members_.data()[i].value;
    }
    [[nodiscard]] Value* find(std::string_view key);
    [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    /// Sets key to value: in place when the key exists, else appended.
    Value& set(std::string_view key, Value value);
    bool erase(std::string_view key);

    [[nodiscard]] std::size_t size() const noexcept { return members_.size(); }
    [[nodiscard]] bool empty() const noexcept { return members_.size() == 0; }
    [[nodiscard]] const Member* begin() const noexcept { return members_.data(); }
    [[nodiscard]] const Member* end() const noexcept { return members_.data() + members_.size(); }
    [[nodiscard]] Member* begin() { return members_.mutable_data(); }
    [[nodiscard]] Member* end() { return members_.mutable_data() + members_.size(); }

    void reserve(std::size_t n) { members_.reserve(n); }
    /// Appends without looking for an existing key. Only for builders that
    /// guarantee uniqueness themselves.
    void append_unique(Text key, Value value) { members_.append(std::move(key), std::move(value)); }
    /// For the decoder: appends into reserved room, no checks.
    void append_reserved(Text&& key, Value&& value) noexcept {
        members_.append_reserved(std::move(key), std::move(value));
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    /// Position of key, or npos.
    [[nodiscard]] std::size_t find_index(std::string_view key) const noexcept;
    /// For the decoder: the value of the member at `index`, no checks.
    [[nodiscard]] Value& value_at(std::size_t index) noexcept { return members_.unregistered_element(index).value; }

private:
    ArenaBuffer<Member> members_;
};

// The converter's most frequent call, kept inline.
inline const Value* Value::find(std::string_view key) const {
    if (type_ != Type::Object) not_an_object(key);
    return std::as_const(*o_).find(key);
}

/// Member lookup that forgives the holder: nullptr when there is no holder,
/// when it is no object or when it lacks the key. Value::find, by contrast,
/// raises TypeError for a holder that is no object.
inline const Value* member_or_null(const Value* holder, std::string_view key) {
    return holder && holder->is_object() ? holder->find(key) : nullptr;
}

/// A decoded document: its root value and the arena that holds the values.
/// Move-only; values taken from it by reference or by move live as long as it.
class Document {
public:
    Document() = default;
    Document(std::unique_ptr<Arena> arena, Value root) : arena_(std::move(arena)), root_(std::move(root)) {}
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    [[nodiscard]] Value& root() noexcept { return root_; }
    [[nodiscard]] const Value& root() const noexcept { return root_; }
    operator Value&() & noexcept { return root_; }
    operator const Value&() const& noexcept { return root_; }

    // The root's accessors, for brevity at the call sites.
    [[nodiscard]] bool is_null() const noexcept { return root_.is_null(); }
    [[nodiscard]] bool is_object() const noexcept { return root_.is_object(); }
    [[nodiscard]] const Value& at(std::string_view key) const { return root_.at(key); }
    [[nodiscard]] Value& at(std::string_view key) { return root_.at(key); }
    [[nodiscard]] const Value* find(std::string_view key) const { return root_.find(key); }

    /// A heap-owned deep copy of the root, independent of this document.
    [[nodiscard]] Value detached_copy() const { return root_; }

private:
    std::unique_ptr<Arena> arena_;  // declared first: destroyed after the root
    Value root_;
};

/// German name of a value's kind for error messages ("Objekt", "Liste",
/// "Text", "Zahl", "Wahrheitswert", "null").
std::string_view type_name(Type t) noexcept;

}  // namespace kfk::json
