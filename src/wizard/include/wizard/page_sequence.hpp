// Which pages a wizard run shows, and in which order.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "wizard/app_data.hpp"

namespace kfk::wizard {

/// The pages by their index in the page book (the order of creation).
struct JP_Action_Name : Namespace {
    static constexpr int action = 0;
    static constexpr int jsonfile = 1;
    static constexpr int jsondir = 2;
    static constexpr int csvindir = 3;
    static constexpr int filter = 4;
    static constexpr int filterzno = 5;
    static constexpr int filterdate = 6;
    static constexpr int filterdir = 7;
    static constexpr int csvoutdir = 8;
    static constexpr int files = 9;
    static constexpr int convert = 10;
};
inline constexpr int PAGE_COUNT = 11;

using Page_List = std::vector<int>;

/// The page sequence of each action (index = `selected_action`).
const std::array<Page_List, 4>& jp_action_page_list();
/// The run of filter pages of each filter choice (index = `selected_filter`).
const std::array<Page_List, 3>& jp_filter_page_list();
/// Position in a sequence at which the run of filter pages goes in (right after `filter`).
inline constexpr std::size_t FILTER_PAGES_POSITION = 4;

/// A fresh copy of the action's sequence; an action out of range gives the
/// sequence of action 0, so the book always has pages to walk.
Page_List action_sequence(int action);
/// The action's sequence with the filter's run of pages inserted at
/// FILTER_PAGES_POSITION, right after page `filter`. Built anew each time, so
/// repeated choices never insert pages twice. A filter out of range, or an
/// action whose sequence has no page `filter`, gets no filter pages.
Page_List filter_sequence(int action, int selected_filter);

/// The page after `page` in `pages`; none when `page` is last or not in `pages`.
std::optional<int> next_page(const Page_List& pages, int page);
/// The page before `page` in `pages`; none when `page` is first or not in `pages`.
std::optional<int> previous_page(const Page_List& pages, int page);

}  // namespace kfk::wizard
