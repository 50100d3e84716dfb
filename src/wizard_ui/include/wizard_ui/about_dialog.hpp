// The About box: maker icon, name and version, description and copyright.
#pragma once

#include <wx/dialog.h>

#include "wizard/app_info.hpp"

namespace kfk::wizard {

class JP_About_Dialog : public wxDialog {
public:
    JP_About_Dialog(wxWindow* parent, const App_Info& info);
};

}  // namespace kfk::wizard
