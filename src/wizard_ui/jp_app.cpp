#include "wizard_ui/jp_app.hpp"

#include "core/console.hpp"

#include <clocale>
#include <csignal>
#include <string_view>

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include "wizard_ui/main_frame.hpp"
#include "wizard_ui/settings_store.hpp"

namespace kfk::wizard {

std::unique_ptr<Message_Bus> make_gui_bus() {
    return std::make_unique<Message_Bus>([](std::function<void()> call) {
        if (wxTheApp != nullptr) wxTheApp->CallAfter(std::move(call));
    });
}

namespace {

bool is_german(const char* locale) { return locale != nullptr && std::string_view(locale).starts_with("de"); }

void use_german(int category) {
    if (is_german(std::setlocale(category, nullptr))) return;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_AT.UTF-8", "de_CH.UTF-8"})
        if (std::setlocale(category, name) != nullptr) return;
}

// GTK draws some texts itself, in the language of the C library's locale:
// from its catalogue the shortcut beside "Beenden" ("Strg+Q") and the
// buttons of its dialogs (LC_MESSAGES), the calendars' month and day names
// (LC_TIME). Under another language the wizard asks for German, where the
// system has a German locale; otherwise these follow the system. Our own
// dates are written by number, which no locale changes.
void german_texts_for_gtk() {
#if defined(__WXGTK__) && defined(LC_MESSAGES)
    use_german(LC_MESSAGES);
    use_german(LC_TIME);
#endif
}

}  // namespace

void use_user_locale() {
    wxUILocale::UseDefault();
    // printf-style number output must not switch to decimal commas.
    std::setlocale(LC_NUMERIC, "C");
    german_texts_for_gtk();
    // wxWidgets' own catalogue in German gives the stock labels and the
    // texts of its own dialogs ("Verstrichene Zeit:"), whatever the user's
    // language: the wizard speaks German throughout.
    if (wxTranslations::Get() == nullptr) {
        wxLogNull quiet;
        auto* translations = new wxTranslations;
        wxTranslations::Set(translations);
        translations->SetLanguage(wxLANGUAGE_GERMAN);
        translations->AddStdCatalog();
    }
}

JP_Main_Frame* create_main_window(Wizard_Context& context) {
    auto* frame = new JP_Main_Frame(context);
    frame->Show();
    return frame;
}

JP_App::JP_App(App_Info info, Wizard_Args args) : info_(std::move(info)), args_(args) {}

bool JP_App::OnInit() {
    // An interrupt from the console ends the program at once.
    std::signal(SIGINT, SIG_DFL);
    // The wizard has no console: the engine's progress lines would go nowhere useful.
    set_console_lines_enabled(false);
    use_user_locale();
    wxInitAllImageHandlers();
    // The remembered action and folders; wxWidgets deletes it at the end.
    wxConfigBase::Set(make_wizard_config(info_).release());
    bus_ = make_gui_bus();
    context_ = std::make_unique<Wizard_Context>(Wizard_Context{info_, args_, data_, *bus_});
    SetTopWindow(create_main_window(*context_));
    return true;
}

}  // namespace kfk::wizard
