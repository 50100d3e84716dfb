/*
 * Drives the wizard's main window with synthetic events and checks its texts, menus, buttons and
 * layout. Tests that need the window open their own and reach it through its event handlers or its
 * message bus, pumping the event loop where a result arrives later. Modal boxes are answered by
 * hooks built on the wxWidgets testing header, and requests to open a document are recorded
 * instead of launched, so nothing waits for a user.
 */
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statusbr.h>
#include <wx/stockitem.h>
#include <wx/testing.h>

#include "gui_support.hpp"
#include "wizard_ui/about_dialog.hpp"

namespace kfk::wizard::test {
namespace {

TEST(Shell, MainWindowTitleSizeMenusAndStatusBar) {
    Wizard_Window w;
    EXPECT_EQ(utf8(w.frame->GetTitle()), "KorvantFiskalKonverter - Version 1.2.20.0");
    EXPECT_EQ(w.frame->GetSize(), wxSize(700, 700));
    EXPECT_FALSE(w.frame->GetIcons().IsEmpty());
    ASSERT_NE(w.frame->GetStatusBar(), nullptr);
    EXPECT_EQ(w.frame->GetStatusBar()->GetFieldsCount(), 1);

    wxMenuBar* bar = w.frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2U);
    EXPECT_EQ(utf8(bar->GetMenuLabel(0)), "&Datei");
    EXPECT_EQ(utf8(bar->GetMenuLabel(1)), "&Hilfe");
    wxMenuItem* quit = bar->GetMenu(0)->FindItem(wxID_EXIT);
    ASSERT_NE(quit, nullptr);
    // GetItemLabelText strips the mnemonic and the shortcut, so only the plain words are compared
    // here.
    EXPECT_EQ(utf8(quit->GetItemLabelText()), "Beenden");
    EXPECT_EQ(utf8(quit->GetHelp()), "Programm beenden");

    // Label and help text in menu order; the loop below pairs them with the items by position.
    const char* const expected[][2] = {
        {"PDF: Konverter-Anleitung", "Zeigt die Anleitung für dieses Programm an."},
        {"PDF: Verfahrensdokumentation", "Zeigt die Verfahrensdokumentation an."},
        {"PDF: Zertifikat BSI-K-TR-0362-2019", "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0362-2019 an."},
        {"PDF: Zertifikat BSI-K-TR-0412-2020", "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0412-2020 an."},
        {"PDF: Zertifikat BSI-K-TR-0620-2025", "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0620-2025 an."},
        {"Über", "Über das Programm"},
    };
    const wxMenuItemList& items = bar->GetMenu(1)->GetMenuItems();
    // Has to stop the test on a mismatch, because the loop indexes expected once per item and
    // would run past its end.
    ASSERT_EQ(items.size(), std::size(expected));
    std::size_t i = 0;
    for (const wxMenuItem* item : items) {
        EXPECT_EQ(utf8(item->GetItemLabelText()), expected[i][0]);
        EXPECT_EQ(utf8(item->GetHelp()), expected[i][1]);
        ++i;
    }

    // Highlighting a menu item shows its help text in the status bar.
    wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, wxID_EXIT);
    w.frame->GetEventHandler()->ProcessEvent(highlight);
    EXPECT_EQ(utf8(w.frame->GetStatusBar()->GetStatusText()), "Programm beenden");

    // The status text is read without a pump in between, so send has to deliver before it returns.
    w.bus().send(topic::Update_StatusBar{"Prüfe Dateien"});
    EXPECT_EQ(utf8(w.frame->GetStatusBar()->GetStatusText()), "Prüfe Dateien");
}

TEST(Shell, HelpItemsOpenTheirDocumentsByAbsolutePath) {
    // Declared before the window and therefore destroyed after it, so it outlasts anything the
    // window may still ask for.
    Dialog_Answers answers;
    Wizard_Window w;
    const auto& ids = w.frame->menu_bar->help_item_ids();
    // The Help menu has six entries, but "Über" is not among these ids, which leaves the five
    // documents.
    ASSERT_EQ(ids.size(), 5U);
    for (int id : ids) {
        wxCommandEvent event(wxEVT_MENU, id);
        w.frame->GetMenuBar()->GetEventHandler()->ProcessEvent(event);
    }
    ASSERT_EQ(answers.opened.size(), 5U);
    for (std::size_t i = 0; i < 5; ++i) {
        const std::filesystem::path opened(utf8(answers.opened[i]));
        // Matching by index also fixes the order: the n-th help item must open the n-th entry of
        // help_file_entries.
        EXPECT_EQ(opened, w.info().help_file_entries[i].path);
        EXPECT_TRUE(opened.is_absolute());
        // The documents themselves have to be present where the test runs, not just their paths.
        EXPECT_TRUE(std::filesystem::is_regular_file(opened)) << opened;
    }
    EXPECT_EQ(std::filesystem::path(utf8(answers.opened[4])).filename(),
              "Zertifikat BSI-K-TR-0620-2025 mit Konformitätsreport.pdf");
}

TEST(Shell, AMissingDocumentIsNotLaunchedAndRaisesNoDialog) {
    // Calls the real opener, not a recorded one. A missing file must give false, and the pump
    // afterwards lets a dialog that was raised late show up within this test.
    EXPECT_FALSE(native_dialogs().open_document("/nonexistent/Anleitung fehlt.pdf", {}));
    pump();
}

TEST(Shell, QuitFromMenuAndFromTheButtonClosesTheWindow) {
    for (bool from_menu : {true, false}) {
        // Each round needs a new window, since the one before has been closed.
        Wizard_Window w;
        if (from_menu) {
            wxCommandEvent event(wxEVT_MENU, wxID_EXIT);
            w.frame->GetMenuBar()->GetEventHandler()->ProcessEvent(event);
        } else {
            click(w.panel()->button_quit);
        }
        // wxWidgets deletes a closed top-level window later, from the event loop, so the test
        // waits for the frame reference to become null rather than looking at once.
        EXPECT_TRUE(pump_until([&] { return !w.frame; })) << (from_menu ? "menu" : "button");
    }
}

// Answers the About box without showing it, and notes its title.
class Expect_About : public wxExpectModalBase<JP_About_Dialog, Expect_About> {
public:
    // OnInvoked is const, so the title leaves through this pointer; the string must outlive the
    // wxTEST_DIALOG call.
    explicit Expect_About(std::string* title) : title_(title) {}

protected:
    int OnInvoked(JP_About_Dialog* dialog) const override {
        *title_ = utf8(dialog->GetTitle());
        // Becomes the result of ShowModal, as if the user had pressed the close button.
        return wxID_CLOSE;
    }
    // Names the expected dialog in the failure message if it never appears.
    wxString GetDefaultDescription() const override { return "JP_About_Dialog"; }

private:
    std::string* title_;
};

TEST(Shell, AboutIsShownModallyFromTheMenu) {
    Wizard_Window w;
    std::string title;
    // Fails if the code block ends without the About box having been shown modally. The pump
    // belongs inside the block, so that a box opened from the event loop is still caught.
    wxTEST_DIALOG(
        {
            wxCommandEvent event(wxEVT_MENU, w.frame->menu_bar->about_item_id());
            w.frame->GetMenuBar()->GetEventHandler()->ProcessEvent(event);
            pump();
        },
        Expect_About(&title));
    EXPECT_EQ(title, "Über");
}

// The wizard speaks German whatever the locale (a ctest entry runs this under
// LANG=C): no stock label may turn English; the buttons carry mnemonics.
TEST(Shell, ButtonLabelsAreGermanWithMnemonicsWhateverTheLocale) {
    Wizard_Window w;
    // GetLabel keeps the "&" that marks the mnemonic, which is what these comparisons are after.
    const auto label = [](wxWindow* window) { return utf8(window->GetLabel()); };
    EXPECT_EQ(label(w.panel()->button_quit), "&Beenden");
    EXPECT_EQ(label(w.panel()->button_back), "&Zurück");
    EXPECT_EQ(label(w.panel()->button_next), "&Weiter");
    auto* convert = w.page<SimpleBook_Page11>(JP_Action_Name::convert);
    EXPECT_EQ(label(convert->convert_button), "&Konvertieren");
    EXPECT_EQ(label(convert->open_folder_button), "&Ordner öffnen");
    EXPECT_EQ(label(convert->open_log_button), "&Protokoll öffnen");
    EXPECT_EQ(label(convert->progress->cancel_button), "&Abbrechen");
    EXPECT_EQ(label(convert->tse_checkbox), "&TSE-Signaturen prüfen");

    wxMenuItem* quit = w.frame->GetMenuBar()->GetMenu(0)->FindItem(wxID_EXIT);
    ASSERT_NE(quit, nullptr);
    // GetItemLabel, unlike GetItemLabelText, returns the mnemonic and the shortcut after the tab
    // as well.
    EXPECT_EQ(utf8(quit->GetItemLabel()), "&Beenden\tCtrl+Q");

    JP_About_Dialog about(w.frame, w.info());
    EXPECT_EQ(utf8(about.GetTitle()), "Über");
    // Found by its stock id, the button must still carry the German label and not the one
    // wxWidgets would supply for the locale.
    auto* close = dynamic_cast<wxButton*>(about.FindWindow(wxID_CLOSE));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(label(close), "&Schließen");
}

// Answers a message box and keeps its text.
class Keep_Message : public wxExpectModal<wxMessageDialog> {
public:
    // The base class takes the id it would answer with; OnInvoked below returns the same one after
    // saving the text.
    explicit Keep_Message(std::string* message) : wxExpectModal<wxMessageDialog>(wxID_OK), message_(message) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *message_ = utf8(dialog->GetMessage());
        return wxID_OK;
    }

private:
    std::string* message_;
};

// Without a viewer the help item says where the document lies.
TEST(Shell, HelpWithoutAViewerShowsTheDocumentsPath) {
    Dialog_Answers answers;
    // Replaces the opener for this test: the path is recorded and false reports that nothing could
    // be opened, which is what leads to the message box.
    wizard_dialogs().open_document = [&](const wxString& path, const Launch_Failed&) {
        answers.opened.push_back(path);
        return false;
    };
    Wizard_Window w;
    std::string message;
    wxTEST_DIALOG(
        {
            wxCommandEvent event(wxEVT_MENU, w.frame->menu_bar->help_item_ids()[0]);
            w.frame->GetMenuBar()->GetEventHandler()->ProcessEvent(event);
        },
        Keep_Message(&message));
    ASSERT_EQ(answers.opened.size(), 1U);
    // The same path must reach the opener and stand as the last line of the message.
    const std::string path = w.info().help_file_entries[0].path.string();
    EXPECT_EQ(utf8(answers.opened[0]), path);
    EXPECT_EQ(message, "Das Dokument konnte nicht geöffnet werden, es ist kein passendes Programm eingerichtet oder "
                       "die Datei fehlt.\nEs liegt hier:\n" + path);
}

TEST(Shell, AboutShowsNameAndVersionTwiceOnceLargerAndBold) {
    Wizard_Window w;
    JP_About_Dialog about(w.frame, w.info());
    // Children come in the order they were created, so the indexes below depend on the order in
    // which the dialog builds its texts. Empty labels are left out and do not shift them.
    std::vector<wxStaticText*> texts;
    for (wxWindow* child : about.GetChildren()) {
        if (auto* t = dynamic_cast<wxStaticText*>(child); t && !t->GetLabel().empty()) texts.push_back(t);
    }
    ASSERT_EQ(texts.size(), 4U);
    EXPECT_EQ(utf8(texts[0]->GetLabel()), "KorvantFiskalKonverter - Version 1.2.20.0");
    EXPECT_EQ(utf8(texts[1]->GetLabel()), "KorvantFiskalKonverter - Version 1.2.20.0");
    EXPECT_EQ(utf8(texts[2]->GetLabel()), "Konvertiert Korvant-JSON-Dateien ins CSV-Format");
    EXPECT_EQ(texts[0]->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_NE(texts[1]->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // Compared with each other and not with fixed sizes, because the normal font depends on the
    // desktop's settings.
    EXPECT_GT(texts[0]->GetFont().GetFractionalPointSize(), texts[1]->GetFont().GetFractionalPointSize());
    EXPECT_NE(about.FindWindow(wxID_CLOSE), nullptr);
    bool has_image = false;
    for (wxWindow* child : about.GetChildren()) {
        // IsOk matters because a bitmap control can exist without holding an image.
        if (auto* b = dynamic_cast<wxStaticBitmap*>(child)) has_image = b->GetBitmap().IsOk();
    }
    EXPECT_TRUE(has_image);
}

// The controls of a window and of its children, depth first.
void collect_controls(wxWindow* window, std::vector<wxWindow*>& into) {
    for (wxWindow* child : window->GetChildren()) {
        // A hidden child is skipped with everything inside it, since it takes up no place that
        // could be checked.
        if (!child->IsShown()) continue;
        into.push_back(child);
        collect_controls(child, into);
    }
}

// Made as small as it allows, the window still shows every control of every
// page whole: inside the page and as large as the control asks to be.
TEST(Shell, MinimumSizeShowsEveryControlOfEveryPage) {
    Wizard_Window w;
    // Asks for far less than the 700 by 700 the window opens with; the frame's minimum size has to
    // hold it back where it is larger.
    w.frame->SetSize(480, 420);
    pump();
    const wxSize smallest = w.frame->GetSize();
    EXPECT_GE(smallest.x, w.frame->GetMinSize().x);
    EXPECT_GE(smallest.y, w.frame->GetMinSize().y);
    for (int index = 0; index < 11; ++index) {
        SCOPED_TRACE(index);
        // ChangeSelection sends no page events, so do_Update is called by hand to bring the page
        // into its shown state.
        w.book()->ChangeSelection(static_cast<std::size_t>(index));
        w.book()->page(index)->do_Update();
        w.frame->Layout();
        // Gives the toolkit time to apply the new layout; positions read earlier could still be
        // the old ones.
        pump(std::chrono::milliseconds(100));
        wxWindow* page = w.book()->page(index);
        const wxRect area = page->GetScreenRect();
        std::vector<wxWindow*> controls;
        collect_controls(page, controls);
        // The navigation buttons lie in the panel outside the page, so they are added by hand to
        // be checked on each page too.
        for (wxButton* button : {w.panel()->button_quit, w.panel()->button_back, w.panel()->button_next})
            controls.push_back(button);
        for (wxWindow* control : controls) {
            const wxRect r = control->GetScreenRect();
            // GTK reports a group box's place with its frame's offset; its contents are checked instead.
            if (dynamic_cast<wxStaticBox*>(control) != nullptr) continue;
            // Controls that sit directly in the panel are exempt from the page's area; the window
            // check below still covers them.
            if (control->GetParent() != w.panel() && !area.Contains(r))
                ADD_FAILURE() << "outside the page: " << utf8(control->GetClassInfo()->GetClassName()) << " "
                              << utf8(control->GetLabel()) << " " << r.x << "," << r.y << " " << r.width << "x"
                              << r.height << " in " << area.x << "," << area.y << " " << area.width << "x"
                              << area.height;
            if (!w.frame->GetScreenRect().Contains(control->GetScreenRect()))
                ADD_FAILURE() << "outside the window: " << utf8(control->GetLabel());
            // The best size is what the control needs for its content: one that asks for a width
            // of 120 and got 110 is reported as cut, even if it lies inside the page.
            const wxSize need = control->GetBestSize(), have = control->GetSize();
            if (have.x < need.x || have.y < need.y)
                ADD_FAILURE() << "cut: " << utf8(control->GetClassInfo()->GetClassName()) << " \""
                              << utf8(control->GetLabel()) << "\" " << have.x << "x" << have.y << " < " << need.x
                              << "x" << need.y;
        }
    }
}

TEST(Shell, NavigationButtonsFollowTheNavUpdate) {
    Wizard_Window w;
    EXPECT_EQ(w.shown(), JP_Action_Name::action);
    EXPECT_TRUE(w.back_enabled());
    EXPECT_TRUE(w.next_enabled());
    EXPECT_TRUE(w.panel()->button_quit->IsEnabled());
    // On the first page going back changes nothing, although the button is enabled.
    w.back();
    EXPECT_EQ(w.shown(), JP_Action_Name::action);
    // A posted message waits in the queue until pump runs, whereas the label sent below takes
    // effect at once.
    w.bus().post(topic::BUTTON_NAV_UPDATE{false, true});
    pump();
    EXPECT_FALSE(w.back_enabled());
    EXPECT_TRUE(w.next_enabled());
    w.bus().send(topic::BUTTON_NAV_NEXT_LABEL{"Los"});
    EXPECT_EQ(utf8(w.panel()->button_next->GetLabel()), "Los");
}

}  // namespace
}  // namespace kfk::wizard::test
