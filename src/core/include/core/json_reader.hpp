// Reading fiscal JSON closing files into the document type: the whole file,
// the UTF-8 check, the backslash pre-pass, then decoding.
#pragma once

#include <filesystem>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/backslash_prepass.hpp"
#include "core/json_value.hpp"

namespace kfk {

/// A text that is not one valid JSON document.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ReadOutcome {
    ok,
    open_failed,   // the file cannot be opened (missing, a folder, no permission)
    read_failed,   // opened, but reading failed or the bytes are not UTF-8
    invalid_json,  // read, but the text after the pre-pass is not valid JSON
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::ok;
    /// Description of the failure (empty on success).
    std::string error;
    json::Document document;
    /// The file's bytes as read, before any pre-pass; empty when it could not
    /// be read. Lies in the reader's buffer: valid until its next read.
    std::string_view bytes;
};

/// Reads and decodes closing files. Keeps its parser and buffers between
/// files, so one reader should serve a whole run. The memory of a document
/// goes back to its reader for the next one: a reader and its documents
/// belong to one thread.
class JsonFileReader {
public:
    JsonFileReader();
    ~JsonFileReader();
    JsonFileReader(const JsonFileReader&) = delete;
    JsonFileReader& operator=(const JsonFileReader&) = delete;

    /// Reads the whole file, checks UTF-8, applies the backslash pre-pass and
    /// decodes. Never throws for bad input; only std::bad_alloc escapes.
    ReadResult read(const std::filesystem::path& path);
    /// Like read(), with the same outcome for every file, but without keeping
    /// the document (the readability check only needs the verdict).
    ReadResult check(const std::filesystem::path& path);
    /// Like read(), but the document's texts stay where the parser put them
    /// in this reader instead of being copied into the document: a tenth of
    /// the decoding saved. The document is valid only until this reader
    /// reads, checks or decodes again, and never beyond the reader: for a
    /// run that converts one closing after the other.
    ReadResult read_transient(const std::filesystem::path& path);

    /// Decodes a JSON text (no pre-pass). Throws JsonDecodeError.
    json::Document decode(std::string_view text);
    /// Decodes `text` (no pre-pass) where it lies: the parser's padding is
    /// appended for the parse and removed again, so a text with spare
    /// capacity is never copied. Throws JsonDecodeError.
    json::Document decode_in_place(std::string& text);

private:
    enum class Build { verdict, document, document_on_reader_texts };
    ReadResult read_file(const std::filesystem::path& path, Build build);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A reader lent for one phase of a run and kept for the next: the
/// readability check's readers then serve the conversion, so their buffers
/// (several times the size of the largest file) take their page faults once,
/// not once per phase. Lending and giving back are safe from any thread.
class BorrowedReader {
public:
    BorrowedReader();
    ~BorrowedReader();
    BorrowedReader(const BorrowedReader&) = delete;
    BorrowedReader& operator=(const BorrowedReader&) = delete;

    JsonFileReader& operator*() const noexcept { return *reader_; }
    JsonFileReader* operator->() const noexcept { return reader_.get(); }

private:
    std::unique_ptr<JsonFileReader> reader_;
};

/// Frees the readers kept for the next phase: the end of a run.
void release_spare_readers() noexcept;

/// A message when `path` names something other than a regular file (a
/// folder, a device, a pipe or a socket), which a run refuses before it
/// writes anything; nothing for a regular or a missing file.
std::optional<std::string> refuse_unless_regular_file(const std::filesystem::path& path);

/// Convenience for tests and small texts: decodes `text` (no pre-pass) into a
/// heap-owned value, independent of any reader.
json::Value parse_json(std::string_view text);

}  // namespace kfk
