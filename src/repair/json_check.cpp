#include "repair/json_check.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>

#include "repair/file_ops.hpp"

namespace kfk::repair {

namespace {

using Byte = unsigned char;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

constexpr std::array<bool, 256> make_table(bool (*member)(unsigned)) {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = member(c);
    return table;
}

constexpr auto IS_WHITE_SPACE = make_table([](unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
// Bytes that end a run of plain string content.
constexpr auto ENDS_STRING_RUN = make_table([](unsigned c) { return c == '"' || c == '\\' || c < 0x20; });
constexpr auto IS_HEX_DIGIT = make_table([](unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
});

constexpr bool is_digit(Byte c) { return c >= '0' && c <= '9'; }

// True when one of the eight bytes is a quote, a backslash or below 0x20.
// Strings make up most of a register file, so they are skipped eight bytes
// at a time; the exact byte is then found one by one.
inline bool block_ends_string_run(const Byte* p) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const auto has_zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    const std::uint64_t quote = has_zero_byte(w ^ (ONES * '"'));
    const std::uint64_t backslash = has_zero_byte(w ^ (ONES * '\\'));
    const std::uint64_t control = (w - ONES * 0x20) & ~w & HIGHS;
    return (quote | backslash | control) != 0;
}

enum class Container : Byte { array, object };

// What the grammar allows next; the scanner keeps it between calls.
enum class Expect : Byte {
    value,
    value_or_close,  // right after "["
    key_or_close,    // right after "{"
    key,             // after "," in an object
    colon,           // after a key
    next_or_close,   // after a value in a container: "," or its closing bracket
    end,             // after the top-level value: white space only
};

enum class Step : Byte { done, failed, need_more };

// One pass over the text with an explicit stack of open containers, so deep
// nesting costs memory bounded by MAX_JSON_NESTING and never the call stack.
// The text may come in pieces: a token cut off at the end of a piece is
// scanned again once more bytes are there, and a long string resumes where
// it stopped.
class Scanner {
public:
    /// Scans [begin, end), which continues the text where the previous call
    /// stopped; `offset` is the position of `begin` in the whole text.
    /// need_more only when `final` is false.
    Step scan(const Byte* begin, const Byte* end, bool final, std::size_t offset);
    /// After need_more: the bytes of the last range that are done with.
    [[nodiscard]] std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }
    [[nodiscard]] std::string fault() const { return fmt::format("{} at byte {}", fault_, fault_at_); }

private:
    bool at(Byte c) const { return p_ < end_ && *p_ == c; }
    void skip_white_space() {
        while (p_ < end_ && IS_WHITE_SPACE[*p_]) ++p_;
    }
    bool skip_digits();
    Step skip_literal(std::string_view word);
    Step scan_value();
    Step scan_string();
    Step scan_number();
    void after_value() { expect_ = open_.empty() ? Expect::end : Expect::next_or_close; }
    void close_container() {
        open_.pop_back();
        after_value();
    }
    Step failed(std::string_view what) {
        fault_ = what;
        fault_at_ = offset_ + static_cast<std::size_t>(p_ - begin_);
        return Step::failed;
    }
    // At the end of the bytes: wait for more, or fail when there are none.
    Step more_or_failed(std::string_view what) {
        return p_ == end_ && !final_ ? Step::need_more : failed(what);
    }
    // A string cut off at `stop`; it goes on from there with the next bytes.
    Step pause_string(const Byte* start, const Byte* stop) {
        if (final_) return failed("Unterminated string");
        string_resume_ = static_cast<std::size_t>(stop - start);
        return Step::need_more;
    }

    const Byte* begin_ = nullptr;
    const Byte* p_ = nullptr;
    const Byte* end_ = nullptr;
    bool final_ = true;
    std::size_t offset_ = 0;
    Expect expect_ = Expect::value;
    std::vector<Container> open_;
    // Bytes of a cut-off string, from its opening quote, that are checked.
    std::size_t string_resume_ = 0;
    std::string_view fault_;
    std::size_t fault_at_ = 0;
};

bool Scanner::skip_digits() {
    const Byte* const start = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    return p_ != start;
}

Step Scanner::skip_literal(std::string_view word) {
    const auto left = static_cast<std::size_t>(end_ - p_);
    if (left >= word.size()) {
        if (std::memcmp(p_, word.data(), word.size()) != 0) return failed("Expecting value");
        p_ += word.size();
        return Step::done;
    }
    if (!final_ && std::memcmp(p_, word.data(), left) == 0) return Step::need_more;
    return failed("Expecting value");
}

// Called on the opening quote; leaves p_ after the closing one.
Step Scanner::scan_string() {
    const Byte* const start = p_;
    p_ += string_resume_ != 0 ? string_resume_ : 1;
    string_resume_ = 0;
    for (;;) {
        while (end_ - p_ >= 8 && !block_ends_string_run(p_)) p_ += 8;
        while (p_ < end_ && !ENDS_STRING_RUN[*p_]) ++p_;
        if (p_ == end_) return pause_string(start, p_);
        if (*p_ == '"') {
            ++p_;
            return Step::done;
        }
        if (*p_ != '\\') return failed("Invalid control character in string");
        const Byte* const escape = p_++;
        if (p_ == end_) return pause_string(start, escape);
        switch (*p_) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                ++p_;
                break;
            case 'u':
                if (end_ - p_ < 5) {
                    if (!final_) return pause_string(start, escape);
                    return failed("Invalid \\uXXXX escape");
                }
                if (!IS_HEX_DIGIT[p_[1]] || !IS_HEX_DIGIT[p_[2]] || !IS_HEX_DIGIT[p_[3]] || !IS_HEX_DIGIT[p_[4]])
                    return failed("Invalid \\uXXXX escape");
                p_ += 5;
                break;
            default:
                return failed("Invalid \\escape");
        }
    }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, and -Infinity. A number
// that reaches the end of the bytes may go on in the next piece.
Step Scanner::scan_number() {
    if (at('-')) {
        ++p_;
        if (at('I')) return skip_literal("Infinity");
    }
    if (at('0')) {
        ++p_;
    } else if (!skip_digits()) {
        return more_or_failed("Expecting value");
    }
    if (at('.')) {
        ++p_;
        if (!skip_digits()) return more_or_failed("Expecting digits after the decimal point");
    }
    if (at('e') || at('E')) {
        ++p_;
        if (at('+') || at('-')) ++p_;
        if (!skip_digits()) return more_or_failed("Expecting digits in the exponent");
    }
    return p_ == end_ && !final_ ? Step::need_more : Step::done;
}

Step Scanner::scan_value() {
    Step step = Step::done;
    switch (*p_) {
        case '{':
        case '[':
            if (open_.size() == MAX_JSON_NESTING) return failed("Nesting too deep");
            open_.push_back(*p_ == '{' ? Container::object : Container::array);
            expect_ = *p_ == '{' ? Expect::key_or_close : Expect::value_or_close;
            ++p_;
            return Step::done;
        case '"': step = scan_string(); break;
        case 't': step = skip_literal("true"); break;
        case 'f': step = skip_literal("false"); break;
        case 'n': step = skip_literal("null"); break;
        case 'N': step = skip_literal("NaN"); break;
        case 'I': step = skip_literal("Infinity"); break;
        default: step = scan_number(); break;
    }
    if (step == Step::done) after_value();
    return step;
}

Step Scanner::scan(const Byte* begin, const Byte* end, bool final, std::size_t offset) {
    begin_ = p_ = begin;
    end_ = end;
    final_ = final;
    offset_ = offset;
    for (;;) {
        skip_white_space();
        if (p_ == end_) {
            if (!final_) return Step::need_more;
            if (expect_ == Expect::end) return Step::done;
            return failed(expect_ == Expect::value ? "Expecting value" : "Unexpected end of the text");
        }
        const Byte* const token = p_;
        Step step = Step::done;
        switch (expect_) {
            case Expect::value_or_close:
                if (*p_ == ']') {
                    ++p_;
                    close_container();
                    continue;
                }
                expect_ = Expect::value;
                [[fallthrough]];
            case Expect::value:
                step = scan_value();
                break;
            case Expect::key_or_close:
                if (*p_ == '}') {
                    ++p_;
                    close_container();
                    continue;
                }
                expect_ = Expect::key;
                [[fallthrough]];
            case Expect::key:
                if (*p_ != '"') return failed("Expecting property name enclosed in double quotes");
                step = scan_string();
                if (step == Step::done) expect_ = Expect::colon;
                break;
            case Expect::colon:
                if (*p_ != ':') return failed("Expecting ':' delimiter");
                ++p_;
                expect_ = Expect::value;
                continue;
            case Expect::next_or_close: {
                const bool object = open_.back() == Container::object;
                if (*p_ == (object ? '}' : ']')) {
                    ++p_;
                    close_container();
                    continue;
                }
                if (*p_ != ',') return failed("Expecting ',' delimiter");
                ++p_;
                expect_ = object ? Expect::key : Expect::value;
                continue;
            }
            case Expect::end:
                return failed("Extra data");
        }
        if (step == Step::need_more) p_ = token;
        if (step != Step::done) return step;
    }
}

// The length of the longest prefix of `bytes` that does not end inside a
// UTF-8 sequence; the cut-off sequence waits for the next piece.
std::size_t complete_utf8_prefix(std::string_view bytes) {
    const auto is_continuation = [](char c) { return (static_cast<Byte>(c) & 0xC0) == 0x80; };
    // Back over at most three continuation bytes to the byte that leads them.
    std::size_t lead = bytes.size();
    int continuations = 0;
    while (lead > 0 && continuations < 3 && is_continuation(bytes[lead - 1])) {
        --lead;
        ++continuations;
    }
    if (lead == 0) return bytes.size();  // nothing leads them: for the validator to reject
    --lead;
    const auto first = static_cast<Byte>(bytes[lead]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return bytes.size() - lead < length ? lead : bytes.size();
}

}  // namespace

std::optional<std::string> check_json_text(std::string_view text) {
    if (text.starts_with(BYTE_ORDER_MARK)) return "Unexpected UTF-8 byte-order mark";
    if (!simdjson::validate_utf8(text.data(), text.size())) return "The bytes are not valid UTF-8";
    Scanner scanner;
    const auto* begin = reinterpret_cast<const Byte*>(text.data());
    if (scanner.scan(begin, begin + text.size(), true, 0) == Step::done) return std::nullopt;
    return scanner.fault();
}

struct JsonTextChecker::Impl {
    Scanner scanner;
    std::string window;         // the bytes not yet done with
    std::size_t dropped = 0;    // bytes of the text before the window
    std::size_t scanned = 0;    // window bytes the scanner is done with
    std::size_t validated = 0;  // window bytes known to be UTF-8
    bool started = false;       // the byte-order mark test is behind us
    std::optional<std::string> fault;

    std::optional<std::string> fail(std::string text) {
        fault = std::move(text);
        return fault;
    }

    std::optional<std::string> advance(bool final) {
        if (fault) return fault;
        if (!started) {
            // Nothing is dropped before the first three bytes are seen.
            if (window.size() < BYTE_ORDER_MARK.size() && !final) return std::nullopt;
            if (std::string_view(window).starts_with(BYTE_ORDER_MARK)) return fail("Unexpected UTF-8 byte-order mark");
            started = true;
        }
        const std::string_view unchecked = std::string_view(window).substr(validated);
        const std::size_t complete = final ? unchecked.size() : complete_utf8_prefix(unchecked);
        if (!simdjson::validate_utf8(unchecked.data(), complete)) return fail("The bytes are not valid UTF-8");
        validated += complete;

        const auto* begin = reinterpret_cast<const Byte*>(window.data());
        const Step step = scanner.scan(begin + scanned, begin + window.size(), final, dropped + scanned);
        if (step == Step::failed) return fail(scanner.fault());
        if (step == Step::done) return std::nullopt;
        scanned += scanner.consumed();

        const std::size_t done_with = std::min(scanned, validated);
        window.erase(0, done_with);
        dropped += done_with;
        scanned -= done_with;
        validated -= done_with;
        return std::nullopt;
    }
};

JsonTextChecker::JsonTextChecker() : impl_(std::make_unique<Impl>()) {}
JsonTextChecker::~JsonTextChecker() = default;

std::optional<std::string> JsonTextChecker::feed(std::string_view piece) {
    if (impl_->fault) return impl_->fault;
    impl_->window.append(piece);
    return impl_->advance(false);
}

std::optional<std::string> JsonTextChecker::finish() { return impl_->advance(true); }

std::optional<std::string> check_json_file(const std::filesystem::path& path) {
    OpenFile file(path);
    if (const auto failure = file.failure()) return failure;
    JsonTextChecker checker;
    std::vector<char> piece(std::size_t{1} << 20);
    for (;;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
        if (got == 0) break;
        if (auto fault = checker.feed({piece.data(), got})) return fault;
    }
    if (const auto failure = file.read_failure()) return failure;
    return checker.finish();
}

}  // namespace kfk::repair
