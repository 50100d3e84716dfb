// A small streaming JSON writer for the report: one member or element a
// line, two blanks of indentation a level, so that the file reads in a text
// editor and diffs line by line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kfk::report {

class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    /// The key of the next member of the open object.
    JsonWriter& key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(std::int64_t n);
    void value(std::uint64_t n);
    void value(int n) { value(static_cast<std::int64_t>(n)); }
    void value(bool b);
    /// An amount rounded to cents, as a JSON number.
    void amount(double v);
    void amount(const std::optional<double>& v);
    void null();
    /// A closing number: a JSON number when it is a whole number, else its text.
    void z_nr(std::string_view text);

    [[nodiscard]] std::string take();

private:
    void before_value();
    void raw(std::string_view text);
    std::string out_;
    std::vector<bool> first_;  // per open level: nothing written in it yet
    bool after_key_ = false;
};

}  // namespace kfk::report
