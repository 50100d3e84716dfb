#include "core/side_files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/step_hook.hpp"
#include "core/system_errors.hpp"
#include "side_file_os.hpp"

namespace kfk {

namespace fs = std::filesystem;
namespace os = side_file_os;

const SideFileSpec& side_file_spec(SideFile kind) {
    const auto found = std::find_if(SIDE_FILES.begin(), SIDE_FILES.end(),
                                    [kind](const SideFileSpec& spec) { return spec.kind == kind; });
    if (found == SIDE_FILES.end()) throw std::logic_error("side_file_spec: kind without an entry in SIDE_FILES");
    return *found;
}

fs::path plain_set_folder(const fs::path& set_folder) {
    fs::path folder = fs::absolute(set_folder).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder;
}

namespace {

// A folder given with a trailing separator still names itself; "." and ".."
// name the folder they stand for.
fs::path named_folder(const fs::path& set_folder) {
    fs::path folder = set_folder.has_filename() ? set_folder : set_folder.parent_path();
    if (folder.filename() == "." || folder.filename() == "..") folder = plain_set_folder(folder);
    return folder;
}

// What a per-set name carries between its stem and its extension.
std::string name_tail(std::string_view set_name, unsigned number) {
    std::string tail = set_name == CONVERSION_SET_NAME ? std::string() : "_" + std::string(set_name);
    if (number > 1) tail += fmt::format("_{}", number);
    return tail;
}

}  // namespace

SideFilePlace side_file_place(const fs::path& set_folder) {
    const fs::path folder = named_folder(set_folder);
    fs::path parent = folder.parent_path();
    if (parent.empty()) parent = ".";
    return {parent, path_text(folder.filename()), 1};
}

std::string side_file_name(SideFile kind, const SideFilePlace& place) {
    const SideFileSpec& spec = side_file_spec(kind);
    if (spec.naming != SideFileNaming::per_set) {
        if (spec.naming == SideFileNaming::conversion_pattern)
            throw std::logic_error("side_file_name: the hand-over archive's name is made by its writer");
        return std::string(spec.stem) + std::string(spec.extension);
    }
    return std::string(spec.stem) + name_tail(place.set_name, place.number) + std::string(spec.extension);
}

fs::path side_file_path(SideFile kind, const SideFilePlace& place) {
    return place.folder / path_from_text(side_file_name(kind, place));
}

bool is_side_file_of(std::string_view file_name, std::string_view set_name) {
    const bool conversion = set_name == CONVERSION_SET_NAME;
    for (const SideFileSpec& spec : SIDE_FILES) {
        switch (spec.naming) {
        case SideFileNaming::per_set:
            if (file_name == std::string(spec.stem) + name_tail(set_name, 1) + std::string(spec.extension)) return true;
            break;
        case SideFileNaming::conversion_only:
            if (conversion && file_name == std::string(spec.stem) + std::string(spec.extension)) return true;
            break;
        case SideFileNaming::conversion_pattern:
            if (conversion && file_name.size() > spec.stem.size() + spec.extension.size() &&
                file_name.starts_with(spec.stem) && file_name.ends_with(spec.extension))
                return true;
            break;
        }
    }
    return false;
}

SideFilePlaces::SideFilePlaces(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

// Names are told apart by their tails: a tail given out once in a folder is
// taken for every kind, since all per-set kinds put the same tail between
// their stem and extension. A set "Export_2" after two sets "Export" so gets
// the tail "_Export_2_2" and no name twice.
SideFilePlace SideFilePlaces::place_for(const fs::path& set_folder) {
    SideFilePlace place = side_file_place(set_folder);
    if (folder_) place.folder = *folder_;
    std::set<std::string>& taken = taken_[plain_set_folder(place.folder)];
    while (!taken.insert(name_tail(place.set_name, place.number)).second) ++place.number;
    return place;
}

// ------------------------------------------------------------- the writer

namespace {

std::atomic<unsigned long> temporaries_made{0};

// A folder or anything else that is no plain file in a side file's place
// is left as it is: the user put it there.
void refuse_unless_plain_file(const fs::path& target) {
    switch (os::entry_kind(target)) {
    case os::EntryKind::none:
    case os::EntryKind::regular: return;
    case os::EntryKind::link: throw FileSystemError("Verwenden", target, ELOOP);
    case os::EntryKind::folder: throw FileSystemError("Verwenden", target, EISDIR);
    case os::EntryKind::other:
        throw std::runtime_error(
            fmt::format("Verwenden von {} fehlgeschlagen: keine reguläre Datei", path_text(target)));
    }
}

// "<prefix><process>-<n>": the process that made it, if a number follows.
std::optional<unsigned long> maker_of(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    unsigned long process = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
        return std::nullopt;
    return process;
}

// Temporaries whose maker no longer runs were left by a kill: they go.
// Those of running writers (this process's among them) stay.
void remove_stale_temporaries(const fs::path& target) {
    const std::string prefix = side_file_temporary_prefix(path_text(target.filename()));
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        const std::optional<unsigned long> maker = maker_of(name, prefix);
        if (!maker || os::process_may_run(*maker)) continue;
        const os::EntryKind kind = os::entry_kind(it->path());
        if (kind == os::EntryKind::regular || kind == os::EntryKind::link) os::remove_name(it->path());
    }
}

}  // namespace

std::string side_file_temporary_prefix(std::string_view target_name) {
    return "." + std::string(target_name) + ".neu-";
}

SideFileWriter::SideFileWriter(fs::path target) : target_(std::move(target)) {
    refuse_unless_plain_file(target_);
    remove_stale_temporaries(target_);
    const std::string prefix = side_file_temporary_prefix(path_text(target_.filename()));
    for (;;) {
        temporary_ = target_.parent_path() /
                     path_from_text(fmt::format("{}{}-{}", prefix, os::current_process(), ++temporaries_made));
        handle_ = os::create_exclusive(temporary_);
        if (handle_ >= 0) return;
        // A name taken (a planted file, a link) is passed over, never opened.
        if (handle_ != -EEXIST) throw FileSystemError("Anlegen", target_, -handle_);
    }
}

SideFileWriter::~SideFileWriter() {
    if (committed_) return;
    if (handle_ >= 0) os::close_handle(handle_);
    os::remove_name(temporary_);
}

void SideFileWriter::write(std::string_view bytes) {
    if (handle_ < 0) throw std::logic_error("SideFileWriter::write after commit");
    if (const int error = os::write_all(handle_, bytes)) throw_write_error(target_, error);
}

void SideFileWriter::commit() {
    if (handle_ < 0) throw std::logic_error("SideFileWriter::commit twice");
    const int error = os::sync_and_close(handle_);
    handle_ = -1;
    if (error) throw_write_error(target_, error);
    // Something may have been put in its place meanwhile; the rename would
    // only replace a link, but a planted entry is the user's to look at.
    refuse_unless_plain_file(target_);
    at_step("side-file:" + path_text(target_.filename()));
    if (const int rename_error = os::rename_over(temporary_, target_)) throw_write_error(target_, rename_error);
    committed_ = true;
}

void write_side_file(const fs::path& target, std::string_view bytes) {
    SideFileWriter writer(target);
    writer.write(bytes);
    writer.commit();
}

std::map<fs::path, std::string> remove_side_files_of_old_set(const fs::path& set_folder,
                                                             const std::set<SideFile>& written_anew) {
    const SideFilePlace place = side_file_place(set_folder);
    std::set<std::string> kept;
    for (const SideFile kind : written_anew)
        if (side_file_spec(kind).naming != SideFileNaming::conversion_pattern) kept.insert(side_file_name(kind, place));
    const bool keep_archives = written_anew.contains(SideFile::handover_zip);
    const SideFileSpec& archive = side_file_spec(SideFile::handover_zip);

    std::map<fs::path, std::string> failures;
    std::error_code ec;
    for (fs::directory_iterator it(place.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (!is_side_file_of(name, place.set_name) || kept.contains(name)) continue;
        if (keep_archives && name.starts_with(archive.stem) && name.ends_with(archive.extension)) continue;
        const os::EntryKind kind = os::entry_kind(it->path());
        if (kind != os::EntryKind::regular && kind != os::EntryKind::link) continue;
        if (const int error = os::remove_name(it->path())) failures[it->path()] = describe_system_error(error);
    }
    if (ec) failures[place.folder] = describe_system_error(ec.value());
    return failures;
}

void remove_side_files_after_commit(const fs::path& set_folder, const std::set<SideFile>& written_anew) {
    for (const auto& [file, reason] : remove_side_files_of_old_set(set_folder, written_anew))
        log::warning(fmt::format("WARNING: {} gehört zu einem früheren Satz und konnte nicht entfernt "
                                 "werden: {}",
                                 path_text(file), reason));
}

}  // namespace kfk
