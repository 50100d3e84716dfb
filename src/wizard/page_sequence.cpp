/*
 * Works out which pages the wizard shows and in what order. An action number picks a base
 * sequence, a filter number picks a run of extra pages to insert into it, and the neighbour
 * functions then step through the resulting list. Nothing here keeps the current position; the
 * caller passes it in.
 */
#include "wizard/page_sequence.hpp"

#include <algorithm>

namespace kfk::wizard {

namespace {
using P = JP_Action_Name;
}

// The index is the action number, so reordering the rows changes what each action does.
const std::array<Page_List, 4>& jp_action_page_list() {
    static const std::array<Page_List, 4> lists = {
        Page_List{P::action, P::jsonfile, P::csvoutdir, P::files, P::convert},
        Page_List{P::action, P::jsondir, P::csvoutdir, P::files, P::convert},
        Page_List{P::action, P::jsonfile, P::csvoutdir, P::filter, P::files, P::convert},
        Page_List{P::action, P::jsondir, P::csvoutdir, P::filter, P::files, P::convert},
    };
    return lists;
}

const std::array<Page_List, 3>& jp_filter_page_list() {
    static const std::array<Page_List, 3> lists = {
        Page_List{},
        Page_List{P::filterzno, P::filterdir},
        Page_List{P::filterdate, P::filterdir},
    };
    return lists;
}

Page_List action_sequence(int action) {
    const auto& lists = jp_action_page_list();
    // An unknown action falls back to the first sequence instead of reading past the array.
    if (action < 0 || action >= static_cast<int>(lists.size())) action = 0;
    return lists[static_cast<std::size_t>(action)];
}

Page_List filter_sequence(int action, int selected_filter) {
    Page_List pages = action_sequence(action);
    const auto& runs = jp_filter_page_list();
    if (selected_filter < 0 || selected_filter >= static_cast<int>(runs.size())) return pages;
    // The run goes in right after page `filter` (position 4 in the sequences
    // that have it); a sequence without that page takes no filter pages.
    const auto filter_page = std::find(pages.begin(), pages.end(), P::filter);
    if (filter_page == pages.end()) return pages;
    const Page_List& run = runs[static_cast<std::size_t>(selected_filter)];
    // Action 2 with filter 1 becomes action, jsonfile, csvoutdir, filter, filterzno, filterdir,
    // files, convert. Filter 0 inserts an empty run.
    pages.insert(filter_page + 1, run.begin(), run.end());
    return pages;
}

// Gives nothing both on the last page and for a page outside the sequence.
std::optional<int> next_page(const Page_List& pages, int page) {
    const auto it = std::find(pages.begin(), pages.end(), page);
    if (it == pages.end() || it + 1 == pages.end()) return std::nullopt;
    return *(it + 1);
}

std::optional<int> previous_page(const Page_List& pages, int page) {
    const auto it = std::find(pages.begin(), pages.end(), page);
    if (it == pages.end() || it == pages.begin()) return std::nullopt;
    return *(it - 1);
}

}  // namespace kfk::wizard
