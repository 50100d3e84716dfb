// The loop that drives the repair rules through the lines of a file: at each
// position the rules are tried in their order until one moves the position
// on; when none does, the loop goes on with the next line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repair/line_io.hpp"
#include "repair/repair_rules.hpp"

namespace kfk::repair {

class RuleLoop {
public:
    /// Lines the loop writes out and drops at once when it goes through a
    /// text (run with a text).
    static constexpr std::size_t DEFAULT_BATCH = 4096;

    /// Resolves the names once, so a long file does not look them up per
    /// line; a name without a rule fails only when the loop gets to it.
    RuleLoop(const std::vector<std::string>& names, EditRecorder record);

    /// Runs the loop over the whole list; gives the change balance. Throws
    /// std::logic_error for a rule name that resolves to no rule.
    std::int64_t run(Lines& lines) const;

    /// The same over the lines of `text` (cut as split_lines does), appending
    /// every resulting line with one LF to `out`. It holds no more lines
    /// than the rules can reach plus `batch`, so a file of millions of short
    /// lines costs no more than its text; the result, the balance and the
    /// edit records are those of the run over the whole list.
    std::int64_t run(std::string_view text, std::string& out, std::size_t batch = DEFAULT_BATCH) const;

private:
    /// One turn of the loop at `position`; gives the next position.
    std::size_t turn(Lines& lines, std::size_t position, std::int64_t& balance) const;

    std::vector<std::string> names_;
    std::vector<RepairRule> rules_;
    EditRecorder record_;
};

}  // namespace kfk::repair
