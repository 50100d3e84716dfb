/*
 * Copies a finished CSV set into a second one, keeping the rows whose closing number or creation
 * time lies within two bounds. The two text bounds are first turned into one ordered range plus a
 * folder name, and that range then decides on the rows of the files in the set. Filtered tables
 * collect in a staging folder, which is committed to its final name once all tables and the asset
 * files are there. The export lock is held from before the recovery of interrupted commits until
 * the function returns. A table that fails ends the run with a failed result, whereas bad
 * arguments and errors while finishing the set are thrown.
 */
#include "postprocessing/sub_parser.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>

#include "core/assets.hpp"
#include "core/console.hpp"
#include "core/csv_set.hpp"
#include "core/export_folder.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/side_files.hpp"
#include "core/csv_table.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SUBSET_FAILED = "WARNING:Could not subset the following file: ";

// The range in the form the row test needs. by_date tells which pair of bounds is filled; the
// other pair keeps its defaults and must not be consulted. The filled pair is stored with the
// lower value first, whatever order the user gave.
struct FilterBounds {
    bool by_date = false;
    std::int64_t z_nr_from = 0;
    std::int64_t z_nr_to = 0;
    std::string date_from;  // ISO texts, compared as plain text
    std::string date_to;
    std::string folder_name;
};

// One date in three forms: the groups as typed for the console, the ISO text for comparing with
// rows, and a form without colons for the folder name, since Windows does not allow colons there.
struct DateBound {
    std::vector<std::string> digit_groups;
    std::string iso;   // 2023-12-31T23:59:59
    std::string name;  // 20231231-235959
};

// The run log stays attached for a later run, but its file is flushed and
// closed whenever the filter ends, also by an error.
struct LogCloser {
    LogCloser() = default;
    LogCloser(const LogCloser&) = delete;
    LogCloser& operator=(const LogCloser&) = delete;
    ~LogCloser() { log::root().close_file_outputs(); }
};

std::int64_t z_nr_bound(const std::string& text, std::string_view which) {
    std::int64_t n = 0;
    if (!parse_whole_number(text, n))
        throw std::invalid_argument(
            fmt::format("Ungültige {} Grenze der Z-Nr.: \"{}\" ist keine ganze Zahl.", which, text));
    return n;
}

// Cuts out the runs of ASCII digits and treats everything else as a separator, so "31/12/2023" and
// "31.12.2023" both give 31, 12 and 2023. Text without digits gives an empty list.
std::vector<std::string> digit_groups_of(std::string_view text) {
    std::vector<std::string> groups;
    std::size_t pos = 0;
    while ((pos = text.find_first_of("0123456789", pos)) != std::string_view::npos) {
        // The last group may reach the end of the text, where the search gives npos; the minimum
        // turns that into the text's length.
        const std::size_t end = std::min(text.find_first_not_of("0123456789", pos), text.size());
        groups.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return groups;
}

// Gives -1 for a group too large for int, which the range check in date_bound then rejects.
// Leading zeros do no harm: "08" is 8.
int small_number(const std::string& digits) {
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && end == digits.data() + digits.size() ? n : -1;
}

// Day, month and year are the first three digit groups; a date is taken from
// 00:00:00 (lower bound) or up to 23:59:59 (upper bound), without time zone.
DateBound date_bound(const std::string& text, bool upper, std::string_view which) {
    DateBound bound;
    bound.digit_groups = digit_groups_of(text);
    // Further groups, such as a time of day, are accepted but do not influence the bound.
    if (bound.digit_groups.size() < 3)
        throw std::invalid_argument(fmt::format(
            "Ungültiges {} Datum: \"{}\" enthält nicht Tag, Monat und Jahr.", which, text));
    const int day = small_number(bound.digit_groups[0]);
    const int month = small_number(bound.digit_groups[1]);
    const int year = small_number(bound.digit_groups[2]);
    // A -1 from small_number is raised to 0 before the cast, as it would otherwise become a huge
    // unsigned value. The check below still sees the original number; ok() adds the calendar, so
    // 30/2/2023 is refused.
    const date::year_month_day ymd{date::year{year}, date::month(static_cast<unsigned>(std::max(month, 0))),
                                   date::day(static_cast<unsigned>(std::max(day, 0)))};
    if (day < 1 || month < 1 || year < 1 || year > 9999 || !ymd.ok())
        throw std::invalid_argument(
            fmt::format("Ungültiges {} Datum: \"{}\" ist kein gültiges Datum.", which, text));
    const std::string_view time = upper ? "23:59:59" : "00:00:00";
    // Zero padding and the limit of four year digits make text order equal time order. As an upper
    // bound, 5/3/2023 becomes 2023-03-05T23:59:59, and 20230305-235959 in the folder name.
    bound.iso = fmt::format("{:04}-{:02}-{:02}T{}", year, month, day, time);
    bound.name = fmt::format("{:04}{:02}{:02}-{}", year, month, day, upper ? "235959" : "000000");
    return bound;
}

std::string group_list(const std::vector<std::string>& groups) {
    std::string text = "[";
    for (std::size_t i = 0; i < groups.size(); ++i) text += (i ? ", '" : "'") + groups[i] + "'";
    return text + "]";
}

FilterBounds z_nr_bounds(const SubParserArgs& args) {
    FilterBounds bounds;
    const std::int64_t from = z_nr_bound(args.n1, "untere");
    const std::int64_t to = z_nr_bound(args.n2, "obere");
    say(fmt::format("Z-Nr. von:  {}", from));
    say(fmt::format("Z-Nr. bis:  {}", to));
    bounds.z_nr_from = std::min(from, to);
    bounds.z_nr_to = std::max(from, to);
    // The name keeps the order given while the range is sorted: bounds 20 and 10 select closings
    // 10 to 20 but write to CSVs_Z20-Z10.
    bounds.folder_name = fmt::format("CSVs_Z{}-Z{}", from, to);
    return bounds;
}

FilterBounds date_bounds(const SubParserArgs& args) {
    FilterBounds bounds;
    bounds.by_date = true;
    const DateBound from = date_bound(args.n1, false, "unteres");
    const DateBound to = date_bound(args.n2, true, "oberes");
    say("Zeit von:  " + group_list(from.digit_groups));
    say("Datum von:  " + from.iso);
    say("Zeit bis:  " + group_list(to.digit_groups));
    say("Datum bis:  " + to.iso);
    bounds.date_from = std::min(from.iso, to.iso);
    bounds.date_to = std::max(from.iso, to.iso);
    bounds.folder_name = fmt::format("CSVs_{}_{}", from.name, to.name);
    return bounds;
}

// Only Z_NR and, in "Date" mode, Z_ERSTELLUNG decide; they are the fields
// of a row the filter looks at.
std::vector<std::size_t> filter_columns(const CsvHeader& header, const FilterBounds& bounds, const fs::path& file) {
    // The order matters: row_passes reads Z_NR as field 0 and Z_ERSTELLUNG as field 1.
    std::vector<std::size_t> columns{column_index(header, "Z_NR", file)};
    if (bounds.by_date) columns.push_back(column_index(header, "Z_ERSTELLUNG", file));
    return columns;
}

// `row` holds Z_NR and, in "Date" mode, Z_ERSTELLUNG.
bool row_passes(const CsvRow& row, const FilterBounds& bounds, const fs::path& file) {
    std::int32_t z_nr = 0;
    // Checked before the mode is looked at, so an unreadable Z_NR fails the file in "Date" mode
    // too.
    if (!parse_whole_number(row.fields[0], z_nr))
        throw std::runtime_error(fmt::format("Z_NR \"{}\" in line {} of {} is not a 32-bit whole number",
                                             row.fields[0], row.line_number, file.string()));
    // Both ends belong to the range. The 64-bit bounds may exceed what a row's 32-bit number can
    // hold; the comparison widens the row's value.
    if (!bounds.by_date) return bounds.z_nr_from <= z_nr && z_nr <= bounds.z_nr_to;
    // Plain text comparison: the date and time as written count, any offset
    // is ignored. An empty creation time sorts before every bound.
    const std::string_view erstellung = row.fields[1];
    return bounds.date_from <= erstellung && erstellung <= bounds.date_to;
}

// Streams one file through the filter into `target`. The rows go into a
// temporary file first, so a file that fails leaves no half-written table
// in the unfinished set.
void filter_file(const fs::path& source, const fs::path& target, const FilterBounds& bounds) {
    // concat changes the path it is called on, hence the copy. The temporary file lies beside its
    // target, so the rename stays within one folder.
    const fs::path partial = fs::path(target).concat(".part");
    try {
        // Declared inside the try block so that the writer is already destroyed when the handler
        // removes the partial file.
        BlockFile writer(partial);
        copy_csv_rows(
            source, writer, [&](const CsvHeader& header) { return filter_columns(header, bounds, source); },
            [&](const CsvRow& row) { return row_passes(row, bounds, source); });
        writer.close();
        fs::rename(partial, target);
    } catch (...) {
        // The error_code overload keeps a failed removal from replacing the exception that is
        // rethrown.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

void check_arguments(const SubParserArgs& args) {
    if (args.csv_in_dir.empty()) throw std::invalid_argument("run_sub_parser csv_in_dir is empty.");
    if (args.csv_out_dir.empty()) throw std::invalid_argument("run_sub_parser csv_out_dir is empty.");
    if (args.filter_mode != "ZNR" && args.filter_mode != "Date")
        throw std::invalid_argument(fmt::format("run_sub_parser filter_mode {} is invalid.", args.filter_mode));
}

}  // namespace

RunResult run_sub_parser(const SubParserArgs& args) {
    // Declared first and therefore destroyed last, after the lock has been released and on every
    // way out.
    const LogCloser close_log_at_end;
    log::info("INFO:Filterung gestartet: " + now_for_log());
    check_arguments(args);
    const ExportLock lock(args.csv_out_dir);
    for (const std::string& record : recover_interrupted_commits(args.csv_out_dir)) log::info(record);
    // check_arguments has let through only "ZNR" and "Date", so the other branch means "Date". An
    // invalid bound throws here, before a staged set is begun.
    const FilterBounds bounds = args.filter_mode == "ZNR" ? z_nr_bounds(args) : date_bounds(args);

    const fs::path subset_dir = args.csv_out_dir / bounds.folder_name;
    const StagedSet set = begin_staged_set(subset_dir);
    for (std::string_view name : DSFINVK_CSV_FILES) {
        const fs::path source = args.csv_in_dir / name;
        say("Filter, am Einlesen von Datei: " + source.string());
        try {
            filter_file(source, set.work / name, bounds);
        } catch (const std::exception& e) {
            // The cause goes to the console because the returned message names only the file.
            say(std::string("DEBUG EXCEPTION: ") + e.what());
            const std::string message = std::string(SUBSET_FAILED).append(name);
            log::warning(message);
            abandon_staged_set(set, e.what(), false);
            // Carries the staging folder, not subset_dir, as nothing has been committed in this
            // run.
            return {false, message, set.work};
        }
    }
    try {
        // The assets must be in the staging folder before the commit, so that the set appears
        // under its final name complete.
        copy_assets_into(set.work, set.documents_work);
        commit_staged_set(set, false);
        remove_side_files_after_commit(set.target);
    } catch (const std::exception& e) {
        abandon_staged_set(set, e.what(), false);
        throw;
    }
    log::info("INFO:Filterung beendet: " + now_for_log());
    return {true, "\nGefilterte CSVs in: " + subset_dir.string(), subset_dir};
}

}  // namespace kfk
