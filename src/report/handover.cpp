/*
 * Picks the files to hand over from the list of a set and takes one digest over all of them. Names
 * are first brought to "/" and split into folder and name, which decides whether an entry is the
 * log, a table or asset, a document, or is dropped. The chosen files are sorted before their list
 * is written as text and digested, so the same files give the same digest in whatever order they
 * came.
 */
#include "report/handover.hpp"

#include <algorithm>
#include <filesystem>

#include "core/assets.hpp"
#include "core/csv_set.hpp"
#include "core/sha256.hpp"

namespace kfk::report {

namespace {

constexpr std::string_view DOCUMENTS_FOLDER = "Dokumente";

// "<folder>/<name>" split into its two parts; false for any other shape
// (deeper paths, a bare name).
bool split_once(std::string_view path, std::string_view& folder, std::string_view& name) {
    const std::size_t slash = path.find('/');
    // "Dokumente/a.pdf" passes; "a.pdf", "a/b/c.pdf" and "a/" do not.
    if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) return false;
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
    return !name.empty();
}

// The name with "/" between its parts, whatever the system writes there.
std::string with_slashes(std::string name) {
    if constexpr (std::filesystem::path::preferred_separator != '/')
        std::replace(name.begin(), name.end(), static_cast<char>(std::filesystem::path::preferred_separator), '/');
    return name;
}

}  // namespace

bool is_handover_table_or_asset(std::string_view name) {
    return std::find(DSFINVK_CSV_FILES.begin(), DSFINVK_CSV_FILES.end(), name) != DSFINVK_CSV_FILES.end() ||
           is_asset_file_name(name);
}

std::string handover_list_text(const std::vector<FileEntry>& files) {
    std::string text;
    // The line format of `sha256sum`: digest, two spaces, name. Any change here changes
    // `list_sha256` too.
    for (const FileEntry& f : files) text += f.sha256 + "  " + f.name + "\n";
    return text;
}

HandoverFacts handover_facts(const std::vector<FileEntry>& set_files, std::string_view set_name) {
    HandoverFacts facts;
    for (const FileEntry& entry : set_files) {
        FileEntry f = entry;
        f.name = with_slashes(f.name);
        // Both views point into `f.name`, so `f` must not be changed while they are in use.
        std::string_view folder;
        std::string_view name;
        if (!split_once(f.name, folder, name)) continue;
        // The log is kept apart and does not enter the digest. Tables and assets lose their
        // folder, documents keep theirs.
        if (folder == set_name && name == PARSING_LOG_NAME)
            facts.log = f;
        else if (folder == set_name && is_handover_table_or_asset(name))
            facts.files.push_back({std::string(name), f.size, f.sha256});
        else if (folder == DOCUMENTS_FOLDER && is_document_file_name(name))
            facts.files.push_back(f);
    }
    // Byte order, as `LC_ALL=C sort` and the auditor's own tools sort.
    std::sort(facts.files.begin(), facts.files.end(),
              [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    Sha256 digest;
    digest.update(handover_list_text(facts.files));
    facts.list_sha256 = digest.hex_digest();
    return facts;
}

}  // namespace kfk::report
