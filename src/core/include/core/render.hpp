// Renderings of JSON values into CSV fields and log texts. All number output
// goes through std::to_chars, so the locale never changes a byte.
#pragma once

#include <string>
#include <string_view>

#include "core/json_value.hpp"

namespace kfk {

/// Shortest round-trip form of a double: positional for decimal exponents
/// -4..15 (an integral value keeps ".0"), exponent form otherwise ("1e+16",
/// "1.5e-05"); "nan", "inf", "-inf".
std::string render_double(double d);

/// Plain rendering of a value: texts unchanged, whole numbers in digits,
/// fractions by render_double, "True"/"False", null as empty text, lists and
/// objects as compact JSON. For log texts and keys; fields take plain_field.
std::string plain(const json::Value& v);
/// Plain rendering of a possibly absent value (absent renders empty).
std::string plain(const json::Value* v);
/// Plain rendering for a CSV field: a non-finite number, also one inside a
/// list or object, raises NonFiniteNumber instead of becoming "inf", "nan" or
/// "Infinity".
std::string plain_field(const json::Value& v);

/// Compact JSON (no blanks, keys in document order, non-ASCII kept, numbers
/// as in plain rendering). Used for lists/objects in fields and in log lines.
std::string compact_json(const json::Value& v);

/// The quoting rule for text fields. A text that holds ";", a line feed, a
/// carriage return or begins with a double quote is enclosed in double quotes,
/// its line feeds replaced by ";" (a carriage return stays as it is) and its
/// double quotes doubled; every other text is kept.
std::string quote_field(std::string_view text);

/// Lower-case hex of bytes (digests, certificate serials).
std::string encode_hex(std::string_view bytes);

/// Text field: plain rendering under the quoting rule. Absent gives empty; a
/// non-finite number raises NonFiniteNumber.
std::string fix_string(const json::Value* v);
inline std::string fix_string(const json::Value& v) { return fix_string(&v); }

/// Thrown by format_float for a number field without a usable number: absent,
/// null or (as NonFiniteNumber) not finite. `where` is the value at fault
/// (nullptr for an absent one).
class MissingNumber : public json::ValueFault {
public:
    using json::ValueFault::ValueFault;
};

/// A number that no field can hold: beyond the range of a double (a literal
/// such as 1e400 reads as infinity) or not a number. A MissingNumber, so that
/// every place that copes with an absent number copes with this one alike.
class NonFiniteNumber : public MissingNumber {
public:
    NonFiniteNumber(double d, const void* where);
};

/// Number field with `accuracy` decimals: decimal comma, "." thousands
/// grouping, correct rounding of the binary value with ties to even. A text
/// that is not a decimal number passes through unchanged (quoted only where it
/// would break the record). Absent or null raises MissingNumber; a number, or
/// a text read as one, beyond the range of a double raises NonFiniteNumber. A
/// whole number written with more digits than a double holds is grouped from
/// its digits.
std::string format_float(const json::Value* v, int accuracy);
inline std::string format_float(const json::Value& v, int accuracy) { return format_float(&v, accuracy); }
/// format_float of the member `key` of the object `holder`; an absent member
/// raises MissingNumber naming the key, with `holder` as its place.
std::string format_member_float(const json::Value& holder, std::string_view key, int accuracy);
/// The number part of format_float for a double; NonFiniteNumber (without a
/// place) for infinity or NaN.
std::string format_number(double d, int accuracy);

/// A number, or a text that format_float reads as one, beyond the range of a
/// double: what format_float refuses with NonFiniteNumber.
bool is_non_finite_number(const json::Value& v);

/// The value of a number as a double for sums (as Value::to_double); a value
/// whose double is not finite raises NonFiniteNumber naming it.
double finite_value(const json::Value& v);

/// Flag field: TRUE/WAHR give 1, FALSE/FALSCH/UNWAHR give 0 (case-insensitive),
/// JSON true/false give 1/0, null or absent give empty, anything else its
/// plain rendering (plain_field).
std::string format_bool(const json::Value* v);
inline std::string format_bool(const json::Value& v) { return format_bool(&v); }

/// Reads a text as a decimal number the way format_float accepts it: optional
/// ASCII blanks, sign, digits with an optional fraction, optional exponent,
/// optional blanks. Returns false for any other text.
bool parse_decimal_text(std::string_view text, double& out);

/// Rounds to n decimals: the double nearest to the correctly rounded decimal of
/// the exact binary value, exact ties to the even digit (2.675 -> 2.67).
double round_to(double d, int decimals);

}  // namespace kfk
