#include "repair/rule_loop.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace kfk::repair {

namespace {

void append_line(std::string& out, std::string_view line) {
    out.append(line);
    out.push_back('\n');
}

}  // namespace

RuleLoop::RuleLoop(const std::vector<std::string>& names, EditRecorder record)
    : names_(names), record_(std::move(record)) {
    for (const std::string& name : names_) rules_.push_back(find_repair_rule(name));
}

std::size_t RuleLoop::turn(Lines& lines, std::size_t position, std::int64_t& balance) const {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (!rules_[i])
            throw std::logic_error(fmt::format("internal program error, function \"{}\" not exist!", names_[i]));
        const RuleResult result = rules_[i](names_[i], lines, position, record_);
        balance += result.change;
        if (result.position != position) return result.position;
    }
    return position + 1;
}

std::int64_t RuleLoop::run(Lines& lines) const {
    std::int64_t balance = 0;
    for (std::size_t position = 0; position < lines.size();) position = turn(lines, position, balance);
    return balance;
}

// The window holds the lines from some line of the text on. Before each turn
// it reaches far enough ahead for every rule of the turn, even after the
// rules before it deleted lines; after a turn the lines the rules can no
// longer reach are written out and dropped. At least RULE_REACH_BACK lines
// stay before the position, so a rule's "p < 2" holds only at the start of
// the text, as it does in the whole list.
std::int64_t RuleLoop::run(std::string_view text, std::string& out, std::size_t batch) const {
    const std::size_t ahead = RULE_REACH_AHEAD + 1 + rules_.size() * RULE_MOST_DELETED;
    const std::size_t keep = RULE_REACH_BACK;
    LineSplitter source(text);
    Lines window;
    std::int64_t balance = 0;
    std::size_t position = 0;
    for (;;) {
        while (!source.done() && window.size() < position + ahead) window.push_back(std::string(source.next()));
        if (position >= window.size()) break;
        position = turn(window, position, balance);
        if (position >= keep + batch) {
            const std::size_t done = position - keep;
            for (std::size_t i = 0; i < done; ++i) append_line(out, window[i]);
            window.erase_front(done);
            position = keep;
        }
    }
    for (const std::string& line : window) append_line(out, line);
    return balance;
}

}  // namespace kfk::repair
