/*
 * Builds JSON text in a buffer, with commas, line breaks and indentation placed by before_value()
 * ahead of keys and values. A stack with one flag per open level tells whether a comma is due, and
 * `after_key_` keeps a value on the line of its key. With a sink, a full buffer is handed on
 * between values and finish() has to come last; without one, take() returns the text. Begin and
 * end calls are not checked against each other, so the caller has to pair them.
 */
#include "json_writer.hpp"

#include <charconv>

#include "report/html_text.hpp"
#include "report/json_report.hpp"

namespace kfk::report {

namespace {

// Escapes into `out` as it goes: a year's report writes millions of strings.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run of characters kept as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 text passes through unchanged. The test needs the
        // unsigned value: as a signed char those bytes would be negative and count as below 0x20.
        if (u >= 0x20 && u != 0x7f && c != '"' && c != '\\') continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            // Two hex digits are enough, since what arrives here is below 0x20 or is 0x7f: byte
            // 0x1b ends in "1b".
            out += "\\u00";
            out += HEX[u >> 4];
            out += HEX[u & 0xf];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

// Pieces of this size go to the sink: few writes, little memory.
constexpr std::size_t FLUSH_AT = std::size_t{1} << 20;

}  // namespace

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

JsonWriter JsonWriter::part(std::size_t depth, bool first) {
    JsonWriter w;
    // The depth gives the part the same indentation as the writer it will be joined to. The
    // innermost flag decides whether its first element starts with a comma, which lets the parts
    // be joined by plain appending.
    w.first_.assign(depth, false);
    if (depth > 0) w.first_.back() = first;
    return w;
}

void JsonWriter::elements(std::string_view rendered) {
    if (rendered.empty()) return;
    // The rendered text brings its own commas and line breaks, but the level must count as written
    // to. Otherwise the next element would lack its comma and the closing bracket its line break.
    first_.back() = false;
    if (!sink_) {
        raw(rendered);
        return;
    }
    // A run goes to the sink as it is, behind what came before it.
    if (!out_.empty()) sink_(out_);
    out_.clear();
    sink_(rendered);
}

void JsonWriter::flush_if_full() {
    if (!sink_ || out_.size() < FLUSH_AT) return;
    sink_(out_);
    out_.clear();
}

void JsonWriter::raw(std::string_view text) { out_ += text; }

// Flushing here, before anything of the new value is written, means that a piece ends between
// tokens. It can exceed the limit by the length of the last string.
void JsonWriter::before_value() {
    flush_if_full();
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) raw(",");
    first_.back() = false;
    raw("\n");
    out_.append(2 * first_.size(), ' ');
}

JsonWriter& JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    raw(": ");
    after_key_ = true;
    return *this;
}

void JsonWriter::begin_object() {
    before_value();
    raw("{");
    first_.push_back(true);
}

void JsonWriter::begin_array() {
    before_value();
    raw("[");
    first_.push_back(true);
}

void JsonWriter::end_object() {
    // An empty object closes on the same line. The level is popped before indenting, so the brace
    // lines up with the line that opened it.
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        raw("\n");
        out_.append(2 * first_.size(), ' ');
    }
    raw("}");
}

void JsonWriter::end_array() {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        raw("\n");
        out_.append(2 * first_.size(), ' ');
    }
    raw("]");
}

void JsonWriter::value(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonWriter::value(std::int64_t n) {
    before_value();
    // The longest 64-bit value takes 20 characters, so to_chars() has room and its error code
    // needs no look.
    char buf[24];
    raw(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf)));
}

void JsonWriter::value(std::uint64_t n) {
    before_value();
    char buf[24];
    raw(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf)));
}

void JsonWriter::value(bool b) {
    before_value();
    raw(b ? "true" : "false");
}

void JsonWriter::null() {
    before_value();
    raw("null");
}

void JsonWriter::amount(double v) {
    before_value();
    raw(decimal(v, 2));
}

void JsonWriter::amount(const std::optional<double>& v) {
    if (v) amount(*v);
    else null();
}

void JsonWriter::z_nr(std::string_view text) {
    std::int64_t n = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
    // The number must use up the whole text: "007" becomes 7, while "12a", an empty text or a
    // value beyond 64 bits is written as a string.
    if (!text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size()) value(n);
    else value(text);
}

std::string JsonWriter::take() {
    out_ += '\n';
    return std::move(out_);
}

void JsonWriter::finish() {
    out_ += '\n';
    // Needs a writer that was built with a sink, as calling an empty std::function throws.
    sink_(out_);
    out_.clear();
}

}  // namespace kfk::report
