/*
 * Checks which wizard pages follow each other for a chosen action and filter. action_sequence
 * gives the pages of an action, and filter_sequence adds a filter's own pages to them where the
 * action has a filter page. next_page and previous_page then walk the finished list by looking up
 * the current page, so they need no position stored elsewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "wizard/page_sequence.hpp"

namespace kfk::wizard {
namespace {

using P = JP_Action_Name;

// Filter 0 means that no filter pages are added; 1 brings filterzno and 2 brings filterdate, each
// followed by filterdir.
struct Sequence_Case {
    int action;
    int filter;
    Page_List expected;
};

TEST(PageSequence, EveryActionAndFilterGivesItsSequence) {
    const Sequence_Case cases[] = {
        {0, 0, {P::action, P::jsonfile, P::csvoutdir, P::files, P::convert}},
        {1, 0, {P::action, P::jsondir, P::csvoutdir, P::files, P::convert}},
        {2, 0, {P::action, P::jsonfile, P::csvoutdir, P::filter, P::files, P::convert}},
        {3, 0, {P::action, P::jsondir, P::csvoutdir, P::filter, P::files, P::convert}},
        {2, 1, {P::action, P::jsonfile, P::csvoutdir, P::filter, P::filterzno, P::filterdir, P::files, P::convert}},
        {2, 2, {P::action, P::jsonfile, P::csvoutdir, P::filter, P::filterdate, P::filterdir, P::files, P::convert}},
        {3, 1, {P::action, P::jsondir, P::csvoutdir, P::filter, P::filterzno, P::filterdir, P::files, P::convert}},
        {3, 2, {P::action, P::jsondir, P::csvoutdir, P::filter, P::filterdate, P::filterdir, P::files, P::convert}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter_sequence(c.action, c.filter), c.expected) << "action " << c.action << " filter " << c.filter;
        // Without a filter both builders must agree, so the same row checks action_sequence too.
        if (c.filter == 0) {
            EXPECT_EQ(action_sequence(c.action), c.expected);
        }
    }
}

TEST(PageSequence, NoSequenceHoldsCsvindirAndRebuildingNeverDuplicates) {
    for (int action = 0; action < 4; ++action) {
        for (int filter = 0; filter < 3; ++filter) {
            const Page_List pages = filter_sequence(action, filter);
            EXPECT_EQ(std::count(pages.begin(), pages.end(), P::csvindir), 0);
            // filterdir appears once, and only for actions 2 and 3 with a filter chosen; the other
            // combinations must not hold it.
            EXPECT_EQ(std::count(pages.begin(), pages.end(), P::filterdir), filter == 0 || action < 2 ? 0 : 1);
        }
    }
    // The lists themselves are not changed by building sequences from them.
    EXPECT_EQ(jp_action_page_list()[2].size(), 6U);
}

TEST(PageSequence, OutOfRangeChoicesFallBackSafely) {
    EXPECT_EQ(action_sequence(7), action_sequence(0));
    EXPECT_EQ(action_sequence(-1), action_sequence(0));
    // An unknown filter acts like filter 0, so the action keeps its plain sequence.
    EXPECT_EQ(filter_sequence(2, 9), action_sequence(2));
    // Actions without page `filter` never get filter pages.
    EXPECT_EQ(filter_sequence(0, 1), action_sequence(0));
    EXPECT_EQ(filter_sequence(1, 2), action_sequence(1));
}

TEST(PageSequence, NextAndPreviousStopAtTheEndsAndOutsideTheSequence) {
    // Eight pages: action, jsonfile, csvoutdir, filter, filterzno, filterdir, files, convert.
    const Page_List pages = filter_sequence(2, 1);
    EXPECT_EQ(next_page(pages, P::filter), P::filterzno);
    EXPECT_EQ(next_page(pages, P::filterdir), P::files);
    EXPECT_EQ(next_page(pages, P::convert), std::nullopt);
    EXPECT_EQ(previous_page(pages, P::action), std::nullopt);
    EXPECT_EQ(previous_page(pages, P::filterzno), P::filter);
    // csvindir is not in the list, so it has no neighbour on either side; the result is the same
    // nullopt as at the ends.
    EXPECT_EQ(next_page(pages, P::csvindir), std::nullopt);
    EXPECT_EQ(previous_page(pages, P::csvindir), std::nullopt);
}

}  // namespace
}  // namespace kfk::wizard
