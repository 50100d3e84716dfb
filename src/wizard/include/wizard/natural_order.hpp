// File names in the order a person reads them: "Z 2" before "Z 12". Registers
// number their closings without leading zeros, and Windows Explorer, where
// most users look at these folders, lists them so.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kfk::wizard {

/// Natural order of two names: runs of ASCII digits compare by their numeric
/// value (any length, leading zeros aside), everything else by ASCII letters
/// without regard to case. Names equal under that rule fall back to fewer
/// leading zeros first, then to their bytes, so the order is total.
bool natural_less(std::string_view a, std::string_view b);

/// Sorts paths by their file names in natural order.
void sort_by_natural_name(std::vector<std::filesystem::path>& paths);

}  // namespace kfk::wizard
