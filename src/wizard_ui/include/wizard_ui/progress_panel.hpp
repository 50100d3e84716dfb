// The progress of a long step inside its page: what is being done ("Datei 3
// von 12: ..."), a gauge, the time that has passed and a button that asks the
// step to stop. It lives in the page rather than in a modal dialog, so the
// main window stays free to ask before it closes during the step.
#pragma once

#include <chrono>
#include <functional>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

namespace kfk::wizard {

/// "0:07", "12:34", "1:02:03".
wxString elapsed_Text(std::chrono::seconds elapsed);

class JP_Progress_Panel : public wxPanel {
public:
    explicit JP_Progress_Panel(wxWindow* parent);

    /// Shows the panel with an empty gauge of `range` steps and starts the clock.
    void start(int range, const wxString& text);
    /// `value` steps of the range are done.
    void set_Progress(int value, const wxString& text);
    /// The remaining work cannot be counted: the gauge moves to and fro.
    void set_Pulsing(const wxString& text);
    /// The button was pressed (or the question answered): it is disabled and
    /// the text says that the step stops at its next boundary.
    void show_Cancelling(const wxString& text);
    /// The cancel came too late for the step it was meant for: the button
    /// may stop what follows.
    void offer_Cancel_Again(const wxString& text);
    /// Hides the panel and stops the clock.
    void stop();
    [[nodiscard]] bool running() const noexcept { return running_; }
    /// Called on the GUI thread when "Abbrechen" is pressed.
    void on_Cancel(std::function<void()> handler) { cancel_handler_ = std::move(handler); }

    wxStaticText* message;
    wxGauge* gauge;
    wxStaticText* elapsed;
    wxButton* cancel_button;

private:
    void on_Tick(wxTimerEvent& event);
    void show_Elapsed();

    wxTimer timer_;
    std::chrono::steady_clock::time_point started_{};
    bool running_ = false;
    bool pulsing_ = false;
    std::function<void()> cancel_handler_;
};

}  // namespace kfk::wizard
