// The wizard's main window and its menu bar.
#pragma once

#include <string_view>
#include <vector>

#include <wx/frame.h>
#include <wx/menu.h>

#include "wizard/context.hpp"

namespace kfk::wizard {

class JP_Main_Panel;
class SimpleBook_Page11;

/// The smallest screen the wizard must fit, in pixels, at any scaling: a
/// 1280 x 800 laptop screen, of which a title bar and the desktop's own
/// panel take about FIT_SCREEN_FRAME pixels of height.
inline constexpr int FIT_SCREEN_WIDTH = 1280;
inline constexpr int FIT_SCREEN_HEIGHT = 800;
inline constexpr int FIT_SCREEN_FRAME = 80;
/// The window's largest minimum at a scale factor (2 at 200 %), in the
/// window's own units.
wxSize screen_Fit_Size(double scale);

class JP_Menu_Bar : public wxMenuBar {
public:
    JP_Menu_Bar(Wizard_Context& context);

    void on_Menu_File_Quit(wxCommandEvent& event);
    void on_Menu_Help_PDF_Files(wxCommandEvent& event, const std::filesystem::path& path);
    void on_Menu_Help_About(wxCommandEvent& event);
    /// The menu ids of the help documents, in menu order.
    [[nodiscard]] const std::vector<int>& help_item_ids() const noexcept { return help_ids_; }
    [[nodiscard]] int about_item_id() const noexcept { return about_id_; }

private:
    void add_Menu_Help_PDF_Files(wxMenu* menu);

    Wizard_Context& context_;
    std::vector<int> help_ids_;
    int about_id_ = wxID_ANY;
};

class JP_Main_Frame : public wxFrame {
public:
    JP_Main_Frame(Wizard_Context& context);

    void on_Menu_Quit();
    void update_StatusBar(const wxString& message);
    void on_Menu_Help_About();
    void on_Close(wxCloseEvent& event);
    void on_Char_Hook(wxKeyEvent& event);
    /// A conversion is running.
    [[nodiscard]] bool run_is_active() const;

    JP_Menu_Bar* menu_bar;
    JP_Main_Panel* panel;

private:
    void set_Minimum_Size();
    /// Keeps the last action and the folders for the next start.
    void remember_Settings();
    [[nodiscard]] SimpleBook_Page11* convert_page() const;
    /// Asks whether to cancel the running conversion; true: yes.
    bool ask_Cancel(std::string_view question, std::string_view yes);

    Wizard_Context& context_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kfk::wizard
