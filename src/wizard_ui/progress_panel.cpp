/*
 * Shows the progress of a long run inside a page: a message, a gauge, the elapsed time and a
 * cancel button. A run begins with start, moves on through set_Progress or set_Pulsing and ends
 * with stop, which hides the panel again. A timer keeps the clock and a pulsing gauge moving
 * between these calls. The panel does not end a run itself; a click on cancel is only passed to
 * the handler, if one is set.
 */
#include "wizard_ui/progress_panel.hpp"

#include <fmt/format.h>
#include <wx/sizer.h>

#include "wizard/end_summary.hpp"
#include "wizard/texts.hpp"
#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

namespace t = texts::run;

namespace {
// Showing or hiding the panel changes the layout of the page that holds it.
void lay_out_owner(wxWindow* panel) {
    // The direct parent may have no sizer of its own, so the nearest ancestor with one is laid
    // out; if there is none, nothing happens.
    wxWindow* owner = panel->GetParent();
    while (owner != nullptr && owner->GetSizer() == nullptr) owner = owner->GetParent();
    if (owner != nullptr) owner->Layout();
}
}  // namespace

wxString elapsed_Text(std::chrono::seconds elapsed) {
    return wxs(fmt::format(fmt::runtime(t::progress_elapsed), clock_Text(elapsed)));
}

JP_Progress_Panel::JP_Progress_Panel(wxWindow* parent) : wxPanel(parent), timer_(this) {
    message = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    gauge = new wxGauge(this, wxID_ANY, 1);
    elapsed = new wxStaticText(this, wxID_ANY, elapsed_Text(std::chrono::seconds(0)));
    cancel_button = new wxButton(this, wxID_ANY, wxs(t::progress_cancel));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(elapsed, 0, wxALIGN_CENTER_VERTICAL);
    row->AddStretchSpacer();
    row->Add(cancel_button, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(message, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(gauge, 0, wxEXPAND | wxBOTTOM, 5);
    sizer->Add(row, 0, wxEXPAND);
    SetSizer(sizer);
    cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (cancel_handler_) cancel_handler_();
    });
    Bind(wxEVT_TIMER, &JP_Progress_Panel::on_Tick, this, timer_.GetId());
    Hide();
}

void JP_Progress_Panel::start(int range, const wxString& text) {
    running_ = true;
    pulsing_ = false;
    started_ = std::chrono::steady_clock::now();
    // The gauge needs a range above zero, so an empty run gets 1.
    gauge->SetRange(range > 0 ? range : 1);
    gauge->SetValue(0);
    message->SetLabelText(text);
    cancel_button->Enable();
    show_Elapsed();
    // Five ticks a second keep the pulse moving and the seconds from visibly skipping.
    timer_.Start(200);
    Show();
    lay_out_owner(this);
}

void JP_Progress_Panel::set_Progress(int value, const wxString& text) {
    pulsing_ = false;
    // Capped at the range, since wxGauge accepts no larger value: 12 with a range of 10 shows as
    // 10.
    gauge->SetValue(std::min(value, gauge->GetRange()));
    message->SetLabelText(text);
}

void JP_Progress_Panel::set_Pulsing(const wxString& text) {
    // on_Tick repeats the pulse while this is set, until set_Progress or start clears it.
    pulsing_ = true;
    gauge->Pulse();
    message->SetLabelText(text);
}

void JP_Progress_Panel::show_Cancelling(const wxString& text) {
    cancel_button->Disable();
    message->SetLabelText(text);
}

void JP_Progress_Panel::offer_Cancel_Again(const wxString& text) {
    // An offer that arrives after stop must not change a panel whose run is over.
    if (!running_) return;
    cancel_button->Enable();
    message->SetLabelText(text);
}

void JP_Progress_Panel::stop() {
    running_ = false;
    timer_.Stop();
    Hide();
    lay_out_owner(this);
}

void JP_Progress_Panel::on_Tick(wxTimerEvent&) {
    show_Elapsed();
    if (pulsing_) gauge->Pulse();
}

void JP_Progress_Panel::show_Elapsed() {
    // The steady clock ignores changes to the system time. The cast cuts off fractions, so 59.9
    // seconds still show as 59.
    elapsed->SetLabel(
        elapsed_Text(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_)));
}

}  // namespace kfk::wizard
