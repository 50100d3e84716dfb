// The files a job writes beside a set, never inside it: the validation's and
// the signature check's full lists, the export report and, with them, what
// describes one set for the user who hands it on. They are whole or absent:
// each is written into a new file of its own name in the same folder and
// renamed into place, so a kill leaves the previous file as it was, and a
// link or anything but a plain file in its place is refused, never written
// through. When a conversion commits a new set, the side files of the old one
// go, so that no verdict of another run stands beside it.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kfk {

/// Every kind of side file this program writes.
enum class SideFile {
    validation_log,  ///< "_Validierung.log", "_Validierung_<folder>.log"
    tse_check_log,   ///< "_TSE-Pruefung.log", "_TSE-Pruefung_<folder>.log"
    tse_export_log,  ///< "_TSE-Abgleich.log", "_TSE-Abgleich_<folder>.log"
    report_page,     ///< "Bericht.html", beside "CSVs" only
    report_data,     ///< "Bericht.json", beside "CSVs" only
    handover_zip,    ///< "DSFinV-K_<...>.zip", beside "CSVs" only
};

/// How a kind's name follows from the set folder it describes.
enum class SideFileNaming {
    per_set,            ///< "<stem><ext>" beside "CSVs", "<stem>_<folder><ext>" beside any other set
    conversion_only,    ///< "<stem><ext>", only beside a conversion's "CSVs"
    conversion_pattern, ///< "<stem>" followed by any name and "<ext>", only beside "CSVs"
};

struct SideFileSpec {
    SideFile kind;
    std::string_view stem;
    std::string_view extension;
    SideFileNaming naming;
};

/// The one list of side files.
inline constexpr std::array<SideFileSpec, 6> SIDE_FILES{{
    {SideFile::validation_log, "_Validierung", ".log", SideFileNaming::per_set},
    {SideFile::tse_check_log, "_TSE-Pruefung", ".log", SideFileNaming::per_set},
    {SideFile::tse_export_log, "_TSE-Abgleich", ".log", SideFileNaming::per_set},
    {SideFile::report_page, "Bericht", ".html", SideFileNaming::conversion_only},
    {SideFile::report_data, "Bericht", ".json", SideFileNaming::conversion_only},
    {SideFile::handover_zip, "DSFinV-K_", ".zip", SideFileNaming::conversion_pattern},
}};

/// The name of the folder that holds a conversion's set.
inline constexpr std::string_view CONVERSION_SET_NAME = "CSVs";

const SideFileSpec& side_file_spec(SideFile kind);

/// Where the side files of one set go, and what their names carry.
struct SideFilePlace {
    std::filesystem::path folder;  ///< beside the set, or a folder the user chose
    std::string set_name;          ///< the set folder's own name ("CSVs", "CSVs_Z12-Z15")
    unsigned number = 1;           ///< 2, 3, ...: a further set of the same name in one run
};

/// The set folder with a trailing separator or "." steps taken off, made absolute.
std::filesystem::path plain_set_folder(const std::filesystem::path& set_folder);

/// The place beside `set_folder` (in its parent folder), number 1.
SideFilePlace side_file_place(const std::filesystem::path& set_folder);

/// The file name of a per-set kind: "_Validierung.log" for "CSVs",
/// "_Validierung_<set name>.log" for any other, and "_2", "_3" before the
/// extension for a further set of one name ("_Validierung_2.log",
/// "_Validierung_Export_2.log"). Kinds with a fixed name give that name.
std::string side_file_name(SideFile kind, const SideFilePlace& place);

/// `place.folder` / side_file_name(kind, place).
std::filesystem::path side_file_path(SideFile kind, const SideFilePlace& place);

/// Whether `file_name`, standing beside the set folder `set_name`, is a side
/// file describing that set (of the number 1). Only names made for that very
/// folder count: "_Validierung_CSVs_Z1-Z5.log" is no side file of "CSVs".
bool is_side_file_of(std::string_view file_name, std::string_view set_name);

/// Hands out the places of the sets one run checks, so that no two of them
/// share a side file: beside each set, or all in `folder` when one is given;
/// a set whose names are taken in its place already gets the next free number.
class SideFilePlaces {
public:
    explicit SideFilePlaces(std::optional<std::filesystem::path> folder = std::nullopt);
    SideFilePlace place_for(const std::filesystem::path& set_folder);

private:
    std::optional<std::filesystem::path> folder_;
    std::map<std::filesystem::path, std::set<std::string>> taken_;  // place folder -> name tails given out
};

/// A side file being written. The bytes go into a new file of a unique name
/// beside the target (created exclusively, never through a link); commit()
/// renames it into place. Until then the previous file stands whole, and a
/// writer dropped without commit() removes its temporary. Temporaries left by
/// processes that were killed are removed when the writer begins.
///
/// Throws FileSystemError naming the target when a symbolic link stands in its
/// place (in the conversion's words for a refused link), and an error naming
/// it when a folder or any other entry but a plain file does.
class SideFileWriter {
public:
    explicit SideFileWriter(std::filesystem::path target);
    ~SideFileWriter();
    SideFileWriter(const SideFileWriter&) = delete;
    SideFileWriter& operator=(const SideFileWriter&) = delete;

    /// Appends bytes; throws FileSystemError naming the target on failure.
    void write(std::string_view bytes);
    /// Makes the bytes durable and puts the file in place.
    void commit();

    [[nodiscard]] const std::filesystem::path& target() const noexcept { return target_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int handle_ = -1;
    bool committed_ = false;
};

/// The whole side file at once.
void write_side_file(const std::filesystem::path& target, std::string_view bytes);

/// The temporaries' names: "._Validierung.log.neu-<process>-<n>".
std::string side_file_temporary_prefix(std::string_view target_name);

/// Right after a new set is committed at `set_folder`: removes the side files
/// beside it that are named after that folder (is_side_file_of), except the
/// kinds in `written_anew` that this job has written for the new set already.
/// A link goes as a link; folders and other entries that are no plain file
/// stay (their writer refuses them). Gives the files that could not be
/// removed, with the reason, for the caller to report.
std::map<std::filesystem::path, std::string> remove_side_files_of_old_set(
    const std::filesystem::path& set_folder, const std::set<SideFile>& written_anew = {});

/// What a conversion or a filtered export calls right after its commit:
/// remove_side_files_of_old_set(), with a warning in the log for every file
/// that stays although it describes the old set. Takes no lock of its own, so
/// it never stands in the way of the job's.
void remove_side_files_after_commit(const std::filesystem::path& set_folder,
                                    const std::set<SideFile>& written_anew = {});

}  // namespace kfk
