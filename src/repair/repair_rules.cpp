#include "repair/repair_rules.hpp"

#include <array>
#include <initializer_list>
#include <utility>

namespace kfk::repair {

namespace {

// Texts the rules look for, after their indentation.
constexpr std::string_view CUSTOM_FIELDS = R"("custom_fields": {)";
constexpr std::string_view STORNO_FALSE = R"("storno": false,)";
constexpr std::string_view STORNO_TRUE = R"("storno": true,)";
constexpr std::string_view STORNO_TYPE_CORRECTION = R"("storno_type": "correction")";
constexpr std::string_view STORNO_TYPE_CANCEL = R"("storno_type": "cancel")";
constexpr std::string_view STORNO_TYPE_REFUND = R"("storno_type": "refund")";
constexpr std::string_view STORNO_TYPE_VOID = R"("storno_type": "void")";
constexpr std::string_view DISCOUNT_PERCENTAGE = R"("discount": "percentage")";
constexpr std::string_view REFERENCES = R"("references": [)";
constexpr std::string_view NUMBER_MEMBER = R"("number": ")";
constexpr std::string_view VOUCHER_ID = R"("voucher_id")";
constexpr std::string_view VOUCHER_ID_MEMBER = R"("voucher_id": ")";
constexpr std::string_view ITEM = R"("item": {)";
constexpr std::string_view SUB_ITEMS = R"("sub_items": [)";
// The voucher text some registers write after a correction or cancel: one
// U+0001 where the name belongs.
constexpr std::string_view VOUCHER_TEXT_CONTROL = "\"text\": \"\x01\",";
constexpr std::string_view VOUCHER_TEXT = R"("text": "Voucher",)";

std::string tabbed(std::size_t tabs, std::string_view text) {
    std::string line(tabs, '\t');
    line.append(text);
    return line;
}

bool tabs_before(std::string_view line, std::size_t pos, std::size_t tabs) {
    if (pos < tabs) return false;
    for (std::size_t i = pos - tabs; i < pos; ++i)
        if (line[i] != '\t') return false;
    return true;
}

// Exactly `tabs` tab characters followed by exactly `text`.
bool is_line(std::string_view line, std::size_t tabs, std::string_view text) {
    return line.size() == tabs + text.size() && tabs_before(line, tabs, tabs) && line.substr(tabs) == text;
}

// `tabs` tab characters directly followed by `text`, anywhere in the line;
// deeper indentation matches as well.
bool contains(std::string_view line, std::size_t tabs, std::string_view text) {
    for (std::size_t pos = line.find(text); pos != std::string_view::npos; pos = line.find(text, pos + 1))
        if (tabs_before(line, pos, tabs)) return true;
    return false;
}

bool is_storno_line(std::string_view line) { return is_line(line, 7, STORNO_FALSE) || is_line(line, 7, STORNO_TRUE); }

bool is_correction_or_cancel(std::string_view line) {
    return is_line(line, 8, STORNO_TYPE_CORRECTION) || is_line(line, 8, STORNO_TYPE_CANCEL);
}

// A "custom_fields" object of a correction or cancel, closed with a comma:
// lines p to p+2. The caller makes sure they exist.
bool is_closed_storno_custom_fields(const Lines& lines, std::size_t p) {
    return is_line(lines[p], 7, CUSTOM_FIELDS) && is_correction_or_cancel(lines[p + 1]) && is_line(lines[p + 2], 7, "},");
}

// The opening of a "sub_items" element and its "number" member: lines i, i+1.
bool opens_sub_item(const Lines& lines, std::size_t i) {
    return is_line(lines[i], 9, "{") && contains(lines[i + 1], 10, NUMBER_MEMBER);
}

std::string join_lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    bool first = true;
    for (std::string_view line : lines) {
        if (!first) text.push_back('\n');
        text.append(line);
        first = false;
    }
    return text;
}

// The edits of one rule call: applies each step to the line list, keeps the
// rule's running change count and reports the step.
class RuleEdit {
public:
    RuleEdit(std::string_view name, Lines& lines, const EditRecorder& record)
        : name_(name), lines_(lines), record_(record) {}

    void replace(std::size_t i, std::string text) {
        change_ += static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(lines_[i].size());
        std::string old_text = std::exchange(lines_[i], std::move(text));
        report(old_text, lines_[i]);
    }

    void remove_last_comma(std::size_t i) {
        std::string text = lines_[i];
        text.pop_back();
        replace(i, std::move(text));
    }

    void append_comma(std::size_t i) { replace(i, lines_[i] + ','); }

    void insert(std::size_t i, std::initializer_list<std::string_view> new_lines) {
        for (std::string_view line : new_lines) change_ += static_cast<std::int64_t>(line.size()) + 1;
        lines_.insert(i, new_lines);
        report("", join_lines(new_lines));
    }

    void erase(std::size_t i) {
        change_ -= static_cast<std::int64_t>(lines_[i].size()) + 1;
        const std::string old_text = std::move(lines_[i]);
        lines_.erase(i);
        report(old_text, "");
    }

    [[nodiscard]] std::int64_t change() const noexcept { return change_; }

private:
    void report(std::string_view old_text, std::string_view new_text) const {
        if (record_) record_(name_, old_text, new_text, change_);
    }

    std::string_view name_;
    Lines& lines_;
    const EditRecorder& record_;
    std::int64_t change_ = 0;
};

}  // namespace

// "custom_fields" of a cancel or correction closed twice, and the object
// before it left open when a list or a voucher id precedes it.
RuleResult json_correct_whole_item_missing1(std::string_view name, Lines& lines, std::size_t p,
                                            const EditRecorder& record) {
    if (lines.size() <= p + 4) return {p, 0};
    const bool matches = is_line(lines[p], 7, CUSTOM_FIELDS) && is_correction_or_cancel(lines[p + 1]) &&
                         is_line(lines[p + 2], 7, "},") && is_line(lines[p + 3], 7, "}") &&
                         (is_line(lines[p + 4], 6, "},") || is_line(lines[p + 4], 6, "}"));
    if (!matches) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.erase(p + 2);
    const bool object_left_open = p >= 1 && (is_line(lines[p - 1], 8, "]") || contains(lines[p - 1], 8, VOUCHER_ID));
    if (!object_left_open) return {p, edit.change()};
    edit.insert(p, {tabbed(7, "},")});
    return {p + 1, edit.change()};
}

// A line object at the end of its list is not closed and its last member
// keeps its comma.
RuleResult json_correct_whole_item_missing2(std::string_view name, Lines& lines, std::size_t p,
                                            const EditRecorder& record) {
    if (p < 2 || lines.size() <= p + 2) return {p, 0};
    const bool matches = is_line(lines[p - 1], 7, "},") && is_storno_line(lines[p]) && is_line(lines[p + 1], 5, "]") &&
                         is_line(lines[p + 2], 4, "},");
    if (!matches) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.remove_last_comma(p);
    edit.insert(p + 1, {tabbed(6, "}")});
    return {p, edit.change()};
}

// A line object's last member keeps its comma, and a surplus closing line
// follows it.
RuleResult json_correct_whole_item_missing3(std::string_view name, Lines& lines, std::size_t p,
                                            const EditRecorder& record) {
    if (lines.size() <= p + 2) return {p, 0};
    const bool matches =
        is_storno_line(lines[p]) && is_line(lines[p + 1], 7, "}") && is_line(lines[p + 2], 6, "},");
    if (!matches) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.remove_last_comma(p);
    edit.erase(p + 1);
    return {p, edit.change()};
}

// The comma after "discount" is missing when a refund or void follows.
RuleResult json_correct_discount_percentage1(std::string_view name, Lines& lines, std::size_t p,
                                             const EditRecorder& record) {
    if (p < 2 || lines.size() <= p) return {p, 0};
    const bool matches = is_line(lines[p - 1], 8, DISCOUNT_PERCENTAGE) &&
                         (is_line(lines[p], 8, STORNO_TYPE_REFUND) || is_line(lines[p], 8, STORNO_TYPE_VOID));
    if (!matches) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.append_comma(p - 1);
    return {p, edit.change()};
}

// "item" and "sub_items" missing between the end of "references" and the
// first sub item. The references' own lines (p+1 to p+6) are not looked at.
RuleResult json_correct_item_and_sub_items_missing1(std::string_view name, Lines& lines, std::size_t p,
                                                    const EditRecorder& record) {
    if (lines.size() <= p + 9) return {p, 0};
    const bool matches =
        is_line(lines[p], 7, REFERENCES) && is_line(lines[p + 7], 7, "],") && opens_sub_item(lines, p + 8);
    if (!matches) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.insert(p + 8, {tabbed(7, ITEM), tabbed(8, SUB_ITEMS)});
    return {p, edit.change()};
}

// "item" and "sub_items" missing after the "custom_fields" of a correction
// or cancel.
RuleResult json_correct_item_and_sub_items_missing2(std::string_view name, Lines& lines, std::size_t p,
                                                    const EditRecorder& record) {
    if (lines.size() <= p + 4) return {p, 0};
    if (!is_closed_storno_custom_fields(lines, p) || !opens_sub_item(lines, p + 3)) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.insert(p + 3, {tabbed(7, ITEM), tabbed(8, SUB_ITEMS)});
    return {p, edit.change()};
}

// "item" and "sub_items" missing after "storno".
RuleResult json_correct_item_and_sub_items_missing3(std::string_view name, Lines& lines, std::size_t p,
                                                    const EditRecorder& record) {
    if (lines.size() <= p + 2) return {p, 0};
    if (!is_storno_line(lines[p]) || !opens_sub_item(lines, p + 1)) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.insert(p + 1, {tabbed(7, ITEM), tabbed(8, SUB_ITEMS)});
    return {p, edit.change()};
}

// "item" missing after the "custom_fields" of a correction or cancel.
RuleResult json_correct_item_missing1(std::string_view name, Lines& lines, std::size_t p,
                                      const EditRecorder& record) {
    if (lines.size() <= p + 3) return {p, 0};
    if (!is_closed_storno_custom_fields(lines, p) || !is_line(lines[p + 3], 8, SUB_ITEMS)) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.insert(p + 3, {tabbed(7, ITEM)});
    return {p, edit.change()};
}

// "item" missing after "storno". The rule wants the line after "sub_items"
// to exist although it does not read it, so a file cut off right there is
// left alone.
RuleResult json_correct_item_missing2(std::string_view name, Lines& lines, std::size_t p,
                                      const EditRecorder& record) {
    if (lines.size() <= p + 2) return {p, 0};
    if (!is_storno_line(lines[p]) || !is_line(lines[p + 1], 8, SUB_ITEMS)) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.insert(p + 1, {tabbed(7, ITEM)});
    return {p, edit.change()};
}

// "item" missing after a closed list, right before "sub_items".
RuleResult json_correct_item_missing3(std::string_view name, Lines& lines, std::size_t p,
                                      const EditRecorder& record) {
    if (p < 2 || lines.size() <= p + 2) return {p, 0};
    const bool matches =
        is_line(lines[p - 1], 7, "],") && is_line(lines[p], 8, SUB_ITEMS) && opens_sub_item(lines, p + 1);
    if (!matches) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.insert(p, {tabbed(7, ITEM)});
    return {p + 1, edit.change()};
}

// The object holding "voucher_id" is not closed before "custom_fields".
RuleResult json_correct_voucher_correction1(std::string_view name, Lines& lines, std::size_t p,
                                            const EditRecorder& record) {
    if (lines.size() <= p + 1) return {p, 0};
    const bool matches = contains(lines[p], 8, VOUCHER_ID_MEMBER) && !lines[p].ends_with(',') &&
                         is_line(lines[p + 1], 7, CUSTOM_FIELDS);
    if (!matches) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.insert(p + 1, {tabbed(7, "},")});
    return {p, edit.change()};
}

// A voucher text made of the control character U+0001 after a correction or
// cancel gets the name "Voucher".
RuleResult json_correct_voucher_name_after_corr_cancel1(std::string_view name, Lines& lines, std::size_t p,
                                                        const EditRecorder& record) {
    if (lines.size() <= p + 3) return {p, 0};
    if (!is_closed_storno_custom_fields(lines, p) || !is_line(lines[p + 3], 7, VOUCHER_TEXT_CONTROL)) return {p, 0};
    RuleEdit edit(name, lines, record);
    edit.replace(p + 3, tabbed(7, VOUCHER_TEXT));
    return {p, edit.change()};
}

// A comma after a closing bracket that another closing bracket follows. The
// only rule that ignores indentation, so it also mends files indented with
// blanks.
RuleResult json_correct_parenthesis_last(std::string_view name, Lines& lines, std::size_t p,
                                         const EditRecorder& record) {
    if (lines.size() <= p + 1) return {p, 0};
    const std::string_view line = trim_white_space(lines[p]);
    const std::string_view next = trim_white_space(lines[p + 1]);
    const bool matches = (line == "}," || line == "],") && (next == "}" || next == "]" || next == "}," || next == "],");
    if (!matches) return {p, 0};
    std::string mended = lines[p];
    mended.erase(mended.rfind(','), 1);
    RuleEdit edit(name, lines, record);
    edit.replace(p, std::move(mended));
    return {p, edit.change()};
}

namespace {

struct NamedRule {
    std::string_view name;
    RepairRule rule;
};

constexpr std::array<NamedRule, 13> RULES = {{
    {"json_correct_whole_item_missing1", json_correct_whole_item_missing1},
    {"json_correct_whole_item_missing2", json_correct_whole_item_missing2},
    {"json_correct_whole_item_missing3", json_correct_whole_item_missing3},
    {"json_correct_discount_percentage1", json_correct_discount_percentage1},
    {"json_correct_item_and_sub_items_missing1", json_correct_item_and_sub_items_missing1},
    {"json_correct_item_and_sub_items_missing2", json_correct_item_and_sub_items_missing2},
    {"json_correct_item_and_sub_items_missing3", json_correct_item_and_sub_items_missing3},
    {"json_correct_item_missing1", json_correct_item_missing1},
    {"json_correct_item_missing2", json_correct_item_missing2},
    {"json_correct_item_missing3", json_correct_item_missing3},
    {"json_correct_voucher_correction1", json_correct_voucher_correction1},
    {"json_correct_voucher_name_after_corr_cancel1", json_correct_voucher_name_after_corr_cancel1},
    {"json_correct_parenthesis_last", json_correct_parenthesis_last},
}};

}  // namespace

std::vector<std::string> repair_rule_names() {
    std::vector<std::string> names;
    for (const NamedRule& r : RULES) names.emplace_back(r.name);
    return names;
}

RepairRule find_repair_rule(std::string_view name) {
    for (const NamedRule& r : RULES)
        if (r.name == name) return r.rule;
    return nullptr;
}

}  // namespace kfk::repair
