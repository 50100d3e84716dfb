// The hand-over list: which files of a set go to the auditor, and the one
// digest over their list that a tax adviser writes on the hand-over page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/report_data.hpp"

namespace kfk::report {

/// The run's log inside the set folder, never one of the set's files.
inline constexpr std::string_view PARSING_LOG_NAME = "_Parsing.log";

/// The rule of the combined digest in one German sentence, as the page and
/// Bericht.json print it.
inline constexpr std::string_view HANDOVER_RULE =
    "Die Gesamt-Prüfsumme ist der SHA-256 eines Textes mit einer Zeile je Datei der Liste, "
    "„<SHA-256 in Kleinbuchstaben>  <Pfad>“ (zwei Leerzeichen, wie sha256sum sie schreibt), "
    "mit dem Pfad relativ zum Ordner des Exports und „/“ als Trenner (die Dokumente als "
    "„Dokumente/<Name>“), nach dem Pfad Byte für Byte sortiert und jede Zeile mit einem "
    "Zeilenvorschub (LF) beendet.";

/// The text the combined digest is taken of: one line a file,
/// "<sha256>  <path>\n", in the order given.
std::string handover_list_text(const std::vector<FileEntry>& files);

/// The hand-over facts out of the set's files as describe_folders() names
/// them (relative to the set's parent: "<set_name>/index.xml",
/// "Dokumente/<name>"): the 20 tables, index.xml, the DTD and the documents,
/// renamed to their path inside the set; the log apart; files of the user's
/// own left out.
HandoverFacts handover_facts(const std::vector<FileEntry>& set_files, std::string_view set_name);

/// Whether `name`, a file lying directly in the set folder, goes to the
/// auditor: one of the 20 tables, index.xml or the DTD.
bool is_handover_table_or_asset(std::string_view name);

}  // namespace kfk::report
