/*
 * Builds a modal box that shows the application's icon and details, centred one below the other,
 * with a single button to close it. Everything is laid out in the constructor from the App_Info
 * passed in, so the caller only has to show it with ShowModal().
 */
#include "wizard_ui/about_dialog.hpp"

#include <fmt/format.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/statbmp.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include "wizard/texts.hpp"
#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

JP_About_Dialog::JP_About_Dialog(wxWindow* parent, const App_Info& info)
    : wxDialog(parent, wxID_ANY, wxs(texts::run::about_title)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const auto add_line = [&](wxWindow* w) { sizer->Add(w, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5); };
    add_line(new wxStaticText(this, wxID_ANY, wxString()));
    {
        // Silences wxWidgets' log messages until the end of this block, so an icon file that
        // cannot be read leaves the box without a picture instead of raising an error window.
        wxLogNull quiet;
        const wxIconBundle icons(wxs(info.rnq_icon_file), wxBITMAP_TYPE_ICO);
        if (!icons.IsEmpty()) {
            SetIcons(icons);
            // The largest image of the icon file that could be read.
            const wxIcon icon = icons.GetIcon(wxSize(256, 256), wxIconBundle::FALLBACK_NEAREST_LARGER);
            if (icon.IsOk()) add_line(new wxStaticBitmap(this, wxID_ANY, wxBitmap(icon)));
        }
    }
    auto* heading = new wxStaticText(this, wxID_ANY, wxs(fmt::format("{} - Version {}", info.name, info.version)));
    heading->SetFont(GetFont().Larger().Bold());
    add_line(heading);
    add_line(new wxStaticText(this, wxID_ANY, wxs(info.title)));
    add_line(new wxStaticText(this, wxID_ANY, wxs(info.desc)));
    add_line(new wxStaticText(this, wxID_ANY, wxs(info.copyright)));
    add_line(new wxStaticText(this, wxID_ANY, wxString()));
    // The stock labels follow the locale; the wizard speaks German whatever it is.
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_CLOSE, wxs(texts::run::about_close)));
    // Realize() arranges the buttons the way the platform expects and must come after the last
    // AddButton().
    buttons->Realize();
    sizer->Add(new wxStaticLine(this), 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 5);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 5);
    // Makes Escape act like the close button, whose id is not the wxID_CANCEL that wxDialog looks
    // for first.
    SetEscapeId(wxID_CLOSE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CLOSE); }, wxID_CLOSE);
    // The fitted size depends on the contents, so this follows the last addition, and centring
    // follows the final size.
    SetSizerAndFit(sizer);
    CentreOnParent();
}

}  // namespace kfk::wizard
