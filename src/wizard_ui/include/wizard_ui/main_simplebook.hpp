// The page book: all eleven pages, and the page sequence in force.
#pragma once

#include <vector>

#include <wx/simplebook.h>

#include "wizard/context.hpp"
#include "wizard/page_sequence.hpp"

namespace kfk::wizard {

class SimpleBook_Page;

class JP_Main_Simplebook : public wxSimplebook {
public:
    JP_Main_Simplebook(wxWindow* parent, Wizard_Context& context);

    /// Creates the pages in book order, puts the sequence of action 0 in
    /// force, subscribes to the navigation topics and updates the first page.
    void setup_pages();
    void set_Page_Next();
    void set_Page_Back();
    void set_Action_Page_List(int action);
    void set_Filter_Page_List(int selected_filter);
    /// Updates the selected page.
    void do_Update();
    /// Gives the selected page's first field the keyboard focus.
    void focus_First_Field();

    [[nodiscard]] SimpleBook_Page* page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] const Page_List& jp_current_pages() const noexcept { return current_pages_; }

private:
    void show_Page(int index);

    Wizard_Context& context_;
    std::vector<SimpleBook_Page*> pages_;
    Page_List current_pages_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kfk::wizard
