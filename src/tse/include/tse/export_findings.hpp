// What the cross-check of a TSE's own export with a DSFinV-K set finds: one
// list of findings, each with the TSE and, where known, the transaction, its
// closing and its receipt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kfk::tse {

enum class FindingKind {
    row_without_log,    ///< a set row whose Finish log the export lacks
    log_without_row,    ///< a Finish log in the set's range without its row
    value_differs,      ///< a value of a row that is not the log's
    duplicate_in_set,   ///< one TANR twice in the set
    duplicate_in_tar,   ///< one TANR twice in the export (a restarted counter)
    unfinished,         ///< started, never finished
    counter_gap,        ///< signature counters missing inside a full export
    invalid_signature,  ///< a log message whose signature does not verify
    not_checked,        ///< what cannot be checked (no certificate, unknown algorithm, time format)
    foreign_member,     ///< a member that is no log message and no certificate
    name_mismatch,      ///< a file name that states other values than its content
    chain,              ///< the certificate chain inside the export
    other_tse,          ///< an export's TSE that the set does not hold
};

enum class FindingSeverity { error, warning, info };

struct ExportFinding {
    FindingSeverity severity = FindingSeverity::warning;
    FindingKind kind = FindingKind::foreign_member;
    std::string tse;  ///< serial in lower-case hex, empty where none applies
    std::optional<std::uint64_t> tanr;
    std::string z_nr;
    std::string bon_id;
    std::string text;  ///< German
};

/// Text of the input (a member name, a client id) as findings show it:
/// control characters written as "\n", "\r", "\x1b", so that a terminal
/// shows text and never takes a command from it.
std::string printable_text(std::string_view text);

/// Whether a finding makes the cross-check fail (exit status 1): a value
/// that differs, a row without its log, a Finish log in range without its
/// row, an invalid signature.
bool fails_cross_check(const ExportFinding& finding);

}  // namespace kfk::tse
