// What a set's own index.xml declares about its tables, read with libxml2 and
// checked against the DTD that the file names. The validation judges every
// table by this description, never by the set this program writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "validation/set_file.hpp"

namespace kfk::validation {

enum class ColumnType { alphanumeric, numeric, date };

/// One column as index.xml declares it.
struct ColumnDescription {
    std::string name;
    ColumnType type = ColumnType::alphanumeric;
    std::optional<std::size_t> max_length;  ///< AlphaNumeric: MaxLength, in characters
    int accuracy = 0;                       ///< Numeric: decimal places allowed (0 without Accuracy)
    bool implied_accuracy = false;          ///< Numeric: ImpliedAccuracy, written without decimal symbol
    std::string date_format;                ///< Date: Format, empty when not declared
    bool primary_key = false;               ///< declared as VariablePrimaryKey
};

/// One Table element. Texts are kept as declared, so that a notation this
/// reader cannot follow is reported rather than guessed.
struct TableDescription {
    std::string url;
    std::string encoding = "ANSI";  ///< UTF8, ANSI, UTF16, ... (GDPdU's default is ANSI)
    std::string decimal_symbol = ",";
    std::string digit_grouping_symbol = ".";
    std::string column_delimiter = ";";
    std::string record_delimiter = "\r\n";
    std::string text_encapsulator = "\"";
    std::size_t range_from = 1;
    std::optional<std::size_t> range_to;  ///< last record read (To, or From + Length - 1)
    bool fixed_length = false;            ///< FixedLength tables are not followed here
    std::vector<ColumnDescription> columns;
};

/// A declaration in index.xml or the DTD that points outside the set: an
/// external entity, an external DTD subset. It is named, never followed.
struct ExternalReference {
    std::string file;  ///< "index.xml" or the DTD's file name
    std::string uri;
};

/// index.xml as read: its tables, and what is wrong with the file itself.
struct SetDescription {
    bool present = false;
    SetFileKind index_kind = SetFileKind::missing;  ///< a link, pipe, ... is not read
    SetFileKind dtd_kind = SetFileKind::missing;
    std::vector<ExternalReference> external_references;
    std::string parse_error;      ///< not well-formed: libxml2's message; empty when fine
    std::string dtd_name;         ///< the system id of its DOCTYPE, empty when none
    bool dtd_present = false;
    std::string dtd_errors;       ///< validation messages; empty when valid
    std::vector<TableDescription> tables;
};

/// Reads `set_folder`/index.xml and validates it against the DTD it names,
/// looked up beside it only. Nothing outside the set is read: no network, no
/// external entity, no catalog; only regular files of the set are opened.
/// Expected faults are described in the result; only an unexpected failure
/// throws.
SetDescription read_set_description(const std::filesystem::path& set_folder);

}  // namespace kfk::validation
