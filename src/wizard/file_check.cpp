/*
 * Checks a list of files one after another or on several threads, repairs those it can, and words
 * the outcome for the user. An inspector turns a path into a finding, and take_finding sorts the
 * findings into one result, from which the status texts are made. The parallel check takes its
 * findings in list order, so its lists and log read like those of the serial one. Both can be
 * stopped between files, and what was checked until then stays in the result.
 */
#include "wizard/file_check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "conversion/dry_run.hpp"
#include "core/ordered_work.hpp"
#include "core/platform/file_handle.hpp"
#include "core/output_capture.hpp"
#include "core/path_text.hpp"
#include "core/system_errors.hpp"
#include "repair/file_ops.hpp"
#include "repair/json_fixer.hpp"
#include "wizard/folder_check.hpp"
#include "wizard/texts.hpp"

namespace kfk::wizard {

namespace t = texts::files;
namespace r = texts::check_report;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t SHOWN_PATH_CHARS = 50;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

template <typename... Args>
std::string text(std::string_view pattern, Args&&... args) {
    return fmt::format(fmt::runtime(pattern), std::forward<Args>(args)...);
}

// Where the repair engine keeps the original of a file it repairs: beside
// the file itself, a link followed.
fs::path backup_path(const fs::path& path) {
    // The link is resolved first, so the backup lies beside the real file, which may be in another
    // folder than the path the user chose.
    fs::path backup = repair::link_target(path);
    backup += ".broken";
    return backup;
}

// The backup's name as the user finds it: beside the file, its name alone.
std::string shown_backup(const fs::path& path, const fs::path& backup) {
    // When a link led to another folder the bare name would mislead, so the full path is shown.
    return backup.parent_path() == path.parent_path() ? path_text(backup.filename()) : path_text(backup);
}

std::string shown_name(const fs::path& path) { return path_text(path.filename()); }

std::optional<std::string> open_problem(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) return describe_system_error(ec.value());
    if (fs::is_directory(status)) return describe_system_error(EISDIR);
    // Pipes and devices are turned away before the open, since opening a pipe for reading can wait
    // for a writer.
    if (!fs::is_regular_file(status)) return std::string(r::not_regular);
    // Only a real open shows whether the file can be read; errno is used at once, before another
    // call can change it.
    std::FILE* file = platform::open_read_stream(path);
    if (!file) return describe_system_error(errno);
    std::fclose(file);
    return std::nullopt;
}

template <typename Lines>
void add_listed(std::string& out, const Lines& lines) {
    std::size_t listed = 0;
    for (const auto& line : lines) {
        // Each line brings its own line break in front, so the text before it must not end with
        // one. Past the limit a single line gives the number left out: seven lines over a limit of
        // five would list five and report two.
        if (listed++ == MAX_LISTED_FILES) {
            out += '\n';
            out += text(r::more_files, lines.size() - MAX_LISTED_FILES);
            return;
        }
        out += "\n" + line;
    }
}

}  // namespace

// Meant to be asked after a repair has failed: it tests the obstacles in turn and names the first
// one found. Only when the file is readable, its folder writable and no backup in the way is the
// content itself called not repairable.
std::string repair_failure_reason(const fs::path& path) {
    const fs::path target = repair::link_target(path);
    if (const auto problem = open_problem(target)) return text(r::cannot_read, *problem);
    // A bare file name has an empty parent path, which stands for the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (const auto problem = folder_write_problem(folder)) return text(r::repair_no_write, path_text(folder), *problem);
    const fs::path backup = backup_path(path);
    if (repair::entry_exists(backup)) return text(r::backup_exists, shown_backup(path, backup));
    return std::string(r::not_repairable);
}

File_Inspector wizard_file_inspector() {
    // The engine is held by a shared pointer because std::function needs a copyable callable;
    // copies of one inspector therefore share one engine.
    auto fixer = std::make_shared<JsonFixer>(JsonFixerOptions{});
    return [fixer](const fs::path& path) {
        // A repair killed between its two moves is completed first: the
        // file is a repaired one then, its original in the backup.
        const fs::path backup = backup_path(path);
        const InterruptedRepair interrupted = fixer->complete_interrupted_repair(path);
        if (interrupted == InterruptedRepair::failed)
            return File_Finding{false, std::nullopt, text(r::interrupted_repair, shown_backup(path, backup))};
        // The engine says 0 for a valid and for a repaired file alike; only
        // a repair leaves a backup that was not there before.
        const bool had_backup = interrupted == InterruptedRepair::none && repair::entry_exists(backup);
        if (fixer->process_file(path) != 0) return File_Finding{false, std::nullopt, repair_failure_reason(path)};
        File_Finding finding;
        if (!had_backup && repair::entry_exists(backup)) finding.backup = backup;
        // A file can be valid or repaired and still be refused by the trial conversion. The reason
        // then names the backup, as the user would not otherwise learn that the file was changed.
        if (const std::optional<std::string> refusal = dry_run_closing(path)) {
            finding.usable = false;
            finding.reason = finding.backup ? text(r::repaired_then, *refusal, shown_backup(path, backup)) : *refusal;
        }
        return finding;
    };
}

namespace {

// What one file's check comes to, caught whatever the engine throws.
File_Finding inspect(const File_Inspector& inspector, const fs::path& path) {
    try {
        return inspector(path);
    } catch (const std::exception& e) {
        // Whatever went wrong inside the engine, this file is not usable.
        return {false, std::nullopt, text(r::check_failed, e.what())};
    } catch (...) {
        return {false, std::nullopt, std::string(r::unreadable)};
    }
}

// Each path goes into either good or broken. A repaired file is listed in addition to good, while
// the backup of an unusable file appears only in its reason.
void take_finding(File_Check_Result& result, const fs::path& path, File_Finding&& finding) {
    if (finding.usable) {
        result.good.push_back(path);
        if (finding.backup) result.repaired.push_back({path, *finding.backup});
    } else {
        result.broken.push_back(path);
        result.defects.push_back({path, std::move(finding.reason)});
    }
}

// Whether two entries of the list may be one file on disk: the same file
// reached twice, or a file with further hard links.
bool may_share_a_file(const std::vector<fs::path>& todo) {
    // Two workers on one file would both try to repair it and meet at the same backup name, so the
    // parallel check falls back to the serial one when this returns true.
    std::set<fs::path> seen;
    for (const fs::path& path : todo) {
        const fs::path target = repair::link_target(path);
        std::error_code ec;
        // On failure hard_link_count returns the largest value, which is above 1, so ec has to be
        // tested as well. A count above 1 is enough, even if the other name is not in the list.
        if (fs::hard_link_count(target, ec) > 1 && !ec) return true;
        fs::path key = fs::weakly_canonical(target, ec);
        // If the path cannot be resolved on disk, its normalised absolute text serves as the key.
        if (ec) key = fs::absolute(target, ec).lexically_normal();
        if (!seen.insert(std::move(key)).second) return true;
    }
    return false;
}

// One file's check on a thread of its own: its finding and what its engine
// logged meanwhile, said when its turn comes.
struct Checked_File {
    // Stays false if a stop came before the check; that is how take tells an untouched file from a
    // checked one.
    bool begun = false;
    File_Finding finding;
    CapturedOutput said;
};

}  // namespace

File_Check_Result check_Files(const std::vector<fs::path>& todo, const File_Inspector& inspector,
                              const Check_Progress& progress, const Check_Stop& stop) {
    File_Check_Result result;
    std::size_t n = 0;
    for (const fs::path& path : todo) {
        if (stop && stop()) {
            result.cancelled = true;
            break;
        }
        // Counted and announced before the inspection, so the message names the file being worked
        // on.
        result.checked = ++n;
        if (progress) progress(n, todo.size(), progress_File_Message(n, todo.size(), path));
        take_finding(result, path, inspect(inspector, path));
    }
    return result;
}

File_Check_Result check_Files_In_Parallel(const std::vector<fs::path>& todo, const Inspector_Maker& make_inspector,
                                          const Check_Progress& progress, const Check_Stop& stop, unsigned jobs) {
    if (jobs == 0) jobs = usable_cores();
    // There are never more workers than files. An empty list gives 0 jobs and takes the serial
    // path below.
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, todo.size()));
    if (jobs <= 1 || may_share_a_file(todo)) return check_Files(todo, make_inspector(), progress, stop);
    std::vector<File_Inspector> inspectors;
    // Each worker gets an inspector of its own, so no engine is used by two threads at once.
    for (unsigned w = 0; w < jobs; ++w) inspectors.push_back(make_inspector());

    File_Check_Result result;
    const auto announce = [&](std::size_t i) {
        // Here i counts from 0 while the message counts from 1. An index past the end is ignored,
        // which lets take announce the next file even after the last one.
        if (progress && i < todo.size()) progress(i + 1, todo.size(), progress_File_Message(i + 1, todo.size(), todo[i]));
    };
    const std::function<Checked_File(std::size_t, unsigned)> check = [&](std::size_t i, unsigned worker) {
        Checked_File file;
        // Asked within the workers' function, so stop must bear calls from several threads.
        if (stop && stop()) return file;
        file.begun = true;
        {
            // The inner block ends the capture before file is returned. Replaying the output in
            // take keeps the log in list order.
            const CaptureScope capture(file.said);
            file.finding = inspect(inspectors[worker], todo[i]);
        }
        return file;
    };
    // Every file whose check began is taken, also after a stop: a file the
    // engine repaired must be reported, even one begun after the stopped one.
    const std::function<bool(std::size_t, Checked_File&)> take = [&](std::size_t i, Checked_File& file) {
        if (!file.begun) {
            result.cancelled = true;
            return true;
        }
        file.said.replay();
        ++result.checked;
        take_finding(result, todo[i], std::move(file.finding));
        // Names the file whose result is awaited next, though its check may already be under way
        // or done. After a stop nothing more is announced.
        if (!result.cancelled) announce(i + 1);
        return true;
    };
    announce(0);
    produce_in_parallel_consume_in_order(todo.size(), jobs, check, take);
    return result;
}

std::string check_Status_Text(const File_Check_Result& result, std::size_t total) {
    std::string out = result.cancelled ? text(r::cancelled, result.checked, total) + "\n" : std::string();
    const std::size_t repaired = result.repaired.size();
    if (!result.broken.empty()) {
        out += broken_Status_Text(result.broken.size(), total);
        if (repaired > 0) {
            out += '\n';
            out += text(r::repaired_count, repaired, total);
        }
    } else {
        out += repaired > 0 ? text(r::all_good_repaired, repaired, total) : std::string(t::status_all_good);
    }
    std::vector<std::string> lines;
    for (const Repaired_File& file : result.repaired)
        lines.push_back(text(r::repaired_file, shown_name(file.path), shown_backup(file.path, file.backup)));
    add_listed(out, lines);
    // Emptied for the second list, so that repaired and broken files each have the full limit of
    // listed lines.
    lines.clear();
    for (const Broken_File& file : result.defects) lines.push_back(text(r::broken_file, shown_name(file.path), file.reason));
    add_listed(out, lines);
    return out;
}

Check_Status_Parts check_Status_Parts(const File_Check_Result& result, std::size_t total) {
    // With no broken files everything goes into main and the second part stays empty. Otherwise
    // main holds the defects, and repaired files get a text of their own.
    if (result.broken.empty()) return {check_Status_Text(result, total), {}};
    Check_Status_Parts parts;
    if (result.cancelled) parts.main = text(r::cancelled, result.checked, total) + "\n";
    parts.main += broken_Status_Text(result.broken.size(), total);
    std::vector<std::string> lines;
    for (const Broken_File& file : result.defects) lines.push_back(text(r::broken_file, shown_name(file.path), file.reason));
    add_listed(parts.main, lines);
    if (result.repaired.empty()) return parts;
    parts.repaired = text(r::repaired_count, result.repaired.size(), total);
    lines.clear();
    for (const Repaired_File& file : result.repaired)
        lines.push_back(text(r::repaired_file, shown_name(file.path), shown_backup(file.path, file.backup)));
    add_listed(parts.repaired, lines);
    return parts;
}

File_Checker json_fixer_checker() {
    // One engine for the whole check, as its log is set up per engine.
    auto fixer = std::make_shared<JsonFixer>(JsonFixerOptions{});
    return [fixer](const fs::path& path) { return fixer->process_file(path); };
}

File_Check_Result check_Files(const std::vector<fs::path>& todo, const File_Checker& checker,
                              const Check_Progress& progress, const Check_Stop& stop) {
    // Wraps a checker that knows only a return code: 0 becomes a default finding, any other code
    // the same general reason, and repairs are not reported. Capturing the checker by reference is
    // enough because the whole check ends before this call returns.
    return check_Files(
        todo,
        [&checker](const fs::path& path) {
            return checker(path) == 0 ? File_Finding{} : File_Finding{false, std::nullopt, std::string(r::unreadable)};
        },
        progress, stop);
}

std::string shown_Path_Name(const fs::path& path) {
    const std::string text = path_text(path);
    std::size_t chars = 0;
    // Walk back from the end, counting characters by their first bytes.
    for (std::size_t i = text.size(); i > 0; --i) {
        if (is_continuation_byte(text[i - 1])) continue;
        // At the 50th character from the end, i - 1 is its first byte, so the cut cannot split a
        // character. A path of 60 characters becomes three dots and its last 50; one of exactly 50
        // stays whole.
        if (++chars == SHOWN_PATH_CHARS) {
            const bool longer = std::any_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i - 1),
                                            [](char c) { return !is_continuation_byte(c); });
            return longer ? "..." + text.substr(i - 1) : text;
        }
    }
    return text;
}

std::string progress_File_Message(std::size_t n, std::size_t total, const fs::path& path) {
    return fmt::format(fmt::runtime(t::progress_file), n, total, shown_Path_Name(path));
}

std::string broken_Status_Text(std::size_t broken, std::size_t total) {
    return fmt::format(fmt::runtime(t::status_broken), broken, total);
}

std::string broken_Error_Text(std::size_t broken) {
    // Only the first part is a pattern; the rest is appended unformatted, so braces in it would be
    // shown as they are.
    return fmt::format(fmt::runtime(t::error_count), broken) + std::string(t::error_rest);
}

bool save_broken_file_list(const fs::path& file, const std::vector<fs::path>& broken) {
    // Text mode: the system's own line ends, as a support person expects them.
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out) return false;
    for (const fs::path& path : broken) out << path.string() << '\n';
    // Closing writes out what is still buffered, so an error such as a full disk may show only
    // now; the state is therefore read afterwards.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace kfk::wizard
