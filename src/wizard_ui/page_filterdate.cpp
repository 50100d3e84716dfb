// Page `filterdate`: the range of days to keep.
#include "wizard_ui/pages.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::filterdate;
namespace chr = std::chrono;

namespace {

// Drops the time of day and converts the month: wxDateTime counts months from 0, chrono from 1, so
// wxDateTime::Dec (11) becomes month 12.
chr::year_month_day day_of(const wxDateTime& date) {
    return chr::year{date.GetYear()} / chr::month{static_cast<unsigned>(date.GetMonth()) + 1} /
           chr::day{static_cast<unsigned>(date.GetDay())};
}

wxCalendarCtrl* make_calendar(wxWindow* parent) {
    return new wxCalendarCtrl(parent, wxID_ANY, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                              wxCAL_SHOW_WEEK_NUMBERS);
}

}  // namespace

// creation_year is read once, when the page is built, and stays the reference for the year
// buttons: their labels and the index worked out in do_event_Set_Year_Button must start from the
// same year, even if the wizard stays open past New Year.
SimpleBook_Page7::SimpleBook_Page7(wxWindow* book, Wizard_Context& context)
    : SimpleBook_Page(book, context), creation_year(wxDateTime::Today().GetYear()) {
    make_Box(t::box);
    make_Text(t::intro);
    wxWindow* box = box_parent();

    // The labels start as wide as the dates they will show, so the page and
    // the window are sized for them.
    const auto today = day_of(wxDateTime::Today());
    auto* left = new wxBoxSizer(wxVERTICAL);
    from_label = new wxStaticText(box, wxID_ANY,
                                  wxs(std::string(t::from_prefix) + format_label_date(start_of_day(today))));
    from_calendar = make_calendar(box);
    from_today = new wxButton(box, wxID_ANY, wxs(t::today));
    left->Add(from_label, 0, wxALL, 5);
    left->Add(from_calendar, 0, wxALL, 5);
    left->Add(from_today, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* middle = new wxBoxSizer(wxVERTICAL);
    copy_to = new wxButton(box, wxID_ANY, wxs(t::copy_to));
    copy_from = new wxButton(box, wxID_ANY, wxs(t::copy_from));
    middle->Add(copy_to, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    middle->Add(copy_from, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* right = new wxBoxSizer(wxVERTICAL);
    to_label = new wxStaticText(box, wxID_ANY, wxs(std::string(t::to_prefix) + format_label_date(end_of_day(today))));
    to_calendar = make_calendar(box);
    to_today = new wxButton(box, wxID_ANY, wxs(t::today));
    right->Add(to_label, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    right->Add(to_calendar, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    right->Add(to_today, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(left, 0, wxALL, 5);
    row->Add(middle, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(right, 0, wxALL, 5);
    add_Sizer(row, 0);
    add_Sizer(add_year_buttons(box), 0);
    // Made after the calendars and year buttons were added, so the message stands below them.
    error_text = make_Text();
    error_text->SetForegroundColour(colours_.error);

    from_calendar->Bind(wxEVT_CALENDAR_SEL_CHANGED, &SimpleBook_Page7::do_event_Update_From_Date, this);
    to_calendar->Bind(wxEVT_CALENDAR_SEL_CHANGED, &SimpleBook_Page7::do_event_Update_To_Date, this);
    from_today->Bind(wxEVT_BUTTON, &SimpleBook_Page7::do_event_Sync_from_Today, this);
    to_today->Bind(wxEVT_BUTTON, &SimpleBook_Page7::do_event_Sync_to_Today, this);
    copy_to->Bind(wxEVT_BUTTON, &SimpleBook_Page7::do_event_Sync_to, this);
    copy_from->Bind(wxEVT_BUTTON, &SimpleBook_Page7::do_event_Sync_from, this);
}

// Fills three parallel arrays, so one index gives a button and the first and last moment of its
// year. The loop does not check the index, so the arrays must hold at least as many entries as
// year_button_years returns.
wxSizer* SimpleBook_Page7::add_year_buttons(wxWindow* box) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const auto years = year_button_years(creation_year);
    for (std::size_t i = 0; i < years.size(); ++i) {
        year_first_[i] = set_time_000000(years[i]);
        year_last_[i] = set_time_235959(years[i]);
        year_buttons[i] = new wxButton(box, wxID_ANY, wxString::Format("%d", years[i]));
        year_buttons[i]->Bind(wxEVT_BUTTON, &SimpleBook_Page7::do_event_Set_Year_Button, this);
        row->Add(year_buttons[i], 0, wxALL, 5);
    }
    return row;
}

wxDateTime SimpleBook_Page7::set_time_000000(int year) { return wxDateTime(1, wxDateTime::Jan, year, 0, 0, 0); }

// The time marks the end of the year's last day; is_Ready passes on days only, so there just 31
// December counts.
wxDateTime SimpleBook_Page7::set_time_235959(int year) { return wxDateTime(31, wxDateTime::Dec, year, 23, 59, 59); }

// Does more than answer: it hands both days and data_ to check_filterdate, then shows the labels
// and message that come back. The calendars are the source of the range, so a handler only has to
// set them and call do_Update.
bool SimpleBook_Page7::is_Ready() {
    const Date_Check result = check_filterdate(day_of(from_calendar->GetDate()), day_of(to_calendar->GetDate()), data_);
    from_label->SetLabel(wxs(result.from_label));
    to_label->SetLabel(wxs(result.to_label));
    show_Status(error_text, result.check);
    return result.check.ready;
}

void SimpleBook_Page7::do_event_Update_From_Date(wxCalendarEvent&) { do_Update(); }

void SimpleBook_Page7::do_event_Update_To_Date(wxCalendarEvent&) { do_Update(); }

void SimpleBook_Page7::do_event_Sync_from_Today(wxCommandEvent&) {
    // SetDate sends no selection event, so do_Update has to be called by hand here and in the
    // other button handlers. Today is read at the click, not taken from the page's creation.
    from_calendar->SetDate(wxDateTime::Today());
    do_Update();
}

void SimpleBook_Page7::do_event_Sync_to_Today(wxCommandEvent&) {
    to_calendar->SetDate(wxDateTime::Today());
    do_Update();
}

void SimpleBook_Page7::do_event_Sync_to(wxCommandEvent&) {
    // Both ends now name the same day, which makes the range a single day until one of them is
    // moved.
    to_calendar->SetDate(from_calendar->GetDate());
    do_Update();
}

void SimpleBook_Page7::do_event_Sync_from(wxCommandEvent&) {
    from_calendar->SetDate(to_calendar->GetDate());
    do_Update();
}

// All year buttons share this handler, which recognises the pressed one by its label. A sender
// that is no button, or a label that is not a whole number, changes nothing.
void SimpleBook_Page7::do_event_Set_Year_Button(wxCommandEvent& event) {
    const auto* pressed = dynamic_cast<wxButton*>(event.GetEventObject());
    long year = 0;
    if (pressed == nullptr || !pressed->GetLabel().ToLong(&year)) return;
    // Works only while the years run downwards from creation_year in steps of one, matching the
    // order in add_year_buttons. With creation_year 2025, the label 2023 gives index 2; a later
    // year gives a negative index and is turned away below.
    const long index = creation_year - year;
    if (index < 0 || index >= static_cast<long>(year_first_.size())) return;
    // Both calendars are set before the one do_Update, so the new start is not checked against the
    // old end.
    from_calendar->SetDate(year_first_[static_cast<std::size_t>(index)]);
    to_calendar->SetDate(year_last_[static_cast<std::size_t>(index)]);
    do_Update();
}

}  // namespace kfk::wizard
