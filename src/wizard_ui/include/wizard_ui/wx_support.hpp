// Small GUI helpers shared by the wizard's windows: UTF-8 texts into wxString,
// the colour palette and rich-text styles, and a static text that wraps to the
// width its sizer gives it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <wx/colour.h>
#include <wx/richtext/richtextbuffer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/string.h>

#include "core/path_text.hpp"
#include "wizard/app_data.hpp"
#include "wizard/page_rules.hpp"

namespace kfk::wizard {

/// UTF-8 to wxString. A narrow literal with umlauts would come out empty.
inline wxString wxs(std::string_view utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline wxString wxs(const std::string& utf8) { return wxs(std::string_view(utf8)); }
inline wxString wxs(const char* utf8) { return wxs(std::string_view(utf8)); }
inline wxString wxs(const std::filesystem::path& p) { return wxs(kfk::path_text(p)); }
/// wxString to UTF-8.
std::string to_utf8(const wxString& s);

/// The wizard's palette. Colours say what a text means: explanations and
/// progress neutral, warnings amber, errors red, success green; each dark
/// enough to read on a light window.
struct JP_Color_Name : Namespace {
    wxColour red{255, 0, 0};
    wxColour green{0, 255, 0};
    wxColour blue{0, 0, 255};
    wxColour white{255, 255, 255};
    wxColour black{0, 0, 0};
    wxColour info{51, 51, 51};
    wxColour warn{170, 102, 0};
    wxColour error{192, 0, 16};
    wxColour success{0, 128, 16};

    [[nodiscard]] const wxColour& of(Text_Colour c) const;
};

/// Rich-text styles that set only the text colour.
struct JP_RichTextAttr : Namespace {
    JP_RichTextAttr();
    wxRichTextAttr info;
    wxRichTextAttr warn;
    wxRichTextAttr error;
    wxRichTextAttr success;
};

/// A static text that keeps its full text and wraps it to the width it is
/// given, so long German sentences never run past the page's edge.
class JP_Wrap_Text : public wxStaticText {
public:
    JP_Wrap_Text(wxWindow* parent, wxWindow* layout_owner, const wxString& text = {});
    /// Replaces the text (and wraps it at the current width).
    void set_Text(const wxString& text);
    /// The text as given, without the line breaks wrapping adds.
    [[nodiscard]] const wxString& raw_Text() const noexcept { return raw_; }

private:
    void rewrap(int width);
    void on_Size(wxSizeEvent& event);

    wxWindow* layout_owner_;
    wxString raw_;
    int wrapped_width_ = -1;
    bool rewrapping_ = false;
};

}  // namespace kfk::wizard
