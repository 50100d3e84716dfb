// A small streaming JSON writer for the report: one member or element a
// line, two blanks of indentation a level, so that the file reads in a text
// editor and diffs line by line. A writer with a sink hands its bytes on in
// pieces as they come together, so a year's lists never stand whole in
// memory; a part writer renders a run of an array's elements on its own
// (on another thread), and elements() joins the runs in their order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ordered_work.hpp"

namespace kfk::report {

class JsonWriter {
public:
    using Sink = std::function<void(std::string_view)>;

    JsonWriter() = default;
    /// Hands the bytes to `sink` in pieces of about a mebibyte; finish() gives the rest.
    explicit JsonWriter(Sink sink) : sink_(std::move(sink)) {}
    /// A writer for elements of the array open `depth` levels deep in
    /// another writer; `first`: its first element begins that array.
    static JsonWriter part(std::size_t depth, bool first);

    /// Levels open now: the depth to give part().
    [[nodiscard]] std::size_t depth() const noexcept { return first_.size(); }
    /// Nothing written yet in the innermost open level.
    [[nodiscard]] bool level_empty() const noexcept { return !first_.empty() && first_.back(); }
    /// Appends elements of the open array that a part() writer rendered.
    void elements(std::string_view rendered);
    /// A part's text, as it stands.
    [[nodiscard]] std::string take_part() { return std::move(out_); }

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

    /// The whole document, ending in a line feed (a writer without a sink).
    [[nodiscard]] std::string take();
    /// The document's last bytes and its closing line feed, to the sink.
    void finish();

private:
    void before_value();
    void raw(std::string_view text);
    void flush_if_full();
    Sink sink_;
    std::string out_;
    std::vector<bool> first_;  // per open level: nothing written in it yet
    bool after_key_ = false;
};

/// The elements of `list` into the array open in `w`, each written by
/// `one(writer, element)`: in runs on `threads` threads, joined in list
/// order, the same bytes as one after the other.
template <class T, class One>
void parallel_elements(JsonWriter& w, const std::vector<T>& list, unsigned threads, const One& one) {
    constexpr std::size_t RUN = 4096;
    const std::size_t runs = (list.size() + RUN - 1) / RUN;
    const std::size_t depth = w.depth();
    const bool first = w.level_empty();
    produce_in_parallel_consume_in_order<std::string>(
        runs, runs > 1 ? threads : 1u,
        [&](std::size_t r, unsigned) {
            JsonWriter part = JsonWriter::part(depth, first && r == 0);
            const std::size_t end = std::min(list.size(), (r + 1) * RUN);
            for (std::size_t i = r * RUN; i < end; ++i) one(part, list[i]);
            return part.take_part();
        },
        [&](std::size_t, std::string& text) {
            w.elements(text);
            return true;
        });
}

}  // namespace kfk::report
