// What a desktop program owes its user: files and folders dropped onto the
// source pages, the last action and folders kept between starts, one
// mnemonic per key, the keyboard in the first field, colours that say what
// a line means, German texts of wxWidgets' own, and a window that fits a
// laptop screen at any scaling.
#include <dlfcn.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include "gui_support.hpp"
#include "support/test_support.hpp"
#include "wizard_ui/settings_store.hpp"

namespace kfk::wizard::test {
namespace {

namespace fs = std::filesystem;
using P = JP_Action_Name;
using kfk::test::write_file;

const JP_Color_Name colours;

wxArrayString paths_of(std::initializer_list<fs::path> paths) {
    wxArrayString all;
    for (const fs::path& p : paths) all.Add(wxString::FromUTF8(p.string()));
    return all;
}

// Drops as the desktop delivers them: onto the page, its field or its button.
bool drop_onto(wxWindow* target, const wxArrayString& paths) {
    auto* drop = dynamic_cast<wxFileDropTarget*>(target->GetDropTarget());
    EXPECT_NE(drop, nullptr);
    if (drop == nullptr) return false;
    const bool taken = drop->OnDropFiles(1, 1, paths);
    pump();
    return taken;
}

TEST(Desktop, FilesAndFoldersDroppedOntoTheSourcePagesFillTheirField) {
    kfk::test::TempDir tmp;
    const fs::path dir = tmp / "Kasse Ü;1";
    const fs::path file = dir / "json_1.json";
    write_file(file, "{}");
    write_file(dir / "json_2.json", "{}");
    Wizard_Window w;
    struct Case {
        int page;
        fs::path dropped;
        fs::path field;
        bool ready;
    };
    for (const Case& c : {Case{P::jsonfile, file, file, true}, Case{P::jsonfile, dir, dir, false},
                          Case{P::jsondir, dir, dir, true}, Case{P::jsondir, file, dir, true}}) {
        SCOPED_TRACE(c.page);
        SCOPED_TRACE(c.dropped.string());
        auto* page = w.show<Path_Page>(c.page);
        page->field->ChangeValue(wxString());
        for (wxWindow* target : {static_cast<wxWindow*>(page), static_cast<wxWindow*>(page->field),
                                 static_cast<wxWindow*>(page->button)}) {
            page->field->ChangeValue(wxString());
            EXPECT_TRUE(drop_onto(target, paths_of({c.dropped, dir / "json_2.json"})));
            EXPECT_EQ(utf8(page->field->GetValue()), c.dropped == file && c.page == P::jsondir ? dir.string()
                                                                                                : c.field.string());
            EXPECT_EQ(w.next_enabled(), c.ready);
        }
    }
    EXPECT_EQ(w.data.json_inlist, (std::vector<fs::path>{file, dir / "json_2.json"}));
}

// An "&" in a folder's or file's name is shown as it is, not taken for a
// mnemonic.
TEST(Desktop, AnAmpersandInANameIsShownAsItIs) {
    kfk::test::TempDir tmp;
    const fs::path dir = tmp / "Kasse A&B";
    Wizard_Window w;
    w.data.json_inlist = {dir / "json_1.json", dir / "json_2.json"};
    auto* page = w.show<SimpleBook_Page10>(P::files);
    EXPECT_EQ(utf8(page->folder_label->GetLabelText()), "Verzeichnis: " + dir.string());
    page->status->set_Text(wxString::FromUTF8((dir / "json_1.json").string()));
    page->Layout();
    pump();
    EXPECT_EQ(utf8(page->status->GetLabelText()), (dir / "json_1.json").string());
}

// A configuration file of the test's own, in place of the user's.
class Own_Config {
public:
    explicit Own_Config(const fs::path& file)
        : config_(new wxFileConfig(wxEmptyString, wxEmptyString, wxString::FromUTF8(file.string()), wxEmptyString,
                                   wxCONFIG_USE_LOCAL_FILE)) {
        delete wxConfigBase::Set(config_);
    }
    ~Own_Config() { delete wxConfigBase::Set(nullptr); }
    Own_Config(const Own_Config&) = delete;
    Own_Config& operator=(const Own_Config&) = delete;

private:
    wxFileConfig* config_;
};

void close_window(Wizard_Window& w) {
    w.frame->Close();
    EXPECT_TRUE(pump_until([&] { return !w.frame; }));
}

// The next start offers the last action, opens the source chooser where the
// input came from, and for the same input finds the folders chosen for it.
// A kept folder that is gone is left out without a word.
TEST(Desktop, TheLastActionAndFoldersAreKeptUntilTheNextStart) {
    kfk::test::TempDir tmp;
    const fs::path dir = tmp / "Kasse Ü;1", out = tmp / "Ausgabe", filter = tmp / "Gefiltert";
    write_file(dir / "json_1.json", "{}");
    fs::create_directories(out);
    fs::create_directories(filter);
    Own_Config config(tmp / "einstellungen.conf");
    Dialog_Answers answers;
    {
        Wizard_Window w;
        choose(w.page<SimpleBook_Page1>(P::action)->radio_box, convert_many_filter);
        type(w.show<SimpleBook_Page3>(P::jsondir)->field, dir.string());
        type(w.show<SimpleBook_Page9>(P::csvoutdir)->field, out.string());
        type(w.show<SimpleBook_Page8>(P::filterdir)->field, filter.string());
        close_window(w);
    }
    {
        Wizard_Window w;
        EXPECT_EQ(w.page<SimpleBook_Page1>(P::action)->radio_box->GetSelection(), convert_many_filter);
        EXPECT_EQ(w.book()->jp_current_pages(), action_sequence(convert_many_filter));
        auto* source = w.show<SimpleBook_Page3>(P::jsondir);
        click(source->button);
        ASSERT_EQ(answers.dir_requests.size(), 1U);
        EXPECT_EQ(utf8(answers.dir_requests[0].start_dir), dir.string());
        type(source->field, dir.string());
        EXPECT_EQ(utf8(w.show<SimpleBook_Page9>(P::csvoutdir)->field->GetValue()), out.string());
        EXPECT_EQ(utf8(w.show<SimpleBook_Page8>(P::filterdir)->field->GetValue()), filter.string());
        close_window(w);
    }
    fs::remove(out);
    fs::remove(filter);
    {
        Wizard_Window w;
        type(w.show<SimpleBook_Page3>(P::jsondir)->field, dir.string());
        EXPECT_EQ(utf8(w.show<SimpleBook_Page9>(P::csvoutdir)->field->GetValue()), dir.string());
        EXPECT_EQ(utf8(w.show<SimpleBook_Page8>(P::filterdir)->field->GetValue()), dir.string());
    }
}

// The real configuration lies in the user's configuration folder.
TEST(Desktop, TheSettingsFileLiesInTheUsersConfigurationFolder) {
    kfk::test::TempDir tmp;
    wxString saved;
    const bool had = wxGetEnv("XDG_CONFIG_HOME", &saved);
    wxSetEnv("XDG_CONFIG_HOME", wxString::FromUTF8(tmp.path().string()));
    {
        const std::unique_ptr<wxConfigBase> config = make_wizard_config(make_app_info());
        save_remembered(*config, Remembered_Settings{2, tmp.path().string(), {}, {}, {}});
    }
    if (had) wxSetEnv("XDG_CONFIG_HOME", saved);
    else wxUnsetEnv("XDG_CONFIG_HOME");
    const fs::path file = tmp / "KorvantFiskalKonverter" / "KorvantFiskalKonverter.conf";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(kfk::test::read_file(file).find("Aktion=2"), std::string::npos);
}

// The key after "&" of a label; none without one.
std::optional<char32_t> mnemonic_of(const wxString& label) {
    for (std::size_t i = 0; i + 1 < label.length(); ++i) {
        if (label[i] != '&') continue;
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char32_t>(wxString(label[i + 1]).Lower()[0].GetValue());
    }
    return std::nullopt;
}

void collect_labels(wxWindow* window, std::vector<wxString>& into) {
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown()) continue;
        if (dynamic_cast<wxStaticText*>(child) == nullptr) into.push_back(child->GetLabel());
        collect_labels(child, into);
    }
}

// Alt plus a letter does one thing on every page: the menus, the wizard's
// buttons and the page's own controls never share a key.
TEST(Desktop, EveryPageHasOneMnemonicPerKey) {
    Wizard_Window w;
    for (int index = 0; index < PAGE_COUNT; ++index) {
        SCOPED_TRACE(index);
        w.show<SimpleBook_Page>(index);
        std::vector<wxString> labels;
        collect_labels(w.book()->page(index), labels);
        for (wxButton* button : {w.panel()->button_quit, w.panel()->button_back, w.panel()->button_next})
            labels.push_back(button->GetLabel());
        wxMenuBar* menus = w.frame->GetMenuBar();
        for (std::size_t m = 0; m < menus->GetMenuCount(); ++m) labels.push_back(menus->GetMenuLabel(m));
        std::map<char32_t, wxString> taken;
        for (const wxString& label : labels) {
            const auto key = mnemonic_of(label);
            if (!key) continue;
            const auto [at, fresh] = taken.emplace(*key, label);
            EXPECT_TRUE(fresh) << utf8(label) << " and " << utf8(at->second);
        }
    }
}

TEST(Desktop, EveryPageShownPutsTheKeyboardIntoItsFirstField) {
    Wizard_Window w;
    w.frame->Raise();
    pump(std::chrono::milliseconds(300));
    for (const int index : {P::jsonfile, P::jsondir, P::filterzno, P::csvoutdir, P::filterdir}) {
        SCOPED_TRACE(index);
        w.book()->ChangeSelection(static_cast<std::size_t>(index));
        w.book()->focus_First_Field();
        EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == w.book()->page(index)->first_Field(); }));
    }
    // "Weiter" from page `action` leads to the source page, into its field.
    w.book()->ChangeSelection(static_cast<std::size_t>(P::action));
    w.book()->do_Update();
    pump();
    w.next();
    ASSERT_EQ(w.shown(), P::jsonfile);
    EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == w.page<SimpleBook_Page2>(P::jsonfile)->field; }));
}

// Once a run has said something went wrong, none of its later lines is green.
TEST(Desktop, NoLineOfARunIsGreenAfterOneOfItsErrors) {
    Wizard_Window w;
    auto* page = w.show<SimpleBook_Page11>(P::convert);
    const auto last_colour = [&] {
        wxRichTextAttr attr;
        page->view->GetStyle(page->view->GetLastPosition() - 2, attr);
        return attr.GetTextColour();
    };
    page->do_Update_Processing("gut\n", "success");
    EXPECT_EQ(last_colour(), colours.success);
    page->do_Update_Processing("schlecht\n", "error");
    EXPECT_EQ(last_colour(), colours.error);
    page->do_Update_Processing("Protokoll: keine Warnungen und keine Fehler.\n", "success");
    EXPECT_EQ(last_colour(), colours.info);
    page->do_Update_Processing("Achtung\n", "warn");
    EXPECT_EQ(last_colour(), colours.warn);
    // The page shown afresh starts a new account.
    w.show<SimpleBook_Page11>(P::convert);
    page->do_Update_Processing("gut\n", "success");
    EXPECT_EQ(last_colour(), colours.success);
}

// wxWidgets' own texts (its progress dialog, its stock labels) are German
// whatever the locale; a ctest entry runs this under LANG=C.
TEST(Desktop, WxWidgetsOwnTextsAreGermanWhateverTheLocale) {
    EXPECT_EQ(utf8(wxGetTranslation("Elapsed time:")), "Benötigte Zeit:");
    EXPECT_EQ(utf8(wxGetTranslation("Cancel")), "Abbrechen");
    // GTK writes the menu's shortcut itself, from its own catalogue.
    using Accelerator_Label = char* (*)(unsigned key, unsigned modifiers);
    const auto label = reinterpret_cast<Accelerator_Label>(dlsym(RTLD_DEFAULT, "gtk_accelerator_get_label"));
    ASSERT_NE(label, nullptr);
    constexpr unsigned key_q = 0x071, control = 1U << 2;
    char* text = label(key_q, control);
    EXPECT_STREQ(text, "Strg+Q");
    std::free(text);
    // The calendars take their month names from the C library.
    std::tm march{};
    march.tm_mon = 2;
    char month[32] = {};
    ASSERT_GT(std::strftime(month, sizeof month, "%B", &march), 0U);
    EXPECT_STREQ(month, "März");
}

// Answers a message box and keeps its text.
class Keep_Text : public wxExpectModal<wxMessageDialog> {
public:
    explicit Keep_Text(std::string* text) : wxExpectModal<wxMessageDialog>(wxID_OK), text_(text) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *text_ = utf8(dialog->GetMessage());
        return wxID_OK;
    }

private:
    std::string* text_;
};

// The system's opener starts, finds no program for the file and says so by
// its exit status only: the user still learns where the file lies.
TEST(Desktop, AViewerThatCannotBeStartedIsToldWithThePath) {
    kfk::test::TempDir tmp;
    const fs::path bin = tmp / "bin", file = tmp / "Bericht Ü;1.html";
    write_file(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    write_file(file, "<p>");
    wxString saved_path;
    wxGetEnv("PATH", &saved_path);
    wxSetEnv("PATH", wxString::FromUTF8(bin.string()));
    Dialog_Answers answers;
    wizard_dialogs() = native_dialogs();
    Wizard_Window w;
    std::string message;
    wxTEST_DIALOG(
        {
            EXPECT_TRUE(open_in_browser_or_show_path(w.frame, wxString::FromUTF8(file.string()), "Der Bericht"));
            EXPECT_TRUE(pump_until([&] { return !message.empty(); }, std::chrono::seconds(20)));
        },
        Keep_Text(&message));
    wxSetEnv("PATH", saved_path);
    EXPECT_EQ(message, "Der Bericht konnte nicht geöffnet werden, es ist kein Webbrowser eingerichtet oder die Datei "
                       "fehlt.\nEr liegt hier:\n" + file.string());
}

// However large the scaling (ctest runs this also at GDK_SCALE=2), the
// smallest window fits a 1280 x 800 screen with its title bar, "Weiter"
// stays inside it, and a page larger than the room it gets scrolls.
TEST(Desktop, TheSmallestWindowFitsALaptopScreenAtAnyScaling) {
    Wizard_Window w;
    w.frame->SetSize(1, 1);
    pump();
    const double scale = w.frame->GetContentScaleFactor();
    const wxSize smallest = w.frame->GetSize();
    EXPECT_LE(smallest.x * scale, 1280.0) << smallest.x << " at " << scale;
    EXPECT_LE(smallest.y * scale, 800.0 - FIT_SCREEN_FRAME) << smallest.y << " at " << scale;
    for (int index = 0; index < PAGE_COUNT; ++index) {
        SCOPED_TRACE(index);
        w.show<SimpleBook_Page>(index);
        w.frame->Layout();
        pump(std::chrono::milliseconds(50));
        EXPECT_TRUE(w.frame->GetScreenRect().Contains(w.panel()->button_next->GetScreenRect()));
        SimpleBook_Page* page = w.book()->page(index);
        const wxSize need = page->content_Min_Size(), have = page->GetClientSize();
        if (need.x > have.x || need.y > have.y) {
            EXPECT_GE(page->GetVirtualSize().x, need.x);
            EXPECT_GE(page->GetVirtualSize().y, need.y);
        }
    }
}

}  // namespace
}  // namespace kfk::wizard::test
