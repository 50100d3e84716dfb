/*
 * Collects console lines and log records of one thread in order, so they can be written later.
 * CaptureScope installs itself as the thread's sink for both and fills a CapturedOutput, which
 * append joins and replay empties.
 */
#include "core/output_capture.hpp"

#include <iterator>
#include <utility>

namespace kfk {

void CapturedOutput::add_line(std::string_view line) {
    entries_.push_back({nullptr, 0, std::string(line), {}});
    text_bytes_ += line.size();
}

void CapturedOutput::add_record(log::Logger& logger, const log::Record& record) {
    entries_.push_back({&logger, record.level, std::string(record.message), record.time});
    text_bytes_ += record.message.size();
}

void CapturedOutput::append(CapturedOutput&& other) {
    if (entries_.empty()) {
        entries_.swap(other.entries_);
    } else {
        entries_.insert(entries_.end(), std::make_move_iterator(other.entries_.begin()),
                        std::make_move_iterator(other.entries_.end()));
        other.entries_.clear();
    }
    text_bytes_ += std::exchange(other.text_bytes_, 0);
}

void CapturedOutput::replay() {
    for (const Entry& entry : entries_) {
        if (!entry.logger) write_console_line(entry.text);
        else entry.logger->emit({entry.level, entry.logger->name(), entry.text, entry.time});
    }
    entries_.clear();
    text_bytes_ = 0;
}

// Keeps the entries and sends them through the normal entry points, so levels are checked again
// and records get a new time.
void CapturedOutput::repeat() const {
    for (const Entry& entry : entries_) {
        if (!entry.logger) say(entry.text);
        else entry.logger->log(entry.level, entry.text);
    }
}

CaptureScope::CaptureScope(CapturedOutput& into)
    : into_(into), previous_lines_(set_thread_line_sink(this)), previous_records_(log::set_thread_record_sink(this)) {}

// Scopes must end in reverse order on the thread that opened them, or a stale sink is restored.
CaptureScope::~CaptureScope() {
    set_thread_line_sink(previous_lines_);
    log::set_thread_record_sink(previous_records_);
}

void CaptureScope::take_line(std::string_view line) { into_.add_line(line); }

void CaptureScope::take_record(log::Logger& logger, const log::Record& record) { into_.add_record(logger, record); }

}  // namespace kfk
