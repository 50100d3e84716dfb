/*
 * Gives the wizard's pages their common base: a scrolling window with a titled box for the
 * controls, and the way from a page's state to the navigation buttons. do_Update asks is_Ready and
 * posts the answer on the bus. Path_Page adds a button, a path field and a status text; its
 * is_Ready checks the field and shows the result.
 */
#include "wizard_ui/page_base.hpp"

namespace kfk::wizard {

SimpleBook_Page::SimpleBook_Page(wxWindow* book, Wizard_Context& context)
    : wxScrolledWindow(book), book_(book), args_(context.args), data_(context.data), bus_(context.bus) {
    // With a scroll rate of zero the window would not scroll, and pages larger than the frame rely
    // on it.
    SetScrollRate(10, 10);
}

wxSize SimpleBook_Page::content_Min_Size() const { return GetSizer() ? GetSizer()->GetMinSize() : wxSize(0, 0); }

bool SimpleBook_Page::Layout() {
    // Fitting adjusts the scroll bars, which may lay the page out again.
    if (GetSizer() != nullptr && !fitting_) {
        // A Layout call from inside FitInside finds the flag set and goes straight to the base
        // class, which ends the recursion.
        fitting_ = true;
        FitInside();
        fitting_ = false;
    }
    return wxScrolledWindow::Layout();
}

// A page that doesn't override this never offers Next through do_Update.
bool SimpleBook_Page::is_Ready() { return false; }

void SimpleBook_Page::do_Update() {
    const bool ready = is_Ready();
    set_Button_Nav(true, ready);
}

void SimpleBook_Page::set_Button_Nav(bool pageback, bool pagenext) {
    bus_.post(topic::BUTTON_NAV_UPDATE{pageback, pagenext});
}

void SimpleBook_Page::make_Box(std::string_view title) {
    box_ = new wxStaticBoxSizer(wxVERTICAL, this, wxs(title));
    auto* page_sizer = new wxBoxSizer(wxVERTICAL);
    page_sizer->Add(box_, 1, wxEXPAND);
    SetSizer(page_sizer);
}

// Needs make_Box first, as do add_Control, add_Sizer and make_Text: they all go through box_.
wxWindow* SimpleBook_Page::box_parent() const { return box_->GetStaticBox(); }

void SimpleBook_Page::add_Control(wxWindow* control, bool expand) {
    box_->Add(control, 0, wxALL | (expand ? wxEXPAND : 0), 5);
}

void SimpleBook_Page::add_Sizer(wxSizer* sizer, int flags) { box_->Add(sizer, 0, wxALL | flags, 5); }

JP_Wrap_Text* SimpleBook_Page::make_Text(std::string_view text) {
    auto* label = new JP_Wrap_Text(box_parent(), this, wxs(text));
    add_Control(label);
    return label;
}

void SimpleBook_Page::show_Status(JP_Wrap_Text* status, const Page_Check& check) {
    status->SetForegroundColour(colours_.of(check.colour));
    status->set_Text(wxs(check.status));
    // The new text may wrap to another number of lines, so the page is laid out again.
    Layout();
}

Path_Page::Path_Page(wxWindow* book, Wizard_Context& context, std::string_view box_title, std::string_view intro,
                     std::string_view button_label)
    : SimpleBook_Page(book, context) {
    make_Box(box_title);
    make_Text(intro);
    button = new wxButton(box_parent(), wxID_ANY, wxs(button_label));
    add_Control(button, false);
    field = new wxTextCtrl(box_parent(), wxID_ANY);
    add_Control(field);
    status = make_Text();
}

bool JP_Path_Drop_Target::OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) {
    if (paths.empty() || !on_drop_) return false;
    on_drop_(paths);
    return true;
}

// The field and the button take drops too: GTK's text field would otherwise
// insert the dropped file's address as text.
void Path_Page::accept_Drops(std::function<void(const wxArrayString&)> on_drop) {
    // A window owns and deletes its drop target, so each of the three gets its own object with a
    // copy of the callback.
    for (wxWindow* target : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(field), static_cast<wxWindow*>(button)})
        target->SetDropTarget(new JP_Path_Drop_Target(on_drop));
}

bool Path_Page::is_Ready() {
    const Page_Check check = check_Path(to_utf8(field->GetValue()));
    show_Status(status, check);
    return check.ready;
}

}  // namespace kfk::wizard
