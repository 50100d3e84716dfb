/*
 * Reads index.xml of an export folder into a SetDescription: its tables and columns, the state of
 * its DTD, the errors found and the external references it asks for. read_set_description parses
 * the file from memory, notes the references, validates against the DTD lying beside it and then
 * reads the tables, even when the validation failed. While libxml2 parses, two scoped objects
 * direct its error messages and its load requests into local collections. The entity loader is
 * replaced for the whole process and refuses each request, so no parse here can fetch a further
 * resource by itself. Problems in the XML become fields of the result; files that cannot be read
 * or are too large raise exceptions.
 */
#include "validation/set_description.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

// What libxml2 allocates has to go back through its own functions. These deleters let unique_ptr
// do that on every way out, exceptions included.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct DtdFree {
    void operator()(xmlDtd* dtd) const { xmlFreeDtd(dtd); }
};
struct ValidFree {
    void operator()(xmlValidCtxt* ctxt) const { xmlFreeValidCtxt(ctxt); }
};

// libxml2 reports parse and validity errors through a handler of the calling
// thread; the messages are gathered here instead of going to the error stream.
struct ErrorCollector {
    // The kept messages, one per line, without a line end after the last.
    std::string text;
    // Counts the dropped messages too, so it can be larger than the number of lines in text.
    std::size_t count = 0;
};

// libxml2 calls this once per message, with the collector that was registered as user. The count
// rises before the test, so messages 1 to 20 are kept and the 21st and later ones only counted.
void collect_error(void* user, xmlError* error) {
    auto* collector = static_cast<ErrorCollector*>(user);
    // The first messages say what is wrong; a broken file can produce thousands.
    if (++collector->count > 20 || !error || !error->message) return;
    // libxml2 ends its messages with a line end; without stripping it, the joined text would have
    // blank lines between them.
    std::string_view message(error->message);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    if (!collector->text.empty()) collector->text += '\n';
    // A line number of 0 or less means that libxml2 knows no line, and the message then stands
    // alone.
    collector->text += error->line > 0 ? fmt::format("Zeile {}: {}", error->line, message) : std::string(message);
}

// Sends libxml2's messages to a collector for the life of this object. The collector must outlive
// it. The destructor clears the handler and does not restore an earlier one, so two of these must
// not be nested on a thread: the end of the inner one would silence the outer.
class ScopedErrorHandler {
public:
    explicit ScopedErrorHandler(ErrorCollector& collector) { xmlSetStructuredErrorFunc(&collector, collect_error); }
    ~ScopedErrorHandler() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;
};

// index.xml and the DTD are small; anything near this size is no description.
constexpr std::size_t DESCRIPTION_LIMIT = std::size_t{64} << 20;

// The files are read here and handed to libxml2 from memory: it takes a
// file name for a URI, and a folder named "Ausgabe Ü;1" is none.
std::string file_bytes(SetFile& file) { return file.read_all(DESCRIPTION_LIMIT); }

// The memory functions of libxml2 take the length as an int. Files read under the 64 MiB limit fit
// easily; the test keeps the conversion from wrapping should that limit be raised beyond 2 GiB.
int size_for_libxml(const std::string& bytes, const fs::path& file) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("Datei zu groß für die Prüfung: " + file.string());
    return static_cast<int>(bytes.size());
}

// Every resource libxml2 would fetch on its own (an external entity, an
// external subset, a catalog's file) comes through the entity loader. This
// one fetches nothing: it notes what was asked for on the calling thread, so
// that the request becomes a finding, and refuses.
thread_local std::vector<std::string>* asked_for = nullptr;

// Prefers the address and falls back to the public identifier, then to an empty string, so a
// request leaves a trace even without a name. The null result tells libxml2 that the resource
// could not be loaded.
xmlParserInputPtr refuse_to_load(const char* url, const char* id, xmlParserCtxtPtr) {
    if (asked_for) asked_for->emplace_back(url ? url : id ? id : "");
    return nullptr;
}

// The loader is a process-wide setting of libxml2, so it also applies to parses started elsewhere
// in the program. call_once lets several threads enter here together. Outside a ScopedRequests the
// loader still refuses, but notes nothing.
void install_refusing_loader() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuse_to_load);
    });
}

// Collects the requests of the current thread in the given vector, which must outlive this object.
// As with the error handler, the destructor resets to null, so these must not be nested.
class ScopedRequests {
public:
    explicit ScopedRequests(std::vector<std::string>& requests) { asked_for = &requests; }
    ~ScopedRequests() { asked_for = nullptr; }
    ScopedRequests(const ScopedRequests&) = delete;
    ScopedRequests& operator=(const ScopedRequests&) = delete;
};

// The same address can arrive by several ways, as DOCTYPE, as declared entity and as load request;
// one entry per pair of file and address is kept. The same address in index.xml and in the DTD
// gives two.
void add_reference(SetDescription& description, const std::string& file, std::string uri) {
    for (const ExternalReference& known : description.external_references)
        if (known.file == file && known.uri == uri) return;
    description.external_references.push_back({file, std::move(uri)});
}

// xmlHashScan passes a single pointer to its callback, so both targets travel in this struct. It
// only borrows them for the duration of the scan.
struct EntityScan {
    SetDescription* description;
    const std::string* file;
};

// Internal entities carry their text with them and point nowhere, so they are skipped. What
// remains refers to something outside the file and is reported even if the document never uses it.
void note_external_entity(void* payload, void* data, const xmlChar*) {
    const auto* entity = static_cast<const xmlEntity*>(payload);
    const auto* scan = static_cast<const EntityScan*>(data);
    if (!entity || entity->etype == XML_INTERNAL_GENERAL_ENTITY || entity->etype == XML_INTERNAL_PARAMETER_ENTITY ||
        entity->etype == XML_INTERNAL_PREDEFINED_ENTITY)
        return;
    const xmlChar* uri = entity->SystemID ? entity->SystemID : entity->ExternalID;
    add_reference(*scan->description, *scan->file, uri ? reinterpret_cast<const char*>(uri) : "");
}

// The external entities a DTD (or index.xml's own subset) declares.
void note_external_entities(const xmlDtd* dtd, const std::string& file, SetDescription& description) {
    if (!dtd) return;
    // General and parameter entities live in two separate tables, and a table is null when nothing
    // of its sort was declared.
    EntityScan scan{&description, &file};
    for (void* table : {dtd->entities, dtd->pentities})
        if (table) xmlHashScan(static_cast<xmlHashTablePtr>(table), note_external_entity, &scan);
}

// A DOCTYPE names its DTD by a plain file name beside index.xml; an address
// (http:, file:), an absolute path or one that climbs out points elsewhere.
bool points_outside(std::string_view system_id) {
    // A colon anywhere counts as an address, which also catches a drive letter.
    if (system_id.find(':') != std::string_view::npos) return true;
    const fs::path path(system_id);
    if (path.is_absolute() || system_id.starts_with('\\')) return true;
    // Normalising first judges where the path ends up: sub/../a.dtd becomes a.dtd and stays
    // inside, while sub/../../a.dtd becomes ../a.dtd and leads out.
    const fs::path normal = path.lexically_normal();
    return !normal.empty() && *normal.begin() == "..";
}

// Accepts null and skips text and comment nodes, which stand between the elements of an indented
// file.
bool is_element(const xmlNode* node, std::string_view name) {
    return node && node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name);
}

// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be chained without a test at each step.
const xmlNode* child(const xmlNode* parent, std::string_view name) {
    for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
        if (is_element(c, name)) return c;
    return nullptr;
}

// Keeps white space, because a delimiter or grouping symbol may itself be a blank or a tab that
// trimming would lose.
std::string raw_text(const xmlNode* node) {
    if (!node) return {};
    // The returned string belongs to the caller, so it is copied and then freed with libxml2's
    // function.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string trimmed_text(const xmlNode* node) {
    const std::string text = raw_text(node);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The whole text must be an unsigned number that fits: "12" gives 12, while "12a", "-1", an empty
// element and an overflow give no value. A null node does as well, so a missing element needs no
// test by the caller.
std::optional<std::size_t> number_of(const xmlNode* node) {
    const std::string text = trimmed_text(node);
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Numeric is tried first, then Date; a column with neither is text and keeps the default type.
ColumnDescription column_of(const xmlNode* node) {
    ColumnDescription column;
    column.name = trimmed_text(child(node, "Name"));
    column.primary_key = is_element(node, "VariablePrimaryKey");
    if (const xmlNode* numeric = child(node, "Numeric")) {
        column.type = ColumnType::numeric;
        if (const xmlNode* accuracy = child(numeric, "Accuracy")) {
            // An Accuracy without a readable number counts as 0 decimal places. ImpliedAccuracy is
            // looked at only when Accuracy is absent.
            column.accuracy = static_cast<int>(number_of(accuracy).value_or(0));
        } else if (const xmlNode* implied = child(numeric, "ImpliedAccuracy")) {
            column.accuracy = static_cast<int>(number_of(implied).value_or(0));
            column.implied_accuracy = true;
        }
    } else if (const xmlNode* date = child(node, "Date")) {
        column.type = ColumnType::date;
        column.date_format = trimmed_text(child(date, "Format"));
    } else {
        // No MaxLength, or an unreadable one, leaves the length without a value rather than at 0.
        column.max_length = number_of(child(node, "MaxLength"));
    }
    return column;
}

// Fields whose element is absent keep the defaults of TableDescription, which is why the symbols
// and delimiters are assigned only when found.
TableDescription table_of(const xmlNode* node) {
    TableDescription table;
    table.url = trimmed_text(child(node, "URL"));
    for (const char* encoding : {"UTF8", "ANSI", "Macintosh", "OEM", "UTF16", "UTF7"})
        if (child(node, encoding)) table.encoding = encoding;
    if (const xmlNode* symbol = child(node, "DecimalSymbol")) table.decimal_symbol = raw_text(symbol);
    if (const xmlNode* symbol = child(node, "DigitGroupingSymbol")) table.digit_grouping_symbol = raw_text(symbol);
    if (const xmlNode* range = child(node, "Range")) {
        // Without a readable From the range starts at record 1.
        table.range_from = number_of(child(range, "From")).value_or(1);
        if (const xmlNode* to = child(range, "To")) table.range_to = number_of(to);
        // Length is turned into an inclusive end and wins over To: From 2 with Length 10 gives 2 +
        // 10 - 1 = 11.
        if (const xmlNode* length = child(range, "Length"))
            if (const auto n = number_of(length)) table.range_to = table.range_from + *n - 1;
    }
    const xmlNode* layout = child(node, "VariableLength");
    // Without VariableLength there are no delimiters or columns to read; the table only records
    // whether it is declared as fixed length.
    if (!layout) {
        table.fixed_length = child(node, "FixedLength") != nullptr;
        return table;
    }
    if (const xmlNode* d = child(layout, "ColumnDelimiter")) table.column_delimiter = raw_text(d);
    if (const xmlNode* d = child(layout, "RecordDelimiter")) table.record_delimiter = raw_text(d);
    if (const xmlNode* d = child(layout, "TextEncapsulator")) table.text_encapsulator = raw_text(d);
    // One pass over both element names keeps the columns in document order. Two passes, one for
    // keys and one for the rest, could change the order.
    for (const xmlNode* c = layout->children; c; c = c->next)
        if (is_element(c, "VariableColumn") || is_element(c, "VariablePrimaryKey"))
            table.columns.push_back(column_of(c));
    return table;
}

// Keeps the tables in document order, with repeated entries left in, so that a later check can
// still see them.
void read_tables(const xmlDoc* doc, SetDescription& description) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    for (const xmlNode* media = root ? root->children : nullptr; media; media = media->next) {
        if (!is_element(media, "Media")) continue;
        for (const xmlNode* table = media->children; table; table = table->next)
            if (is_element(table, "Table")) description.tables.push_back(table_of(table));
    }
}

// Fills the DTD fields of the description. Without a DOCTYPE that names a file it returns at once
// and dtd_name keeps its default.
void validate_against_dtd(xmlDoc* doc, const fs::path& set_folder, SetDescription& description) {
    const xmlDtd* internal = doc->intSubset;
    if (!internal || !internal->SystemID) return;
    description.dtd_name = reinterpret_cast<const char*>(internal->SystemID);
    if (points_outside(description.dtd_name)) add_reference(description, "index.xml", description.dtd_name);
    // Only a DTD beside index.xml counts: the set must be complete without a network.
    const fs::path dtd_name = fs::path(description.dtd_name).filename();
    if (dtd_name.empty()) return;
    SetFile dtd_file = open_set_file(set_folder, dtd_name);
    // Set before the test, so that a caller can tell a missing DTD from a link or a pipe in its
    // place.
    description.dtd_kind = dtd_file.kind();
    if (!dtd_file.readable()) return;
    description.dtd_present = true;
    ErrorCollector errors;
    std::vector<std::string> requests;
    std::unique_ptr<xmlDtd, DtdFree> dtd;
    {
        const ScopedErrorHandler handler(errors);
        const ScopedRequests asking(requests);
        // Must live until the parse has ended, as the input buffer is built on its memory.
        const std::string bytes = file_bytes(dtd_file);
        xmlParserInputBuffer* input = xmlParserInputBufferCreateMem(
            bytes.data(), size_for_libxml(bytes, dtd_file.path()), XML_CHAR_ENCODING_NONE);
        if (!input) throw std::bad_alloc();
        // xmlIOParseDTD takes the buffer over, also when it fails. It loads
        // external parameter entities by its nature; the refusing loader
        // keeps that from reaching anything.
        dtd.reset(xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_NONE));
    }
    const std::string dtd_text = dtd_name.string();
    note_external_entities(dtd.get(), dtd_text, description);
    // Requests are taken over before the test for a failed parse, because a refused load may be
    // the very reason for the failure.
    for (std::string& uri : requests) add_reference(description, dtd_text, std::move(uri));
    if (!dtd) {
        description.dtd_errors = "DTD nicht lesbar: " + errors.text;
        return;
    }
    std::unique_ptr<xmlValidCtxt, ValidFree> context(xmlNewValidCtxt());
    if (!context) throw std::bad_alloc();
    // The same collector as for the parse of the DTD: the limit of 20 messages covers both steps,
    // and a failed validation also shows what the parse reported. The first handler ended with its
    // block, so the two do not nest.
    const ScopedErrorHandler handler(errors);
    if (!xmlValidateDtd(context.get(), doc, dtd.get()))
        description.dtd_errors = errors.text.empty() ? std::string("ungültig") : errors.text;
}

}  // namespace

// The loader must be installed before the first parse, or libxml2 would use its own.
SetDescription read_set_description(const fs::path& set_folder) {
    install_refusing_loader();
    SetDescription description;
    SetFile index = open_set_file(set_folder, "index.xml");
    // As with the DTD, the kind is kept even when the file cannot be read, and present stays at
    // its default in that case.
    description.index_kind = index.kind();
    if (!index.readable()) return description;
    description.present = true;
    ErrorCollector errors;
    std::vector<std::string> requests;
    std::unique_ptr<xmlDoc, DocFree> doc;
    {
        const ScopedErrorHandler handler(errors);
        const ScopedRequests asking(requests);
        // No network, no entity expansion, no external subset: index.xml is
        // data from elsewhere.
        const std::string bytes = file_bytes(index);
        // The name given here is only a label for messages. Without the recovery option libxml2
        // returns null for a document that is not well-formed, so no half-read tree reaches the
        // steps below.
        doc.reset(xmlReadMemory(bytes.data(), size_for_libxml(bytes, index.path()), "index.xml", nullptr,
                                XML_PARSE_NONET));
    }
    for (std::string& uri : requests) add_reference(description, "index.xml", std::move(uri));
    if (!doc) {
        description.parse_error = errors.text.empty() ? std::string("nicht lesbar") : errors.text;
        return description;
    }
    note_external_entities(doc->intSubset, "index.xml", description);
    validate_against_dtd(doc.get(), set_folder, description);
    // Runs whatever the validation found, so the table files can be checked although index.xml
    // breaks its DTD.
    read_tables(doc.get(), description);
    return description;
}

}  // namespace kfk::validation
