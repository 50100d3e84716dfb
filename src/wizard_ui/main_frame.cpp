#include "wizard_ui/main_frame.hpp"

#include <wx/confbase.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "wizard_ui/about_dialog.hpp"
#include "wizard_ui/dialogs.hpp"
#include "wizard_ui/main_panel.hpp"
#include "wizard_ui/main_simplebook.hpp"
#include "wizard_ui/pages.hpp"
#include "wizard_ui/settings_store.hpp"
#include "wizard/texts.hpp"
#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

namespace t = texts::menu;

JP_Menu_Bar::JP_Menu_Bar(Wizard_Context& context) : context_(context) {
    auto* file = new wxMenu;
    file->Append(wxID_EXIT, wxs(t::quit), wxs(t::quit_help));
    Append(file, wxs(t::file));
    auto* help = new wxMenu;
    add_Menu_Help_PDF_Files(help);
    about_id_ = wxWindow::NewControlId();
    help->Append(about_id_, wxs(t::about), wxs(t::about_help));
    Append(help, wxs(t::help));
    Bind(wxEVT_MENU, &JP_Menu_Bar::on_Menu_File_Quit, this, wxID_EXIT);
    Bind(wxEVT_MENU, &JP_Menu_Bar::on_Menu_Help_About, this, about_id_);
}

void JP_Menu_Bar::add_Menu_Help_PDF_Files(wxMenu* menu) {
    for (const Help_File_Entry& entry : context_.info.help_file_entries) {
        const int id = wxWindow::NewControlId();
        help_ids_.push_back(id);
        menu->Append(id, wxs(entry.menu_text), wxs(entry.help_text));
        Bind(
            wxEVT_MENU, [this, path = entry.path](wxCommandEvent& event) { on_Menu_Help_PDF_Files(event, path); }, id);
    }
}

void JP_Menu_Bar::on_Menu_File_Quit(wxCommandEvent& event) {
    context_.bus.post(topic::APP_QUIT{});
    event.Skip();
}

void JP_Menu_Bar::on_Menu_Help_PDF_Files(wxCommandEvent&, const std::filesystem::path& path) {
    // Without a viewer the user still learns where the document lies.
    open_or_show_path(GetFrame(), wxs(path), texts::run::what_document);
}

void JP_Menu_Bar::on_Menu_Help_About(wxCommandEvent& event) {
    context_.bus.post(topic::SHOW_ABOUT{});
    event.Skip();
}

JP_Main_Frame::JP_Main_Frame(Wizard_Context& context)
    : wxFrame(nullptr, wxID_ANY, wxs(context.info.title), wxDefaultPosition,
              wxSize(context.info.width, context.info.height)),
      context_(context) {
    {
        // A missing icon leaves the window manager's default icon; no error box.
        wxLogNull quiet;
        // All sizes of the icon file, so the window manager picks the fitting one.
        const wxIconBundle icons(wxs(context.info.main_icon_file), wxBITMAP_TYPE_ICO);
        if (!icons.IsEmpty()) SetIcons(icons);
    }
    // The last action and folders of an earlier start, before any page reads them.
    if (wxConfigBase* config = wxConfigBase::Get(false)) restore_remembered(load_remembered(*config), context.data);
    menu_bar = new JP_Menu_Bar(context);
    SetMenuBar(menu_bar);
    CreateStatusBar(1, wxBORDER_NONE);
    panel = new JP_Main_Panel(this, context);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    SetSizer(sizer);

    Message_Bus& bus = context.bus;
    subscriptions_.push_back(bus.subscribe<topic::APP_QUIT>([this](const auto&) { on_Menu_Quit(); }));
    subscriptions_.push_back(
        bus.subscribe<topic::Update_StatusBar>([this](const auto& m) { update_StatusBar(wxs(m.message)); }));
    subscriptions_.push_back(bus.subscribe<topic::SHOW_ABOUT>([this](const auto&) { on_Menu_Help_About(); }));
    Bind(wxEVT_CLOSE_WINDOW, &JP_Main_Frame::on_Close, this);
    Bind(wxEVT_CHAR_HOOK, &JP_Main_Frame::on_Char_Hook, this);
    Layout();
    set_Minimum_Size();
}

// Every page's controls fit: the frame's minimum is what its largest page,
// the buttons, the menu and the status bar need together; but never more
// than fits the screen the wizard is made for (see screen_Fit_Size), where
// the pages scroll instead. The first size obeys the same limit.
void JP_Main_Frame::set_Minimum_Size() {
    wxSize pages(0, 0);
    for (int index = 0; index < PAGE_COUNT; ++index) pages.IncTo(panel->book->page(index)->content_Min_Size());
    panel->book->SetMinSize(pages);
    SetMinSize(wxDefaultSize);
    const wxSize limit = screen_Fit_Size(GetContentScaleFactor());
    const wxSize whole = ClientToWindowSize(GetSizer()->GetMinSize());
    const wxSize excess(std::max(0, whole.x - limit.x), std::max(0, whole.y - limit.y));
    if (excess != wxSize(0, 0)) {
        panel->book->SetMinSize(wxSize(std::max(pages.x - excess.x, 1), std::max(pages.y - excess.y, 1)));
        panel->Layout();
    }
    SetMinClientSize(GetSizer()->GetMinSize());
    wxSize size = GetSize();
    size.DecTo(limit);
    size.IncTo(GetMinSize());
    SetSize(size);
}

wxSize screen_Fit_Size(double scale) {
    if (scale <= 0) scale = 1;
    return wxSize(static_cast<int>(FIT_SCREEN_WIDTH / scale),
                  static_cast<int>((FIT_SCREEN_HEIGHT - FIT_SCREEN_FRAME) / scale));
}

void JP_Main_Frame::on_Menu_Quit() { Close(); }

SimpleBook_Page11* JP_Main_Frame::convert_page() const {
    return dynamic_cast<SimpleBook_Page11*>(panel->book->page(JP_Action_Name::convert));
}

bool JP_Main_Frame::run_is_active() const {
    const SimpleBook_Page11* page = convert_page();
    return page != nullptr && page->thread_running;
}

bool JP_Main_Frame::ask_Cancel(std::string_view question, std::string_view yes) {
    wxMessageDialog box(this, wxs(question), wxs(texts::run::running_title),
                        wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    // Explicit labels: the stock ones follow the locale, the wizard is German.
    box.SetYesNoLabels(wxs(yes), wxs(texts::run::answer_go_on));
    return box.ShowModal() == wxID_YES;
}

// Closing during a run (close box, "Beenden", Ctrl+Q) asks first; a yes stops
// the run after its current closing and closes the window when it has ended.
void JP_Main_Frame::on_Close(wxCloseEvent& event) {
    if (!run_is_active()) {
        remember_Settings();
        event.Skip();
        return;
    }
    if (event.CanVeto() && !ask_Cancel(texts::run::ask_quit, texts::run::answer_quit)) {
        event.Veto();
        return;
    }
    // Closing stops the checks too: the window goes when the running step ends.
    SimpleBook_Page11* page = convert_page();
    page->request_Stop();
    if (!event.CanVeto()) {
        event.Skip();  // the page waits for the worker when it is destroyed
        return;
    }
    page->quit_When_Ended();
    event.Veto();
}

// Escape during a run asks whether to cancel it; otherwise keys go on as usual.
void JP_Main_Frame::on_Char_Hook(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_ESCAPE || !run_is_active()) {
        event.Skip();
        return;
    }
    if (ask_Cancel(texts::run::ask_cancel, texts::run::answer_cancel) && run_is_active())
        convert_page()->request_Cancel();
}

void JP_Main_Frame::remember_Settings() {
    if (wxConfigBase* config = wxConfigBase::Get(false)) save_remembered(*config, remembered_from(context_.data));
}

void JP_Main_Frame::update_StatusBar(const wxString& message) { SetStatusText(message); }

void JP_Main_Frame::on_Menu_Help_About() {
    JP_About_Dialog dialog(this, context_.info);
    dialog.ShowModal();
}

}  // namespace kfk::wizard
