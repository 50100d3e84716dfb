// The line rules that mend the structural faults Korvant registers write into
// their closing files. The rules never parse JSON: they recognise a fault by
// the exact text of a few neighbouring lines in the registers' fixed layout
// (one member or bracket per line, one tab per nesting level) and mend it by
// changing, inserting or deleting whole lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "repair/line_io.hpp"

namespace kfk::repair {

/// What a rule gives back: where the rule loop goes on, and how many
/// characters the rule added (positive) or removed (negative), counting one
/// for every line it inserted or deleted, since each line is written back
/// with exactly one line end.
struct RuleResult {
    std::size_t position;
    std::int64_t change;
};

/// Receives every edit step of a rule: the rule's name, the lines concerned
/// before the step and after it (joined by LF; empty for a pure insertion
/// or deletion) and the rule's running change count.
using EditRecorder = std::function<void(std::string_view rule, std::string_view old_text,
                                        std::string_view new_text, std::int64_t change)>;

/// Every rule: called at position p with its own name (only used for edit
/// records). When its lines do not match it changes nothing and gives back
/// (p, 0). The position it gives back is p plus the lines it inserted at or
/// before p, minus those it deleted there. A rule reads only lines that exist,
/// and none outside its reach below.
using RepairRule = RuleResult (*)(std::string_view name, Lines& lines, std::size_t p, const EditRecorder& record);

/// The reach of every rule around its position p: it reads or tests for no
/// line before p - RULE_REACH_BACK (its "p < 2" tests included) nor after
/// p + RULE_REACH_AHEAD, and it deletes at most RULE_MOST_DELETED lines. The
/// rule loop holds only that much of a long file at a time; a new rule that
/// reaches further must raise these.
inline constexpr std::size_t RULE_REACH_BACK = 2;
inline constexpr std::size_t RULE_REACH_AHEAD = 9;
inline constexpr std::size_t RULE_MOST_DELETED = 1;

RuleResult json_correct_whole_item_missing1(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_whole_item_missing2(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_whole_item_missing3(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_discount_percentage1(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_item_and_sub_items_missing1(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_item_and_sub_items_missing2(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_item_and_sub_items_missing3(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_item_missing1(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_item_missing2(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_item_missing3(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_voucher_correction1(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_voucher_name_after_corr_cancel1(std::string_view, Lines&, std::size_t, const EditRecorder&);
RuleResult json_correct_parenthesis_last(std::string_view, Lines&, std::size_t, const EditRecorder&);

/// The rule names in the order the loop tries them at every position;
/// json_correct_parenthesis_last is always last.
std::vector<std::string> repair_rule_names();

/// The rule of that name; nullptr when there is none.
RepairRule find_repair_rule(std::string_view name);

}  // namespace kfk::repair
