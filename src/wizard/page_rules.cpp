/*
 * Decides whether what the user enters on the wizard's input, output and filter pages can be
 * accepted, and stores accepted values in the shared JP_App_Data. The checks return a Page_Check
 * holding the verdict, the text to show and its colour, which the date check wraps together with
 * two labels. An accepted input file or folder fills the list of inputs and presets the output
 * folder, which the filter folder follows until the user picks a separate one. A refusal does not
 * always leave the data untouched: empty fields clear stored values, and the date check stores its
 * bounds before comparing them.
 */
#include "wizard/page_rules.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <fmt/format.h>
#include <system_error>

#include "core/export_folder.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "wizard/folder_check.hpp"
#include "wizard/natural_order.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

// The error_code overload turns a failed query into false, so an unreadable path is refused on its
// page instead of throwing.
bool names_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool names_entry(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A folder we may not list counts as not readable, just like a missing one.
bool is_listable_folder(const fs::path& p) {
    std::error_code ec;
    // Opening the iterator is the whole test: it sets ec for a missing folder, a plain file and a
    // folder without read permission alike.
    fs::directory_iterator it(p, ec);
    return !ec;
}

Page_Check error_check(std::string_view text) { return {false, std::string(text), Text_Colour::error}; }

// "0042" gives "42" and "000" gives an empty view. The result points into the caller's text, which
// must outlive it.
std::string_view without_leading_zeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// Also true for an empty text, so callers rule that out with is_zno_text first.
bool is_zero(std::string_view digits) { return without_leading_zeros(digits).empty(); }

// The output folder starts as the input's folder and the filter folder
// follows it; once the user changed them, only a new input starts them afresh.
void preset_output_folders(JP_App_Data& data, const std::string& input) {
    // The key is the input as entered: checking the same input again keeps the user's folders,
    // while another file in the same folder presets them afresh.
    if (data.outputs_preset_for == input) return;
    data.outputs_preset_for = input;
    data.csv_filterdir_chosen = false;
    // Reads json_path, so callers must set it first. The chosen flag is cleared before this call,
    // or the filter folder would stay at its old place.
    set_csv_outdir(data, data.json_path);
}

// An output folder the conversion could not write into is refused on its
// page, with the folder and the system's reason.
std::optional<Page_Check> unwritable_folder(const fs::path& folder) {
    const std::optional<std::string> problem = folder_write_problem(folder);
    if (!problem) return std::nullopt;
    return error_check(fmt::format(fmt::runtime(texts::folders::not_writable), path_text(folder), *problem));
}

}  // namespace

void set_csv_outdir(JP_App_Data& data, const std::string& folder) {
    data.csv_outdir = folder;
    if (!data.csv_filterdir_chosen) data.csv_filterdir = folder;
}

// Looks at the folder's own entries, not at subfolders, and returns them in no fixed order. A
// folder that cannot be opened gives an empty list, which check_csvoutdir relies on when there is
// no "CSVs" folder yet. The suffix is compared case-sensitively.
std::vector<fs::path> matching_files(const fs::path& folder, std::string_view suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || !name.ends_with(suffix)) continue;
        // A separate error code, so that an entry whose type cannot be read does not end the loop;
        // such an entry counts as a file and is kept.
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        found.push_back(it->path());
    }
    return found;
}

namespace {

// A repair killed between its two moves left "<name>.json" missing, its
// original as "<name>.json.broken" and the repair beside it: the closing is
// still the user's, and the file check completes the repair.
void add_interrupted_repairs(const fs::path& folder, std::vector<fs::path>& files) {
    // Must be a sorted set, because the search for the repair below relies on the order of names.
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    constexpr std::string_view BACKUP = ".json.broken";
    for (const std::string& name : names) {
        if (name.front() == '.' || !name.ends_with(BACKUP)) continue;
        // Cuts ".broken" alone: "17.json.broken" becomes "17.json".
        const std::string original = name.substr(0, name.size() - std::string_view(".broken").size());
        if (names.contains(original)) continue;
        // Names that begin with "17.json.repaired" sort directly from this point on, so looking at
        // the first one tells whether there is any.
        const auto repaired = names.lower_bound(original + ".repaired");
        // The path added does not exist at this moment; it stands for the file that the completed
        // repair will put back.
        if (repaired != names.end() && repaired->starts_with(original + ".repaired")) files.push_back(folder / original);
    }
}

}  // namespace

Page_Check check_jsonfile(const std::string& text, JP_App_Data& data) {
    if (text.empty()) {
        data.json_path.clear();
        data.json_file.clear();
        return {false, {}, Text_Colour::error};
    }
    const fs::path path(text);
    if (!names_file(path)) {
        if (!names_entry(path)) return error_check(texts::jsonfile::no_file);
        // A folder is refused as a file, yet remembered as the current path.
        data.json_path = text;
        data.json_file.clear();
        return error_check(texts::jsonfile::is_folder);
    }
    data.json_full = text;
    data.json_path = path.parent_path().string();
    data.json_file = path.filename().string();
    data.json_inlist = {path};
    data.last_json_path = data.json_path;
    preset_output_folders(data, text);
    return {true, {}, Text_Colour::error};
}

Page_Check check_jsondir(const std::string& text, JP_App_Data& data) {
    if (text.empty()) {
        data.json_path.clear();
        data.json_file.clear();
        return {false, {}, Text_Colour::error};
    }
    const fs::path path(text);
    if (!names_entry(path)) return error_check(texts::jsondir::no_folder);
    if (names_file(path)) return error_check(texts::jsondir::is_file);
    if (!is_listable_folder(path)) return error_check(texts::jsondir::no_folder);
    data.json_inlist = matching_files(path, ".json");
    // Must come before the test for an empty list, so that a folder holding nothing but an
    // interrupted repair is still accepted.
    add_interrupted_repairs(path, data.json_inlist);
    if (data.json_inlist.empty()) return error_check(texts::jsondir::no_json);
    sort_by_natural_name(data.json_inlist);
    data.json_indir = text;
    data.json_path = data.json_indir;
    data.last_json_path = data.json_path;
    preset_output_folders(data, text);
    return {true, {}, Text_Colour::error};
}

// Accepts ASCII digits only, so signs and spaces are refused. The length is not limited, which is
// why numbers are compared as text.
bool is_zno_text(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Without leading zeros the longer number is the larger, and equal lengths compare digit by digit.
// "007" against "12" becomes "7" against "12" and gives -1; no length can overflow.
int compare_zno(std::string_view a, std::string_view b) {
    a = without_leading_zeros(a);
    b = without_leading_zeros(b);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Gathers every problem into one text instead of stopping at the first. An untouched empty field
// blocks the page without a message, and the stored bounds change only when both are accepted.
Page_Check check_filterzno(const std::string& from, const std::string& to, JP_App_Data& data,
                           Zno_Entered entered) {
    std::string lines;
    const auto add = [&lines](std::string_view line) {
        lines += line;
        lines += '\n';
    };
    const bool from_valid = is_zno_text(from);
    const bool to_valid = is_zno_text(to);
    // An empty field nobody has typed into yet is not an error to show.
    const bool scold_from = entered.from || !from.empty();
    const bool scold_to = entered.to || !to.empty();
    bool ready = true;
    if (!from_valid) {
        ready = false;
        if (scold_from) add(texts::filterzno::from_invalid);
    } else if (is_zero(from)) {
        ready = false;
        add(texts::filterzno::from_zero);
    }
    if (!to_valid) {
        ready = false;
        if (scold_to) add(texts::filterzno::to_invalid);
    } else if (is_zero(to)) {
        ready = false;
        add(texts::filterzno::to_zero);
    }
    // A zero still takes part here: from "5" to "0" reports both the zero and the reversed range.
    if (from_valid && to_valid && compare_zno(from, to) > 0) {
        ready = false;
        add(texts::filterzno::reversed);
    }
    if (!ready) return {false, lines, Text_Colour::error};
    data.filter_zno_start = from;
    data.filter_zno_end = to;
    return {true, {}, Text_Colour::error};
}

namespace {

// A commit into the folder that a kill interrupted is completed or undone as
// soon as the folder is chosen, so that the page shows the set that really
// stands there; the lines say what was done. A job of another program in the
// folder is left alone: the conversion will say so.
std::string finish_interrupted_commits(const fs::path& folder) {
    std::string lines;
    try {
        for (const std::string& record : recover_interrupted_commits(folder)) {
            log::info(record);
            // If a record had no space, npos + 1 wraps to 0 and the whole record is shown.
            lines += record.substr(record.find(' ') + 1) + "\n";  // without the record's "INFO:"
        }
    } catch (const std::exception& e) {
        if (dynamic_cast<const ExportLockedError*>(&e) == nullptr) lines += std::string(e.what()) + "\n";
    }
    return lines;
}

}  // namespace

Page_Check check_csvoutdir(const std::string& text, JP_App_Data& data) {
    if (text.empty()) return {false, {}, Text_Colour::info};
    const fs::path path(text);
    if (!names_entry(path)) return error_check(texts::outdir::no_folder);
    if (names_file(path)) return error_check(texts::csvoutdir::is_file);
    if (auto refused = unwritable_folder(path)) return *refused;
    // Runs before the search for CSV files, since completing or undoing a commit can change what
    // "CSVs" contains.
    Page_Check result{true, finish_interrupted_commits(path), Text_Colour::info};
    if (!matching_files(path / "CSVs", ".csv").empty()) {
        // Appended, so the lines about a recovered commit stay visible above the warning, which
        // does not block the page.
        result.status += texts::outdir::csv_warning;
        result.colour = Text_Colour::warn;
    }
    set_csv_outdir(data, text);
    return result;
}

Page_Check check_filterdir(const std::string& text, JP_App_Data& data) {
    if (text.empty()) {
        data.csv_filterdir.clear();
        // Clearing the field gives up the separate choice: the next set_csv_outdir fills the
        // filter folder again.
        data.csv_filterdir_chosen = false;
        return {false, {}, Text_Colour::info};
    }
    const fs::path path(text);
    if (!names_entry(path)) return error_check(texts::outdir::no_folder);
    if (names_file(path)) return error_check(texts::filterdir::is_file);
    if (auto refused = unwritable_folder(path)) return *refused;
    Page_Check result{true, {}, Text_Colour::info};
    if (data.csv_outdir == text) {
        result.status = texts::filterdir::same_as_csv;
        result.colour = Text_Colour::info;
    }
    if (!matching_files(path, ".csv").empty()) {
        // Replaces the hint about the shared folder, as the warning matters more.
        result.status = texts::outdir::csv_warning;
        result.colour = Text_Colour::warn;
    }
    data.csv_filterdir = text;
    // Picking the output folder itself does not count as a choice, so the filter folder keeps
    // following later changes.
    data.csv_filterdir_chosen = data.csv_outdir != text;
    return result;
}

std::string format_label_date(Date_Time t) {
    const auto day = chr::floor<chr::days>(t);
    const chr::year_month_day ymd{day};
    const chr::hh_mm_ss time{t - day};
    return fmt::format("{:02}.{:02}.{:04} ({:02}:{:02}:{:02})", static_cast<unsigned>(ymd.day()),
                       static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

// Takes the calendar day's midnight as it stands, with no time zone conversion.
Date_Time start_of_day(chr::year_month_day day) { return Date_Time{chr::local_days{day}.time_since_epoch()}; }

// The last full second of the day, so a range from one day to the same day runs from 00:00:00 to
// 23:59:59 and is not reversed.
Date_Time end_of_day(chr::year_month_day day) {
    return start_of_day(day) + chr::hours{23} + chr::minutes{59} + chr::seconds{59};
}

Date_Time set_time_000000(int year) { return start_of_day(chr::year{year} / chr::January / 1); }

Date_Time set_time_235959(int year) { return end_of_day(chr::year{year} / chr::December / 31); }

// Counts back from the given year: 2024 gives 2024, 2023 and so on down to 2019.
std::array<int, 6> year_button_years(int creation_year) {
    std::array<int, 6> years{};
    for (std::size_t i = 0; i < years.size(); ++i) years[i] = creation_year - static_cast<int>(i);
    return years;
}

// The bounds are stored even when reversed, because both labels are built from them; callers must
// go by the returned check.
Date_Check check_filterdate(chr::year_month_day from, chr::year_month_day to, JP_App_Data& data) {
    data.filter_date_start = start_of_day(from);
    data.filter_date_end = end_of_day(to);
    Date_Check result;
    result.from_label = std::string(texts::filterdate::from_prefix) + format_label_date(*data.filter_date_start);
    result.to_label = std::string(texts::filterdate::to_prefix) + format_label_date(*data.filter_date_end);
    if (*data.filter_date_start > *data.filter_date_end) {
        result.check = error_check(texts::filterdate::reversed);
    } else {
        result.check = {true, {}, Text_Colour::error};
    }
    return result;
}

}  // namespace kfk::wizard
