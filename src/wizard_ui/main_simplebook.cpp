/*
 * Holds the wizard's pages and moves between them along a sequence of page indices that depends on
 * the chosen action and filter. setup_pages creates the pages and subscribes to the bus; after
 * that, button messages step through current_pages_, while action and filter messages replace it.
 * Showing a page also refreshes it and sets the keyboard focus.
 */
#include "wizard_ui/main_simplebook.hpp"

#include "wizard_ui/pages.hpp"

namespace kfk::wizard {

JP_Main_Simplebook::JP_Main_Simplebook(wxWindow* parent, Wizard_Context& context)
    : wxSimplebook(parent), context_(context) {}

void JP_Main_Simplebook::setup_pages() {
    pages_ = {
        new SimpleBook_Page1(this, context_), new SimpleBook_Page2(this, context_),
        new SimpleBook_Page3(this, context_), new SimpleBook_Page4(this, context_),
        new SimpleBook_Page5(this, context_), new SimpleBook_Page6(this, context_),
        new SimpleBook_Page7(this, context_), new SimpleBook_Page8(this, context_),
        new SimpleBook_Page9(this, context_), new SimpleBook_Page10(this, context_),
        new SimpleBook_Page11(this, context_),
    };
    for (SimpleBook_Page* p : pages_) AddPage(p, wxString());
    // Must follow the creation of the pages: the constructor of SimpleBook_Page1 replaces an
    // out-of-range remembered action with 0 in this same record.
    current_pages_ = action_sequence(context_.data.selected_action);

    Message_Bus& bus = context_.bus;
    subscriptions_.push_back(bus.subscribe<topic::BUTTON_PAGE_BACK>([this](const auto&) { set_Page_Back(); }));
    subscriptions_.push_back(bus.subscribe<topic::BUTTON_PAGE_NEXT>([this](const auto&) { set_Page_Next(); }));
    subscriptions_.push_back(
        bus.subscribe<topic::ACTION_HAS_CHANGED>([this](const auto& m) { set_Action_Page_List(m.action); }));
    subscriptions_.push_back(bus.subscribe<topic::FILTER_HAS_CHANGED>(
        [this](const auto& m) { set_Filter_Page_List(m.selected_filter); }));
    do_Update();
    focus_First_Field();
}

void JP_Main_Simplebook::show_Page(int index) {
    // ChangeSelection, unlike SetSelection, sends no page-changing events, so the refresh has to
    // be called here.
    ChangeSelection(static_cast<std::size_t>(index));
    do_Update();
    focus_First_Field();
}

// The keyboard starts where the page's input starts.
void JP_Main_Simplebook::focus_First_Field() {
    const int selected = GetSelection();
    if (selected == wxNOT_FOUND) return;
    // A page without a first field, or with a disabled one, leaves the focus where it was.
    if (wxWindow* field = page(selected)->first_Field(); field != nullptr && field->IsEnabled()) field->SetFocus();
}

void JP_Main_Simplebook::set_Page_Next() {
    // Without a next index the shown page stays.
    if (const auto next = next_page(current_pages_, GetSelection())) show_Page(*next);
}

void JP_Main_Simplebook::set_Page_Back() {
    if (const auto previous = previous_page(current_pages_, GetSelection())) show_Page(*previous);
}

// Only the sequence changes; the shown page stays until a button message moves on from it.
void JP_Main_Simplebook::set_Action_Page_List(int action) { current_pages_ = action_sequence(action); }

void JP_Main_Simplebook::set_Filter_Page_List(int /*selected_filter*/) {
    // The record, not the message, decides: the filter page has written the
    // choice before posting, and the action may have changed since.
    current_pages_ = filter_sequence(context_.data.selected_action, context_.data.selected_filter);
}

void JP_Main_Simplebook::do_Update() {
    const int selected = GetSelection();
    if (selected == wxNOT_FOUND) return;
    if (auto* p = dynamic_cast<SimpleBook_Page*>(GetPage(static_cast<std::size_t>(selected)))) p->do_Update();
}

}  // namespace kfk::wizard
