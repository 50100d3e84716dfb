// A real main window over its own state record and bus, with the helpers the
// window tests use to act as a user: clicking, typing, choosing radio items,
// and pumping the event loop until posted messages have arrived.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "support/test_support.hpp"
#include "wizard_ui/dialogs.hpp"
#include "wizard_ui/jp_app.hpp"
#include "wizard_ui/main_frame.hpp"
#include "wizard_ui/main_panel.hpp"
#include "wizard_ui/main_simplebook.hpp"
#include "wizard_ui/pages.hpp"

namespace kfk::wizard::test {

/// Runs deferred calls, idle handling and GTK events until `done` holds or
/// the time is up; returns whether `done` held.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxTheApp->ProcessIdle();
        if (done && done()) return true;
        if (std::chrono::steady_clock::now() >= end) return !done;
        wxMilliSleep(2);
    }
}

/// Lets everything queued so far arrive.
inline void pump(std::chrono::milliseconds time = std::chrono::milliseconds(30)) { pump_until(nullptr, time); }

inline void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
    pump();
}

inline void choose(wxRadioBox* radio, int choice) {
    radio->SetSelection(choice);
    wxCommandEvent event(wxEVT_RADIOBOX, radio->GetId());
    event.SetInt(choice);
    event.SetEventObject(radio);
    radio->GetEventHandler()->ProcessEvent(event);
    pump();
}

/// Typing replaces the text and raises the text change, as a user's edit does.
inline void type(wxTextCtrl* field, const std::string& utf8) {
    field->SetValue(wxString::FromUTF8(utf8));
    pump();
}

class Wizard_Window {
public:
    Wizard_Window()
        : info_(make_app_info()),
          bus_(make_gui_bus()),
          context_{info_, args_, data, *bus_},
          frame(create_main_window(context_)) {
        pump();
    }
    ~Wizard_Window() {
        if (frame) frame->Destroy();
        pump_until([this] { return !frame; });
    }
    Wizard_Window(const Wizard_Window&) = delete;
    Wizard_Window& operator=(const Wizard_Window&) = delete;

    [[nodiscard]] const App_Info& info() const { return info_; }
    [[nodiscard]] Message_Bus& bus() { return *bus_; }
    [[nodiscard]] JP_Main_Panel* panel() const { return frame->panel; }
    [[nodiscard]] JP_Main_Simplebook* book() const { return frame->panel->book; }
    [[nodiscard]] int shown() const { return book()->GetSelection(); }
    template <typename Page>
    [[nodiscard]] Page* page(int index) const {
        auto* p = dynamic_cast<Page*>(book()->page(index));
        EXPECT_NE(p, nullptr);
        return p;
    }
    /// Shows a page as the page book does after "Weiter".
    template <typename Page>
    Page* show(int index) {
        book()->ChangeSelection(static_cast<std::size_t>(index));
        book()->do_Update();
        pump();
        return page<Page>(index);
    }
    [[nodiscard]] bool back_enabled() const { return panel()->button_back->IsEnabled(); }
    [[nodiscard]] bool next_enabled() const { return panel()->button_next->IsEnabled(); }
    void next() { click(panel()->button_next); }
    void back() { click(panel()->button_back); }

    JP_App_Data data;

private:
    App_Info info_;
    Wizard_Args args_;
    std::unique_ptr<Message_Bus> bus_;
    Wizard_Context context_;

public:
    wxWeakRef<JP_Main_Frame> frame;
};

/// Replaces the choosers and the launcher for one test and restores them.
class Dialog_Answers {
public:
    Dialog_Answers() : saved_(wizard_dialogs()) {
        wizard_dialogs().choose_file = [this](const File_Chooser_Request& r) {
            file_requests.push_back(r);
            return file_answer;
        };
        wizard_dialogs().choose_dir = [this](const Dir_Chooser_Request& r) {
            dir_requests.push_back(r);
            return dir_answer;
        };
        wizard_dialogs().open_document = [this](const wxString& path, const Launch_Failed&) {
            opened.push_back(path);
            return true;
        };
        wizard_dialogs().open_in_browser = [this](const wxString& path, const Launch_Failed&) {
            browsed.push_back(path);
            return true;
        };
    }
    ~Dialog_Answers() { wizard_dialogs() = saved_; }

    std::optional<wxString> file_answer;
    std::optional<wxString> dir_answer;
    std::vector<File_Chooser_Request> file_requests;
    std::vector<Dir_Chooser_Request> dir_requests;
    std::vector<wxString> opened;
    std::vector<wxString> browsed;

private:
    Wizard_Dialogs saved_;
};

inline std::string utf8(const wxString& s) { return s.utf8_string(); }

/// With KFK_WIZARD_SCREENSHOTS set (tests/wizard/screenshots.sh), writes
/// "<name>.ready" there and waits until the grabber outside the process has
/// taken the screen and removed it.
inline void offer_screenshot(const std::string& name) {
    const char* folder = std::getenv("KFK_WIZARD_SCREENSHOTS");
    if (folder == nullptr) return;
    const std::filesystem::path marker = std::filesystem::path(folder) / (name + ".ready");
    pump(std::chrono::milliseconds(300));
    kfk::test::write_file(marker, "");
    EXPECT_TRUE(pump_until([&] { return !std::filesystem::exists(marker); }, std::chrono::seconds(20))) << marker;
}

}  // namespace kfk::wizard::test
