// Helpers of the repair tests: register-style lines, file texts and a capture
// of the "json_fixer" log.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "repair/json_fixer.hpp"
#include "repair/line_list.hpp"

namespace kfk::repair {

/// Lets GoogleTest show a line list that differs from the expected one.
inline void PrintTo(const LineList& lines, std::ostream* out) {
    *out << "{";
    for (std::size_t i = 0; i < lines.size(); ++i) *out << (i ? ", " : " ") << ::testing::PrintToString(lines[i]);
    *out << " }";
}

}  // namespace kfk::repair

namespace kfk::test {

/// One line of the registers' layout: `tabs` tab characters, then `text`.
inline std::string T(std::size_t tabs, std::string_view text) {
    std::string line(tabs, '\t');
    line.append(text);
    return line;
}

/// The bytes a register writes for these lines: each one followed by LF.
template <class List = std::vector<std::string>>
std::string file_text(const List& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).push_back('\n');
    return text;
}

struct CapturedRecord {
    int level;
    std::string message;
};

/// Collects what the "json_fixer" logger emits while it lives, and keeps the
/// records off the console meanwhile.
class JsonFixerLogCapture {
public:
    JsonFixerLogCapture() : output_(std::make_shared<Sink>()) {
        logger().add_output(output_);
        logger().set_propagate(false);
    }
    ~JsonFixerLogCapture() {
        logger().remove_output(output_);
        logger().set_propagate(true);
    }
    JsonFixerLogCapture(const JsonFixerLogCapture&) = delete;
    JsonFixerLogCapture& operator=(const JsonFixerLogCapture&) = delete;

    [[nodiscard]] const std::vector<CapturedRecord>& records() const { return output_->records; }
    /// The messages of one level, in order.
    [[nodiscard]] std::vector<std::string> messages(int level) const {
        std::vector<std::string> found;
        for (const CapturedRecord& r : output_->records)
            if (r.level == level) found.push_back(r.message);
        return found;
    }
    void clear() { output_->records.clear(); }

private:
    struct Sink final : log::Output {
        std::vector<CapturedRecord> records;
        void emit(const log::Record& record) override {
            records.push_back({record.level, std::string(record.message)});
        }
    };
    static log::Logger& logger() { return log::get_logger("json_fixer"); }

    std::shared_ptr<Sink> output_;
};

/// An engine whose rule loop resolves other rule names.
class JsonFixerWithRules : public JsonFixer {
public:
    explicit JsonFixerWithRules(std::vector<std::string> rule_names, JsonFixerOptions options = {})
        : JsonFixer(std::move(options)) {
        rule_names_ = std::move(rule_names);
    }
};

}  // namespace kfk::test
