// The checks of the wizard's input pages, free of GUI types: each takes what
// the page's controls hold, writes the page's values into JP_App_Data as the
// page does, and returns what the page shows and whether "Weiter" may open.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/app_data.hpp"

namespace kfk::wizard {

/// The palette entry a status text is shown in.
enum class Text_Colour { info, warn, error, success };

/// Outcome of a page's readiness check.
struct Page_Check {
    bool ready = false;
    std::string status;  ///< the page's status or message text; empty hides it
    Text_Colour colour = Text_Colour::info;
};

/// Page `jsonfile`: the field names one existing regular file. The output
/// folders become its folder when the file differs from the last preset one.
Page_Check check_jsonfile(const std::string& text, JP_App_Data& data);
/// Page `jsondir`: the field names a folder that directly holds "*.json" files,
/// listed in natural order of their names. The output folders become that
/// folder when it differs from the last preset input.
Page_Check check_jsondir(const std::string& text, JP_App_Data& data);
/// Which fields of page `filterzno` the user has filled in: a field's own
/// complaint waits until then, "Weiter" does not.
struct Zno_Entered {
    bool from = true;
    bool to = true;
};
/// Page `filterzno`: both fields hold Z numbers of at least 1, start not above end.
Page_Check check_filterzno(const std::string& from, const std::string& to, JP_App_Data& data,
                           Zno_Entered entered = {});
/// Page `csvoutdir`: the field names an existing folder we may create folders
/// in; warns about CSV files in its "CSVs".
Page_Check check_csvoutdir(const std::string& text, JP_App_Data& data);
/// Sets the output folder; the filter folder follows it until the user chose one.
void set_csv_outdir(JP_App_Data& data, const std::string& folder);
/// Page `filterdir`: the field names an existing folder we may create folders
/// in; warns about CSV files in it. A folder other than the output folder
/// counts as the user's choice.
Page_Check check_filterdir(const std::string& text, JP_App_Data& data);

/// Page `filterdate`: the outcome plus the two labels above the calendars.
struct Date_Check {
    Page_Check check;
    std::string from_label;
    std::string to_label;
};
/// Stores the start day at 00:00:00 and the end day at 23:59:59 (also when
/// they are reversed) and reports a reversed range.
Date_Check check_filterdate(std::chrono::year_month_day from, std::chrono::year_month_day to, JP_App_Data& data);

/// The entries directly inside `folder` whose name ends in `suffix` and does not
/// begin with a dot, in the order of the directory listing. Folders are left
/// out: a folder named "x.json" is no input file. An unreadable folder gives an
/// empty list.
std::vector<std::filesystem::path> matching_files(const std::filesystem::path& folder, std::string_view suffix);

/// True when the text is one or more ASCII digits and nothing else.
bool is_zno_text(std::string_view text);
/// Compares two digit texts by numeric value, whatever their length: <0, 0, >0.
int compare_zno(std::string_view a, std::string_view b);

/// "01.01.2024 (00:00:00)".
std::string format_label_date(Date_Time t);
Date_Time start_of_day(std::chrono::year_month_day day);
Date_Time end_of_day(std::chrono::year_month_day day);
/// 1 January of `year` at 00:00:00 and 31 December at 23:59:59.
Date_Time set_time_000000(int year);
Date_Time set_time_235959(int year);
/// The six years of the year buttons: the creation year, then the five before it.
std::array<int, 6> year_button_years(int creation_year);

}  // namespace kfk::wizard
