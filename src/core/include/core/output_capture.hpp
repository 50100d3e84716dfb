// Console lines and log records of work done on another thread, kept in
// order and written later as they would have been written then: closings
// converted side by side show exactly what one after the other shows.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/log.hpp"

namespace kfk {

/// What one piece of work said, in order.
class CapturedOutput {
public:
    void add_line(std::string_view line);
    void add_record(log::Logger& logger, const log::Record& record);
    /// Writes the lines to standard output and the records to their loggers'
    /// outputs (with the time they were made), in order, and forgets them.
    void replay();
    /// Says the lines and logs the records once more, now, through the
    /// calling thread's console and log (or the sinks that take them there),
    /// in order, and keeps them: what a piece of work said, said again when
    /// its turn comes.
    void repeat() const;
    /// Moves what `other` said behind what this one said.
    void append(CapturedOutput&& other);
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    /// The bytes of text held: what keeping the output costs.
    [[nodiscard]] std::size_t text_bytes() const noexcept { return text_bytes_; }

private:
    struct Entry {
        log::Logger* logger;  // nullptr: a console line
        int level;
        std::string text;
        std::chrono::system_clock::time_point time;
    };
    std::vector<Entry> entries_;
    std::size_t text_bytes_ = 0;
};

/// While it lives, the calling thread's console lines and log records go into
/// `into` instead of out.
class CaptureScope final : log::RecordSink, LineSink {
public:
    explicit CaptureScope(CapturedOutput& into);
    ~CaptureScope() override;
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    void take_line(std::string_view line) override;
    void take_record(log::Logger& logger, const log::Record& record) override;
    CapturedOutput& into_;
    LineSink* previous_lines_;
    log::RecordSink* previous_records_;
};

}  // namespace kfk
