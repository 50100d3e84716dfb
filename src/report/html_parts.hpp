// Pieces of the report page shared by its source files (not public).
#pragma once

#include <string_view>

namespace kfk::report {

std::string_view page_style();
std::string_view sort_script();

}  // namespace kfk::report
