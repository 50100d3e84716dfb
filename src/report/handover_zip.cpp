/*
 * Packs the tables, assets and documents of a set into one zip archive, placed beside the set's
 * folder. The name comes from the registers and business dates of the closings, the contents from
 * the set's folder and the documents folder next to it. The archive is written through a
 * `SideFileWriter` and committed as the last step.
 */
#include "report/handover_zip.hpp"

#include <algorithm>
#include <set>

#include "core/assets.hpp"
#include "core/ordered_work.hpp"
#include "core/path_text.hpp"
#include "core/side_files.hpp"
#include "report/handover.hpp"

namespace kfk::report {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DOCUMENTS_FOLDER = "Dokumente";

bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One "_" for every character (not byte) that has no place in a file name
// that every system and every mail program keeps as it is.
std::string name_part(std::string_view text) {
    // "Café 1" becomes "Caf__1": the two bytes of "é" give one "_", the space another. Dots are
    // replaced as well.
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xc0) == 0x80) continue;  // the rest of a character already replaced
        out += is_ascii_alnum(c) || c == '-' || c == '_' ? c : '_';
    }
    return out;
}

// The plain files of a folder that `belongs` names, by file name.
std::vector<fs::path> files_in(const fs::path& folder, bool (*belongs)(std::string_view)) {
    std::vector<fs::path> files;
    // A missing folder gives an empty list, not an error, so a set without documents can still be
    // packed.
    if (!fs::is_directory(fs::symlink_status(folder))) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink() && belongs(path_text(entry.path().filename())))
            files.push_back(entry.path());
    return files;
}

}  // namespace

std::string handover_zip_name(const std::vector<ClosingFacts>& closings) {
    std::set<std::string> registers;
    std::string first;
    std::string last;
    for (const ClosingFacts& c : closings) {
        registers.insert(c.register_id);
        // A closing without a date still counts for the registers but leaves the period alone.
        if (c.business_date.empty()) continue;
        // Dates are compared as text, which is their order in time only when written year first,
        // as in "2024-01-31".
        if (first.empty() || c.business_date < first) first = c.business_date;
        if (last.empty() || c.business_date > last) last = c.business_date;
    }
    // Three registers give "3-Kassen". Without closings the name is "DSFinV-K_0-Kassenp__.zip".
    const std::string who = registers.size() == 1 ? name_part(*registers.begin())
                                                  : std::to_string(registers.size()) + "-Kassen";
    return "DSFinV-K_" + who + "_" + name_part(first) + "_" + name_part(last) + ".zip";
}

std::vector<zip::Source> handover_sources(const fs::path& set_folder) {
    std::vector<zip::Source> sources;
    // Tables and assets lie at the top of the archive, documents under their folder: the same
    // names that `handover_facts` lists.
    for (const fs::path& file : files_in(set_folder, is_handover_table_or_asset))
        sources.push_back({path_text(file.filename()), file});
    for (const fs::path& file : files_in(set_folder.parent_path() / DOCUMENTS_FOLDER, is_document_file_name))
        sources.push_back({std::string(DOCUMENTS_FOLDER) + "/" + path_text(file.filename()), file});
    // A directory is read in no fixed order; sorting gives the same files the same order in each
    // archive.
    std::sort(sources.begin(), sources.end(), [](const zip::Source& a, const zip::Source& b) { return a.name < b.name; });
    return sources;
}

fs::path write_handover_zip(const fs::path& set_folder, const std::vector<ClosingFacts>& closings, int jobs) {
    // The documents and the archive's place are both found through `parent_path()`, so both must
    // start from this one form of the path.
    const fs::path folder = plain_set_folder(set_folder);
    SideFileWriter out(folder.parent_path() / handover_zip_name(closings));
    zip::write_archive(out, handover_sources(folder), jobs > 0 ? static_cast<unsigned>(jobs) : usable_cores());
    // Reached only if the whole archive was written; an exception before it skips the commit.
    out.commit();
    return out.target();
}

}  // namespace kfk::report
