#include "wizard_ui/wx_support.hpp"

namespace kfk::wizard {

std::string to_utf8(const wxString& s) {
    // The length is passed on, so a NUL inside the text does not cut it short.
    const wxScopedCharBuffer utf8 = s.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

const wxColour& JP_Color_Name::of(Text_Colour c) const {
    switch (c) {
        case Text_Colour::warn: return warn;
        case Text_Colour::error: return error;
        case Text_Colour::success: return success;
        case Text_Colour::info: break;
    }
    return info;
}

JP_RichTextAttr::JP_RichTextAttr() {
    const JP_Color_Name colours;
    info.SetTextColour(colours.info);
    warn.SetTextColour(colours.warn);
    error.SetTextColour(colours.error);
    success.SetTextColour(colours.success);
    for (wxRichTextAttr* attr : {&info, &warn, &error, &success}) attr->SetFlags(wxTEXT_ATTR_TEXT_COLOUR);
}

JP_Wrap_Text::JP_Wrap_Text(wxWindow* parent, wxWindow* layout_owner, const wxString& text)
    : wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE),
      layout_owner_(layout_owner), raw_(text) {
    // As text, not as a label: an "&" in a folder's name is no mnemonic.
    SetLabelText(raw_);
    // Only the height comes from the text; the width is whatever the sizer gives.
    SetMinSize(wxSize(1, -1));
    Bind(wxEVT_SIZE, &JP_Wrap_Text::on_Size, this);
}

void JP_Wrap_Text::set_Text(const wxString& text) {
    raw_ = text;
    const int width = wrapped_width_;
    wrapped_width_ = -1;
    SetLabelText(raw_);
    if (width > 0) rewrap(width);
    InvalidateBestSize();
}

void JP_Wrap_Text::rewrap(int width) {
    if (width <= 0 || width == wrapped_width_ || rewrapping_) return;
    rewrapping_ = true;
    wrapped_width_ = width;
    SetLabelText(raw_);
    Wrap(width);
    SetMinSize(wxSize(1, -1));
    InvalidateBestSize();
    rewrapping_ = false;
}

void JP_Wrap_Text::on_Size(wxSizeEvent& event) {
    event.Skip();
    const int width = event.GetSize().GetWidth();
    if (width <= 0 || width == wrapped_width_ || rewrapping_) return;
    rewrap(width);
    // The height changed with the wrapping: lay the page out once more, after
    // the current layout has finished.
    if (layout_owner_) layout_owner_->CallAfter([owner = layout_owner_] { owner->Layout(); });
}

}  // namespace kfk::wizard
