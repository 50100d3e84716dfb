#include "json_writer.hpp"

#include <charconv>

#include "report/html_text.hpp"
#include "report/json_report.hpp"

namespace kfk::report {

std::string json_string(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (u < 0x20 || u == 0x7f) {
                out += "\\u00";
                out += HEX[u >> 4];
                out += HEX[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void JsonWriter::raw(std::string_view text) { out_ += text; }

void JsonWriter::before_value() {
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
    raw(json_string(name));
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
    raw(json_string(text));
}

void JsonWriter::value(std::int64_t n) {
    before_value();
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
    if (!text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size()) value(n);
    else value(text);
}

std::string JsonWriter::take() {
    out_ += '\n';
    return std::move(out_);
}

}  // namespace kfk::report
