#include "core/json_value.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kfk::json {

namespace {

// The copy has no terminating zero, so the length must travel with the pointer. The block belongs
// to the caller, who frees it with delete[].
const char* heap_copy(std::string_view s) {
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    return p;
}

}  // namespace

// ---------------------------------------------------------------- Text

Text::Text(std::string_view s) {
    if (s.empty()) return;
    // The length is checked before the allocation, and owned_ is set last, so a throw in either
    // step leaves no block behind.
    n_ = detail::checked_length(s.size());
    p_ = heap_copy(s);
    owned_ = true;
}

Text& Text::operator=(const Text& other) {
    // The copy is complete before the old text is given up; if the allocation throws, this text is
    // unchanged.
    if (this != &other) *this = Text(other);
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        if (owned_) release();
        // The source ends as an unowned empty text, so its destruction cannot free the block that
        // now belongs here.
        p_ = std::exchange(other.p_, "");
        n_ = std::exchange(other.n_, 0);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

// Leaves p_ and owned_ as they were, so a caller that goes on using the text must overwrite both.
void Text::release() noexcept { delete[] p_; }

// ---------------------------------------------------------------- Value

KeyError::KeyError(std::string_view key, const void* holder)
    : ValueFault("Schlüssel fehlt: '" + std::string(key) + "'", holder), key_(key) {}

std::string_view type_name(Type t) noexcept {
    switch (t) {
        case Type::Null: return "null";
        case Type::Bool: return "Wahrheitswert";
        case Type::Int:
        case Type::BigInt:
        case Type::Double: return "Zahl";
        case Type::String: return "Text";
        case Type::Array: return "Liste";
        case Type::Object: return "Objekt";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new Type is missing above.
    return "Wert";
}

namespace {

// The checked accessors of whole and fractional numbers ask for one kind of
// number; a "Zahl erwartet, Zahl gefunden" would say nothing.
std::string_view expected_name(Type t) noexcept {
    switch (t) {
        case Type::Int: return "ganze Zahl";
        case Type::BigInt: return "ganze Zahl außerhalb von 64 Bit";
        case Type::Double: return "Kommazahl";
        default: return type_name(t);
    }
}

// "in einer Liste": the kind of value in which a key was looked up.
std::string_view with_article(Type t) noexcept {
    switch (t) {
        case Type::Null: return "einem null-Wert";
        case Type::Bool: return "einem Wahrheitswert";
        case Type::Int:
        case Type::BigInt:
        case Type::Double: return "einer Zahl";
        case Type::String: return "einem Text";
        case Type::Array: return "einer Liste";
        case Type::Object: return "einem Objekt";
    }
    return "einem Wert";
}

}  // namespace

// Delegating to Value() first makes this a complete value before the allocation, and the tag
// changes only once the new Array exists.
Value::Value(Array a) : Value() {
    a_ = new Array(std::move(a));
    type_ = Type::Array;
    owned_ = true;
}

Value::Value(Object o) : Value() {
    o_ = new Object(std::move(o));
    type_ = Type::Object;
    owned_ = true;
}

// Overwrites the payload without releasing it, so it may only be called on a value that owns
// nothing.
void Value::set_text(Type type, std::string_view s) {
    type_ = type;
    if (s.empty()) {
        // Empty text points at a literal and owned_ stays false, so nothing is allocated or later
        // freed.
        s_ = "";
        n_ = 0;
        return;
    }
    n_ = detail::checked_length(s.size());
    s_ = heap_copy(s);
    owned_ = true;
}

// Expects a freshly constructed value, as the copy constructor provides. Text that the source only
// points to becomes an owned heap copy here, so the copy does not depend on the source's buffer.
void Value::copy_from(const Value& other) {
    switch (other.type_) {
        case Type::String:
        case Type::BigInt: set_text(other.type_, {other.s_, other.n_}); break;
        case Type::Array:
            a_ = new Array(*other.a_);
            type_ = Type::Array;
            owned_ = true;
            break;
        case Type::Object:
            o_ = new Object(*other.o_);
            type_ = Type::Object;
            owned_ = true;
            break;
        default:
            type_ = other.type_;
            // i_ carries the payload of bools and doubles too, not just of whole numbers.
            i_ = other.i_;
            break;
    }
}

Value::Value(const Value& other) : Value() { copy_from(other); }

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    // Take the other value first: it may be a part of this one.
    Value taken(std::move(other));
    // The old payload goes only now. With v = std::move(v.as_array()[0]), the element lives inside
    // the list being deleted, and its content is already held by taken.
    if (owned_) release();
    type_ = taken.type_;
    owned_ = taken.owned_;
    n_ = taken.n_;
    i_ = taken.i_;
    // Without this reset, the destructor of taken would free the payload that was just adopted.
    taken.type_ = Type::Null;
    taken.owned_ = false;
    return *this;
}

void Value::release() noexcept {
    switch (type_) {
        case Type::String:
        case Type::BigInt: delete[] s_; break;
        case Type::Array: delete a_; break;
        case Type::Object: delete o_; break;
        default: break;
    }
    // The tag and the pointer still describe the freed payload; the move assignment overwrites
    // them straight afterwards.
    owned_ = false;
}

void Value::wrong_type(Type expected) const {
    throw TypeError(std::string(expected_name(expected)) + " erwartet, " + std::string(type_name(type_)) + " gefunden",
                    this);
}

bool Value::as_bool() const {
    if (!is_bool()) wrong_type(Type::Bool);
    return b_;
}

std::int64_t Value::as_int() const {
    if (!is_int()) wrong_type(Type::Int);
    return i_;
}

// Returns the number as its stored text, since it does not fit an int64. The view points into this
// value and lasts only as long as its payload does.
std::string_view Value::as_big_int() const {
    if (!is_big_int()) wrong_type(Type::BigInt);
    return {s_, n_};
}

// Strict about the tag: a whole 12 throws here, whereas to_double returns 12.0 for it.
double Value::as_double() const {
    if (!is_double()) wrong_type(Type::Double);
    return d_;
}

std::string_view Value::as_string() const {
    if (!is_string()) wrong_type(Type::String);
    return {s_, n_};
}

const Array& Value::as_array() const {
    if (!is_array()) wrong_type(Type::Array);
    return *a_;
}

Array& Value::as_array() {
    if (!is_array()) wrong_type(Type::Array);
    return *a_;
}

const Object& Value::as_object() const {
    if (!is_object()) wrong_type(Type::Object);
    return *o_;
}

Object& Value::as_object() {
    if (!is_object()) wrong_type(Type::Object);
    return *o_;
}

double Value::to_double() const {
    switch (type_) {
        case Type::Int: return static_cast<double>(i_);
        case Type::Double: return d_;
        case Type::Bool: return b_ ? 1.0 : 0.0;
        // The stored digits are not zero-terminated, so strtod needs the std::string copy. A
        // number too large for a double becomes infinity.
        case Type::BigInt: return std::strtod(std::string(s_, n_).c_str(), nullptr);
        default: throw TypeError("Zahl erwartet, " + std::string(type_name(type_)) + " gefunden", this);
    }
}

void Value::not_an_object(std::string_view key) const {
    throw TypeError("'" + std::string(key) + "' kann in " + std::string(with_article(type_)) +
                        " nicht nachgeschlagen werden",
                    this);
}

Value* Value::find(std::string_view key) {
    if (!is_object()) not_an_object(key);
    return o_->find(key);
}

const Value& Value::at(std::string_view key) const {
    const Value* v = find(key);
    if (!v) throw KeyError(key, this);
    return *v;
}

// Tells two failures apart: a value that is no object throws TypeError from find, an object
// without the key throws KeyError.
Value& Value::at(std::string_view key) {
    Value* v = find(key);
    if (!v) throw KeyError(key, this);
    return *v;
}

// Stops at the first missing key, so for {"a", "b"} without "a", "b" is never looked up. An empty
// list yields this value itself.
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
    // The error comes from the step that failed: if "b" is missing in {"a", "b"}, the KeyError
    // names "b" and the value found under "a".
    for (std::string_view k : keys) cur = &cur->at(k);
    return *cur;
}

// ---------------------------------------------------------------- Array

Array::Array(std::initializer_list<Value> values) {
    // append_reserved relies on the room made here, so the reserve has to come first.
    reserve(values.size());
    for (const Value& v : values) append_reserved(Value(v));
}

Array::Array(const Array& other) {
    reserve(other.size());
    for (const Value& v : other) append_reserved(Value(v));
}

Array& Array::operator=(const Array& other) {
    if (this != &other) *this = Array(other);
    return *this;
}

bool operator==(const Array& a, const Array& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// ---------------------------------------------------------------- Object

Object::Object(std::initializer_list<Member> members) {
    reserve(members.size());
    // set resolves duplicates: a key keeps its first position and takes its last value, so a:1,
    // b:2, a:3 becomes a:3, b:2.
    for (const Member& m : members) set(m.key, m.value);
}

Object::Object(const Object& other) {
    reserve(other.size());
    // Members are appended in order without a search for duplicates, which keeps copying linear.
    for (const Member& m : other) append_reserved(Text(m.key), Value(m.value));
}

Object& Object::operator=(const Object& other) {
    if (this != &other) *this = Object(other);
    return *this;
}

namespace {

// Where a key was last found, per key text. The converter looks its keys up
// as literals, and the objects of one kind in a closing keep their members in
// one order, so the remembered position is almost always right and a lookup
// costs one comparison instead of a scan. A position is only ever a guess:
// the member there is compared in full before it counts.
struct LookupHint {
    // Compared as an address only and never read through, so it may outlive the text it pointed
    // to.
    const char* key = nullptr;
    std::uint32_t index = 0;
};
constexpr int kLookupHintBits = 10;
// One table per thread means lookups need no lock, even when several threads read the same object.
thread_local std::array<LookupHint, std::size_t{1} << kLookupHintBits> lookup_hints;

template <typename Word>
Word load_word(const char* p) noexcept {
    Word w;
    // memcpy allows a load from an unaligned address, which a cast pointer would not.
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Keys are short: overlapping word loads from each end compare a key of up
// to 32 bytes without a call, so that the hit path below needs no stack
// frame.
[[gnu::always_inline]] inline bool same_short_key(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n > 16)
        return load_word<std::uint64_t>(p) == load_word<std::uint64_t>(q) &&
               load_word<std::uint64_t>(p + 8) == load_word<std::uint64_t>(q + 8) &&
               load_word<std::uint64_t>(p + n - 16) == load_word<std::uint64_t>(q + n - 16) &&
               load_word<std::uint64_t>(p + n - 8) == load_word<std::uint64_t>(q + n - 8);
    if (n >= 8)
        return load_word<std::uint64_t>(p) == load_word<std::uint64_t>(q) &&
               load_word<std::uint64_t>(p + n - 8) == load_word<std::uint64_t>(q + n - 8);
    if (n >= 4)
        return load_word<std::uint32_t>(p) == load_word<std::uint32_t>(q) &&
               load_word<std::uint32_t>(p + n - 4) == load_word<std::uint32_t>(q + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

// Any key: a longer one than same_short_key takes goes to memcmp.
[[gnu::always_inline]] inline bool same_key(std::string_view a, std::string_view b) noexcept {
    if (a.size() > 32) return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
    return same_short_key(a, b);
}

// The walk behind a missed hint, and the check of a hint for a key longer
// than 32 bytes, apart from the hit path, so that the hit path saves no
// registers.
[[gnu::noinline]] std::size_t scan_for(const Member* members, std::size_t size, std::string_view key,
                                       LookupHint& hint) noexcept {
    if (hint.key == key.data() && hint.index < size && same_key(members[hint.index].key.view(), key)) return hint.index;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (same_key(members[i].key.view(), key)) {
            hint = {key.data(), i};
            return i;
        }
    }
    return Object::npos;
}

}  // namespace

std::size_t Object::find_index(std::string_view key) const noexcept {
    // Literals lie packed side by side: a multiplicative hash of the whole
    // address keeps neighbours apart.
    // The same key sits at different places in objects of different kinds,
    // which mostly differ in their number of members: the hint is kept per
    // key and member count, so that they do not displace each other.
    const Member* members = members_.data();
    const std::size_t size = members_.size();
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(key.data()) + (std::uint64_t{size} << 3);
    LookupHint& hint = lookup_hints[(address * 0x9E3779B97F4A7C15ULL) >> (64 - kLookupHintBits)];
    if (key.size() <= 32 && hint.key == key.data() && hint.index < size &&
        same_short_key(members[hint.index].key.view(), key))
        return hint.index;
    return scan_for(members, size, key, hint);
}


Value* Object::find(std::string_view key) {
    const std::size_t i = find_index(key);
    return i == npos ? nullptr : &members_.mutable_data()[i].value;
}

// A replaced member keeps its position, a new one goes to the end. The value arrives as a separate
// object, so it may have been copied from a member of this same object.
Value& Object::set(std::string_view key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    return members_.append(Text(key), std::move(value)).value;
}

bool Object::erase(std::string_view key) {
    const std::size_t i = find_index(key);
    if (i == npos) return false;
    Member* members = members_.mutable_data();
    // Closes the gap while keeping the order: erasing b from a, b, c, d moves c to index 1 and d
    // to 2, then drops the emptied last slot. Pointers to later members now see their successors.
    for (std::size_t k = i + 1; k < members_.size(); ++k) {
        members[k - 1].key = std::move(members[k].key);
        members[k - 1].value = std::move(members[k].value);
    }
    members_.pop_back();
    return true;
}

// ---------------------------------------------------------------- equality

namespace {

// Exact comparison of a whole number with a double (no rounding of the whole
// number to the nearest double first).
bool int_equals_double(std::int64_t i, double d) {
    // The upper bound is exclusive because 2^63 is a double but no int64, and casting it would be
    // undefined. NaN fails both comparisons, so the negated test rejects it too.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    // Without this, the cast below would cut 2.5 to 2 and call it equal to 2.
    if (std::trunc(d) != d) return false;
    // For i = 9007199254740993 and d = 9007199254740992.0, converting i to double would round it
    // onto d; comparing as integers keeps them apart.
    return static_cast<std::int64_t>(d) == i;
}

bool numbers_equal(const Value& a, const Value& b) {
    const bool a_whole = a.is_int();
    const bool b_whole = b.is_int();
    if (a_whole && b_whole) return a.as_int() == b.as_int();
    if (a.is_big_int() || b.is_big_int()) {
        // A big integer lies outside the int64 range, so it never equals one.
        if (a.is_big_int() && b.is_big_int()) return a.as_big_int() == b.as_big_int();
        if (a_whole || b_whole) return false;
        // The big number is rounded to the nearest double here, so 9223372036854775809 equals
        // 9223372036854775808.0.
        return a.to_double() == b.to_double();
    }
    // At most one side is whole from here on and the other is a double, so the checked accessors
    // below cannot throw.
    if (a_whole) return int_equals_double(a.as_int(), b.as_double());
    if (b_whole) return int_equals_double(b.as_int(), a.as_double());
    return a.as_double() == b.as_double();  // 12 == 12.0 by value; NaN never equal
}

// Order does not matter: with equal sizes and unique keys, finding each key of a in b with an
// equal value is enough.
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
    // Must follow the number test, or 12 and 12.0 would differ by their tags alone.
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
