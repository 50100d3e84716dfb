#include <wx/menu.h>
#include <wx/statbmp.h>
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
    EXPECT_EQ(utf8(quit->GetItemLabelText()), "Beenden");
    EXPECT_EQ(utf8(quit->GetHelp()), "Programm beenden");

    const char* const expected[][2] = {
        {"PDF: Konverter-Anleitung", "Zeigt die Anleitung für dieses Programm an."},
        {"PDF: Verfahrensdokumentation", "Zeigt die Verfahrensdokumentation an."},
        {"PDF: Zertifikat BSI-K-TR-0362-2019", "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0362-2019 an."},
        {"PDF: Zertifikat BSI-K-TR-0412-2020", "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0412-2020 an."},
        {"PDF: Zertifikat BSI-K-TR-0620-2025", "Zeigt das Swissbit-TSE-Zertifikat BSI-K-TR-0620-2025 an."},
        {"Über", "Über das Programm"},
    };
    const wxMenuItemList& items = bar->GetMenu(1)->GetMenuItems();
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

    w.bus().send(topic::Update_StatusBar{"Prüfe Dateien"});
    EXPECT_EQ(utf8(w.frame->GetStatusBar()->GetStatusText()), "Prüfe Dateien");
}

TEST(Shell, HelpItemsOpenTheirDocumentsByAbsolutePath) {
    Dialog_Answers answers;
    Wizard_Window w;
    const auto& ids = w.frame->menu_bar->help_item_ids();
    ASSERT_EQ(ids.size(), 5U);
    for (int id : ids) {
        wxCommandEvent event(wxEVT_MENU, id);
        w.frame->GetMenuBar()->GetEventHandler()->ProcessEvent(event);
    }
    ASSERT_EQ(answers.opened.size(), 5U);
    for (std::size_t i = 0; i < 5; ++i) {
        const std::filesystem::path opened(utf8(answers.opened[i]));
        EXPECT_EQ(opened, w.info().help_file_entries[i].path);
        EXPECT_TRUE(opened.is_absolute());
        EXPECT_TRUE(std::filesystem::is_regular_file(opened)) << opened;
    }
    EXPECT_EQ(std::filesystem::path(utf8(answers.opened[4])).filename(),
              "Zertifikat BSI-K-TR-0620-2025 mit Konformitätsreport.pdf");
}

TEST(Shell, AMissingDocumentIsNotLaunchedAndRaisesNoDialog) {
    EXPECT_FALSE(native_dialogs().open_document("/nonexistent/Anleitung fehlt.pdf"));
    pump();
}

TEST(Shell, QuitFromMenuAndFromTheButtonClosesTheWindow) {
    for (bool from_menu : {true, false}) {
        Wizard_Window w;
        if (from_menu) {
            wxCommandEvent event(wxEVT_MENU, wxID_EXIT);
            w.frame->GetMenuBar()->GetEventHandler()->ProcessEvent(event);
        } else {
            click(w.panel()->button_quit);
        }
        EXPECT_TRUE(pump_until([&] { return !w.frame; })) << (from_menu ? "menu" : "button");
    }
}

// Answers the About box without showing it, and notes its title.
class Expect_About : public wxExpectModalBase<JP_About_Dialog, Expect_About> {
public:
    explicit Expect_About(std::string* title) : title_(title) {}

protected:
    int OnInvoked(JP_About_Dialog* dialog) const override {
        *title_ = utf8(dialog->GetTitle());
        return wxID_CLOSE;
    }
    wxString GetDefaultDescription() const override { return "JP_About_Dialog"; }

private:
    std::string* title_;
};

TEST(Shell, AboutIsShownModallyFromTheMenu) {
    Wizard_Window w;
    std::string title;
    wxTEST_DIALOG(
        {
            wxCommandEvent event(wxEVT_MENU, w.frame->menu_bar->about_item_id());
            w.frame->GetMenuBar()->GetEventHandler()->ProcessEvent(event);
            pump();
        },
        Expect_About(&title));
    EXPECT_EQ(title, utf8(wxGetStockLabel(wxID_ABOUT, wxSTOCK_NOFLAGS)));
}

TEST(Shell, AboutShowsNameAndVersionTwiceOnceLargerAndBold) {
    Wizard_Window w;
    JP_About_Dialog about(w.frame, w.info());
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
    EXPECT_GT(texts[0]->GetFont().GetFractionalPointSize(), texts[1]->GetFont().GetFractionalPointSize());
    EXPECT_NE(about.FindWindow(wxID_CLOSE), nullptr);
    bool has_image = false;
    for (wxWindow* child : about.GetChildren()) {
        if (auto* b = dynamic_cast<wxStaticBitmap*>(child)) has_image = b->GetBitmap().IsOk();
    }
    EXPECT_TRUE(has_image);
}

TEST(Shell, NavigationButtonsFollowTheNavUpdate) {
    Wizard_Window w;
    EXPECT_EQ(w.shown(), JP_Action_Name::action);
    EXPECT_TRUE(w.back_enabled());
    EXPECT_TRUE(w.next_enabled());
    EXPECT_TRUE(w.panel()->button_quit->IsEnabled());
    w.back();
    EXPECT_EQ(w.shown(), JP_Action_Name::action);
    w.bus().post(topic::BUTTON_NAV_UPDATE{false, true});
    pump();
    EXPECT_FALSE(w.back_enabled());
    EXPECT_TRUE(w.next_enabled());
    w.bus().send(topic::BUTTON_NAV_NEXT_LABEL{"Los"});
    EXPECT_EQ(utf8(w.panel()->button_next->GetLabel()), "Los");
}

}  // namespace
}  // namespace kfk::wizard::test
