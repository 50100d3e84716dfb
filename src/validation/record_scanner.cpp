#include "validation/record_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kfk::validation {

namespace {

constexpr std::size_t CHUNK = 64;

bool is_line_end(char c) noexcept { return c == '\r' || c == '\n'; }

bool is_ascii_byte(char c) noexcept { return static_cast<unsigned char>(c) < 0x80; }

// The lowest `count` bits, 0 to 64 of them.
std::uint64_t low_bits(std::size_t count) noexcept {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

[[noreturn]] void throw_unreadable(const std::filesystem::path& file) {
    throw std::runtime_error("Datei nicht lesbar: " + file.string());
}

}  // namespace

bool RecordScanner::follows(const CsvDialect& dialect) noexcept {
    return is_ascii_byte(dialect.separator) && is_ascii_byte(dialect.quote) && dialect.separator != dialect.quote &&
           !is_line_end(dialect.separator) && !is_line_end(dialect.quote);
}

RecordScanner::RecordScanner(SetFile file, const CsvDialect& dialect, std::size_t block_size,
                             std::size_t record_limit, std::size_t kept_fields, ScanRange range)
    : file_(std::move(file)), separator_(dialect.separator), quote_(dialect.quote),
      record_limit_(std::max<std::size_t>(record_limit, 1)), kept_fields_(kept_fields),
      capacity_(std::max<std::size_t>(block_size, 1)), base_(range.begin), stop_(range.stop),
      line_(range.first_line) {
    if (!file_.readable()) throw_unreadable(file_.path());
    if (range.begin > 0) file_.seek(range.begin);
    // A record up to the limit and its line end (CR LF) fit.
    most_capacity_ = record_limit_ > SIZE_MAX / 2 ? SIZE_MAX / 2 : record_limit_ + std::max<std::size_t>(capacity_, 2);
    // The padding is read by the last chunk's loads; its bytes are masked.
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_ + CHUNK);
    std::fill_n(buffer_.get() + capacity_, CHUNK, 0);
}

RecordScanner::RecordScanner(const std::filesystem::path& file, const CsvDialect& dialect, std::size_t block_size,
                             std::size_t record_limit, std::size_t kept_fields)
    : RecordScanner(open_set_file(file), dialect, block_size, record_limit, kept_fields) {}

const TableRecord* RecordScanner::next() {
    if (position() >= stop_) return nullptr;
    while (true) {
        switch (scan_record()) {
            case Outcome::record: return &record_;
            case Outcome::finished: return nullptr;
            case Outcome::need_more:
                // The unfinished record fills the largest block the limit allows.
                if (end_ - begin_ == most_capacity_) return skip_long_record();
                read_more();
                break;
        }
    }
}

// Fills the block from `from` on; whether the file ended is noted.
std::size_t RecordScanner::fill(std::size_t from) {
    const std::size_t got = file_.read(buffer_.get() + from, capacity_ - from);
    exhausted_ = from + got < capacity_;
    return got;
}

// Keeps the unfinished record at the front of the block and fills the rest;
// a record as long as the block doubles it, up to the most the limit needs.
void RecordScanner::read_more() {
    const std::size_t kept = end_ - begin_;
    if (kept == capacity_) {
        const std::size_t capacity = std::min(capacity_ * 2, most_capacity_);
        auto larger = std::make_unique_for_overwrite<char[]>(capacity + CHUNK);
        std::memcpy(larger.get(), buffer_.get() + begin_, kept);
        std::fill_n(larger.get() + capacity, CHUNK, 0);
        buffer_ = std::move(larger);
        capacity_ = capacity;
    } else if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    }
    base_ += begin_;
    begin_ = 0;
    end_ = kept;
    end_ += fill(end_);
    events_ = Events{.bytes = buffer_.get(), .end = end_, .separator = separator_, .quote = quote_};
}

// The bytes after `pos` when the block is used up: the block is filled anew
// from its start, for a record that is passed over keeps none of its bytes.
bool RecordScanner::skip_refill(std::size_t& pos) {
    if (pos < end_) return true;
    if (exhausted_) return false;
    base_ += end_;
    begin_ = 0;
    end_ = fill(0);
    pos = 0;
    return end_ > 0;
}

// Walks over the record at begin_ by the reader's rules without keeping it,
// counting the lines inside its quotes, and hands it out with its line end.
const TableRecord* RecordScanner::skip_long_record() {
    enum class State { field_start, plain, quoted, quote_in_quoted };
    State state = State::field_start;
    std::size_t pos = begin_;
    std::size_t line = line_;
    bool after_cr = false;  // inside quotes: a CR was just counted as a line
    record_ = TableRecord{.too_long = true, .line_number = line_};
    while (true) {
        if (!skip_refill(pos)) {
            record_.line_end = CsvLineEnd::end_of_input;
            record_.open_quote = state == State::quoted;
            break;
        }
        const char c = buffer_[pos++];
        if (state == State::quote_in_quoted) {
            if (c == quote_) {
                state = State::quoted;  // a doubled quote stands for itself
                continue;
            }
            state = State::plain;  // the closing quote; `c` is read outside quotes
        }
        if (state == State::quoted) {
            if (c == quote_) state = State::quote_in_quoted;
            else if (c == '\n' && !after_cr) ++line;
            else if (c == '\r') ++line;
            after_cr = c == '\r';
            continue;
        }
        if (c == separator_) {
            state = State::field_start;
        } else if (c == quote_ && state == State::field_start) {
            state = State::quoted;
            after_cr = false;
        } else if (c == '\n') {
            record_.line_end = CsvLineEnd::lf;
            ++line;
            break;
        } else if (c == '\r') {
            const bool crlf = skip_refill(pos) && buffer_[pos] == '\n';
            record_.line_end = crlf ? CsvLineEnd::crlf : CsvLineEnd::cr;
            pos += crlf;
            ++line;
            break;
        } else {
            state = State::plain;
        }
    }
    // What follows the record goes to the front, and is read from there.
    const std::size_t rest = end_ > pos ? end_ - pos : 0;
    if (rest) std::memmove(buffer_.get(), buffer_.get() + pos, rest);
    base_ += end_ - rest;
    begin_ = 0;
    end_ = rest;
    events_ = Events{.bytes = buffer_.get(), .end = end_, .separator = separator_, .quote = quote_};
    line_ = line;
    return &record_;
}

void RecordScanner::Events::load(std::size_t offset) noexcept {
    chunk = offset;
    const char* const p = bytes + offset;
    std::uint64_t special = 0;
    std::uint64_t non_ascii = 0;
#if defined(__SSE2__)
    const __m128i separator_bytes = _mm_set1_epi8(separator);
    const __m128i quote_bytes = _mm_set1_epi8(quote);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (std::size_t k = 0; k < CHUNK / 16; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, separator_bytes), _mm_cmpeq_epi8(v, quote_bytes)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        special |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(hits))} << (16 * k);
        non_ascii |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(v))} << (16 * k);
    }
#else
    for (std::size_t i = 0; i < CHUNK; ++i) {
        const char c = p[i];
        special |= std::uint64_t{c == separator || c == quote || is_line_end(c)} << i;
        non_ascii |= std::uint64_t{!is_ascii_byte(c)} << i;
    }
#endif
    // The bytes past the end are the padding or an earlier block's.
    if (end - offset < CHUNK) {
        const std::uint64_t valid = low_bits(end - offset);
        special &= valid;
        non_ascii &= valid;
    }
    pending = special;
    high = non_ascii;
}

inline std::size_t RecordScanner::Events::take() noexcept {
    while (pending == 0) {
        if (chunk + CHUNK >= end) return end;
        if (high != 0) high_end = chunk + CHUNK - static_cast<std::size_t>(std::countl_zero(high));
        load(chunk + CHUNK);
    }
    const std::size_t event = chunk + static_cast<std::size_t>(std::countr_zero(pending));
    pending &= pending - 1;
    return event;
}

inline bool RecordScanner::Events::ascii_between(std::size_t start, std::size_t stop) const noexcept {
    // An event lies in the chunk; only the end of the input may lie at its end.
    const std::uint64_t below = stop - chunk < CHUNK ? high & ((std::uint64_t{1} << (stop - chunk)) - 1) : high;
    const std::size_t last_end =
        below != 0 ? chunk + CHUNK - static_cast<std::size_t>(std::countl_zero(below)) : high_end;
    return last_end <= start;
}

// Room for twice as many fields; the fields read so far stay.
void RecordScanner::grow_fields() {
    const std::size_t capacity = std::max<std::size_t>(16, field_capacity_ * 2);
    auto views = std::make_unique<std::string_view[]>(capacity);
    auto ascii = std::make_unique<bool[]>(capacity);
    std::copy_n(field_views_.get(), field_capacity_, views.get());
    std::copy_n(field_ascii_.get(), field_capacity_, ascii.get());
    field_views_ = std::move(views);
    field_ascii_ = std::move(ascii);
    field_capacity_ = capacity;
}

// Reads the record at begin_ when the block holds all of it, else asks for
// more (the record is then read anew). Follows the shared reader's rules: an
// encapsulator opens quotes only at the start of a field; a doubled one
// inside quotes stands for itself; text after the closing one belongs to the
// field; CR, LF and CR LF end a record outside quotes.
//
// What the loop uses is copied into locals, so that the compiler keeps it in
// registers while fields are stored.
RecordScanner::Outcome RecordScanner::scan_record() {
    if (begin_ == end_) return exhausted_ ? Outcome::finished : Outcome::need_more;
    const char* const bytes = buffer_.get();
    const std::size_t end = end_;
    const bool exhausted = exhausted_;
    const char separator = separator_;
    const char quote = quote_;
    const std::size_t record_begin = begin_;
    const auto more_may_follow = [&](std::size_t pos) { return pos == end && !exhausted; };
    Events events = events_;
    std::size_t line = line_;
    std::size_t count = 0;
    std::string_view* views = field_views_.get();
    bool* ascii = field_ascii_.get();
    std::size_t capacity = field_capacity_;
    unquoted_.clear();
    quoted_.clear();

    FieldState state = FieldState::plain;
    std::size_t field_start = record_begin;
    std::size_t run = record_begin;  // quoted field: first byte not yet in unquoted_
    // Ends the field at `stop`: a plain one is a view into the block, a
    // quoted one text of its own in unquoted_, pointed to once the record is
    // complete (unquoted_ may grow until then).
    const std::size_t kept = kept_fields_;
    const auto end_field = [&](std::size_t stop) {
        if (count >= kept) {
            ++count;  // counted, not kept
            return;
        }
        if (count == capacity) {
            grow_fields();
            views = field_views_.get();
            ascii = field_ascii_.get();
            capacity = field_capacity_;
        }
        ascii[count] = events.ascii_between(field_start, stop);
        if (state == FieldState::plain) {
            views[count++] = std::string_view(bytes + field_start, stop - field_start);
            return;
        }
        unquoted_.append(bytes + run, stop - run);
        quoted_.back().size = unquoted_.size() - quoted_.back().offset;
        ++count;
    };
    const auto finish = [&](std::size_t content_end, std::size_t next_begin, std::size_t next_line) {
        for (const QuotedField& quoted : quoted_)
            views[quoted.index] = std::string_view(unquoted_).substr(quoted.offset, quoted.size);
        const std::size_t stored = std::min(count, kept);
        record_.fields = std::span<const std::string_view>(views, stored);
        record_.ascii = std::span<const bool>(ascii, stored);
        record_.field_count = count;
        record_.too_long = content_end - record_begin > record_limit_;
        if (record_.too_long) {
            record_.fields = {};
            record_.ascii = {};
            record_.field_count = 0;
        }
        record_.line_number = line_;
        begin_ = next_begin;
        line_ = next_line;
        events_ = events;
        return Outcome::record;
    };

    record_.open_quote = false;
    record_.empty_line = false;
    record_.too_long = false;
    while (true) {
        std::size_t event = events.take();
        // The bulk of every table: plain fields, each ended by a separator.
        if (state == FieldState::plain) {
            while (event != end && bytes[event] == separator) {
                end_field(event);
                field_start = event + 1;
                event = events.take();
            }
        }
        if (event == end) {
            if (!exhausted) return Outcome::need_more;
            end_field(end);
            record_.open_quote = state == FieldState::quoted;
            record_.line_end = CsvLineEnd::end_of_input;
            return finish(end, end, line);
        }
        const char c = bytes[event];
        const std::size_t pos = event + 1;
        if (c == separator && state != FieldState::quoted) {
            end_field(event);
            state = FieldState::plain;
            field_start = pos;
            continue;
        }
        if (state == FieldState::quoted) {
            if (c == quote) {
                if (more_may_follow(pos)) return Outcome::need_more;
                if (count < kept) unquoted_.append(bytes + run, event - run);
                run = pos;
                if (pos < end && bytes[pos] == quote) {
                    if (count < kept) unquoted_ += quote;
                    events.take();  // the second of the pair
                    ++run;
                } else {
                    state = FieldState::after_quote;
                }
            } else if (is_line_end(c)) {
                if (c == '\r' && more_may_follow(pos)) return Outcome::need_more;
                if (c == '\n' || pos == end || bytes[pos] != '\n') ++line;
            }
            continue;
        }
        if (c == quote) {
            // Only at the start of a field; within one it is its text.
            if (state == FieldState::plain && event == field_start) {
                state = FieldState::quoted;
                if (count < kept) quoted_.push_back({.index = count, .offset = unquoted_.size(), .size = 0});
                run = pos;
            }
            continue;
        }
        if (c == '\r' && more_may_follow(pos)) return Outcome::need_more;
        const bool crlf = c == '\r' && pos < end && bytes[pos] == '\n';
        record_.line_end = c == '\n' ? CsvLineEnd::lf : crlf ? CsvLineEnd::crlf : CsvLineEnd::cr;
        if (event == record_begin) record_.empty_line = true;
        else end_field(event);
        if (crlf) events.take();  // the LF
        return finish(event, pos + crlf, line + 1);
    }
}

}  // namespace kfk::validation
