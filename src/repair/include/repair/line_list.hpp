// The lines of a file as the repair rules edit them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kfk::repair {

/// An ordered list of text lines with indexed access, insertion and
/// deletion. The rule loop edits only a few lines around its position, which
/// moves forward through the file; an unused gap kept at the last edit makes
/// each such edit cost a few moves, where a plain vector would shift the
/// whole rest of a large file for every inserted or deleted line.
class LineList {
public:
    LineList() = default;
    LineList(std::initializer_list<std::string> lines) : slots_(lines) {}
    explicit LineList(std::vector<std::string> lines) : slots_(std::move(lines)) {}

    [[nodiscard]] std::size_t size() const noexcept { return slots_.size() - gap_size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    std::string& operator[](std::size_t i) { return slots_[slot(i)]; }
    const std::string& operator[](std::size_t i) const { return slots_[slot(i)]; }

    /// Inserts the lines so that the first of them gets index `i`.
    void insert(std::size_t i, std::initializer_list<std::string_view> lines) {
        move_gap_to(i);
        widen_gap(lines.size());
        for (std::string_view line : lines) slots_[gap_begin_++].assign(line);
    }
    void erase(std::size_t i) {
        move_gap_to(i);
        std::string().swap(slots_[gap_end_++]);
    }
    /// Drops the first `count` lines.
    void erase_front(std::size_t count) {
        move_gap_to(count);
        for (std::size_t i = 0; i < count; ++i) std::string().swap(slots_[i]);
        gap_begin_ = 0;
    }
    void push_back(std::string line) {
        move_gap_to(size());
        widen_gap(1);
        slots_[gap_begin_++] = std::move(line);
    }

    friend bool operator==(const LineList& a, const LineList& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    template <class List>
    class Iterator {
    public:
        Iterator(List* list, std::size_t i) : list_(list), i_(i) {}
        decltype(auto) operator*() const { return (*list_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return i_ == other.i_; }

    private:
        List* list_;
        std::size_t i_;
    };
    Iterator<LineList> begin() { return {this, 0}; }
    Iterator<LineList> end() { return {this, size()}; }
    Iterator<const LineList> begin() const { return {this, 0}; }
    Iterator<const LineList> end() const { return {this, size()}; }

private:
    [[nodiscard]] std::size_t gap_size() const noexcept { return gap_end_ - gap_begin_; }
    [[nodiscard]] std::size_t slot(std::size_t i) const noexcept { return i < gap_begin_ ? i : i + gap_size(); }

    void move_gap_to(std::size_t i) {
        const std::size_t gap = gap_size();
        if (gap == 0) {
            gap_begin_ = gap_end_ = i;
            return;
        }
        if (i < gap_begin_) {
            std::move_backward(slots_.begin() + static_cast<std::ptrdiff_t>(i),
                               slots_.begin() + static_cast<std::ptrdiff_t>(gap_begin_),
                               slots_.begin() + static_cast<std::ptrdiff_t>(gap_end_));
        } else if (i > gap_begin_) {
            std::move(slots_.begin() + static_cast<std::ptrdiff_t>(gap_end_),
                      slots_.begin() + static_cast<std::ptrdiff_t>(i + gap),
                      slots_.begin() + static_cast<std::ptrdiff_t>(gap_begin_));
        }
        gap_begin_ = i;
        gap_end_ = i + gap;
    }

    // Grows the gap in proportion to the list, so widening stays rare.
    void widen_gap(std::size_t needed) {
        if (gap_size() >= needed) return;
        const std::size_t extra = std::max(needed, slots_.size() / 4 + 16);
        slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(gap_end_), extra, std::string());
        gap_end_ += extra;
    }

    std::vector<std::string> slots_;
    std::size_t gap_begin_ = 0;
    std::size_t gap_end_ = 0;
};

}  // namespace kfk::repair
