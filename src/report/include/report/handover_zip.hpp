// The hand-over archive beside a conversion's set: index.xml, the DTD and the
// 20 tables at its root, the documents under "Dokumente/", nothing else (no
// log, no files of the user's own), the same bytes for the same set.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/report_facts.hpp"
#include "core/zip_archive.hpp"

namespace kfk::report {

/// "DSFinV-K_<Z_KASSE_ID>_<first Z_BUCHUNGSTAG>_<last Z_BUCHUNGSTAG>.zip", or
/// "DSFinV-K_<n>-Kassen_<first>_<last>.zip" for several registers. Every
/// character of the register id but letters, digits, "-" and "_" becomes "_".
std::string handover_zip_name(const std::vector<ClosingFacts>& closings);

/// The files of the set that go into the archive, sorted by their name in it.
std::vector<zip::Source> handover_sources(const std::filesystem::path& set_folder);

/// Writes the archive beside `set_folder` through the side-file writer (whole
/// or absent), its files deflated on `jobs` threads (0: every core), and
/// gives its path. Throws an error with a German description.
std::filesystem::path write_handover_zip(const std::filesystem::path& set_folder,
                                         const std::vector<ClosingFacts>& closings, int jobs = 0);

}  // namespace kfk::report
