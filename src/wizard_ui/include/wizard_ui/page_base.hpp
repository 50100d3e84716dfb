// The base of all wizard pages: the readiness contract and the shared layout
// (a titled vertical group box, controls one below the other, 5-pixel borders).
#pragma once

#include <functional>

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "wizard/context.hpp"
#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

/// Every page scrolls inside itself, so on a small or highly scaled screen
/// the window can stay smaller than its largest page (the frame decides how
/// small, see JP_Main_Frame).
class SimpleBook_Page : public wxScrolledWindow {
public:
    SimpleBook_Page(wxWindow* book, Wizard_Context& context);

    /// Whether the wizard may leave the page forwards. Overrides read the
    /// page's inputs, show its status and write its values into JP_App_Data,
    /// so they run on every update. The base is never ready.
    virtual bool is_Ready();
    /// Runs is_Ready() and publishes the navigation state. Pages refresh their
    /// controls from JP_App_Data first and then call this.
    virtual void do_Update();
    /// Posts BUTTON_NAV_UPDATE.
    void set_Button_Nav(bool pageback, bool pagenext);
    /// The control that gets the keyboard focus when the page is shown.
    [[nodiscard]] virtual wxWindow* first_Field() const { return nullptr; }
    /// What the page's controls need to be shown whole, without scrolling.
    [[nodiscard]] wxSize content_Min_Size() const;
    /// Lays the page out and lets it scroll over what its controls need now
    /// (a longer status text, say), not only what they needed at the last resize.
    bool Layout() override;

protected:
    /// Creates the page's group box with its title; controls go into box_parent().
    void make_Box(std::string_view title);
    [[nodiscard]] wxWindow* box_parent() const;
    /// Adds a control below the others; `expand` stretches it to the page's width.
    void add_Control(wxWindow* control, bool expand = true);
    void add_Sizer(wxSizer* sizer, int flags = wxEXPAND);
    /// A wrapping text inside the box.
    JP_Wrap_Text* make_Text(std::string_view text = {});
    /// Shows a check's status text in its palette colour.
    void show_Status(JP_Wrap_Text* status, const Page_Check& check);

    wxWindow* book_;
    const Wizard_Args& args_;
    JP_App_Data& data_;
    Message_Bus& bus_;
    JP_Color_Name colours_;
    JP_RichTextAttr styles_;

private:
    wxStaticBoxSizer* box_ = nullptr;
    bool fitting_ = false;
};

/// A page whose input is one path: a button that opens a chooser, the path's
/// text field and a status line. The page is ready when its check of the
/// typed path passes; the check also writes what it accepts into JP_App_Data.
class Path_Page : public SimpleBook_Page {
public:
    bool is_Ready() override;
    [[nodiscard]] wxWindow* first_Field() const override { return field; }

    wxButton* button;
    wxTextCtrl* field;
    JP_Wrap_Text* status;

protected:
    Path_Page(wxWindow* book, Wizard_Context& context, std::string_view box_title, std::string_view intro,
              std::string_view button_label);
    virtual Page_Check check_Path(const std::string& path) = 0;
    /// Files and folders dropped anywhere on the page go to `on_drop`.
    void accept_Drops(std::function<void(const wxArrayString&)> on_drop);
};

/// Hands the paths dropped onto a window to a function.
class JP_Path_Drop_Target : public wxFileDropTarget {
public:
    explicit JP_Path_Drop_Target(std::function<void(const wxArrayString&)> on_drop) : on_drop_(std::move(on_drop)) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;

private:
    std::function<void(const wxArrayString&)> on_drop_;
};

}  // namespace kfk::wizard
