/*
 * Produces the set of CSV files, each with a header row followed by semicolon-separated records.
 * write_row appends a record to the string of its table in a RowBuffer, and a CsvSet passes that
 * string to the table's BlockFile once a block has gathered. Rows can also be collected in a
 * separate RowBuffer and handed over with write_rows. The numeric value of a Table is the shared
 * index for names, headers, row strings and files, so these must stay in step. Finish with
 * close(), because the destructor hides write errors.
 */
#include "core/csv_set.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

namespace kfk {

// Indexed by the numeric value of Table, so an entry's position must match the enum. The order in
// which files are created is set separately in CREATION_ORDER.
const std::array<std::string_view, TABLE_COUNT> DSFINVK_CSV_FILES = {
    "references.csv",      "transactions.csv", "allocation_groups.csv", "transactions_vat.csv",
    "datapayment.csv",     "lines.csv",        "lines_vat.csv",         "itemamounts.csv",
    "subitems.csv",        "cashpointclosing.csv", "pa.csv",            "cashregister.csv",
    "location.csv",        "slaves.csv",       "tse.csv",               "vat.csv",
    "transactions_tse.csv", "businesscases.csv", "cash_per_currency.csv", "payment.csv",
};

namespace {

// Same index as DSFINVK_CSV_FILES. Every header starts with the three columns that write_row fills
// from a ClosingKey, in that order. The fields a caller passes after the key must match the
// remaining columns in number and order, as write_row does not compare them with the header.
constexpr std::array<std::string_view, TABLE_COUNT> HEADERS = {
    // references
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;REF_TYP;REF_NAME;REF_DATUM;REF_Z_KASSE_ID;REF_Z_NR;REF_BON_ID",
    // transactions
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;BON_NR;BON_TYP;BON_NAME;TERMINAL_ID;BON_STORNO;BON_START;BON_ENDE;"
    "BEDIENER_ID;BEDIENER_NAME;UMS_BRUTTO;KUNDE_NAME;KUNDE_ID;KUNDE_TYP;KUNDE_STRASSE;KUNDE_PLZ;KUNDE_ORT;"
    "KUNDE_LAND;KUNDE_USTID;BON_NOTIZ",
    // allocation_groups
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;ABRECHNUNGSKREIS",
    // transactions_vat
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;UST_SCHLUESSEL;BON_BRUTTO;BON_NETTO;BON_UST",
    // datapayment
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;ZAHLART_TYP;ZAHLART_NAME;ZAHLWAEH_CODE;ZAHLWAEH_BETRAG;BASISWAEH_BETRAG",
    // lines
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;GUTSCHEIN_NR;ARTIKELTEXT;POS_TERMINAL_ID;GV_TYP;GV_NAME;INHAUS;"
    "P_STORNO;AGENTUR_ID;ART_NR;GTIN;WARENGR_ID;WARENGR;MENGE;FAKTOR;EINHEIT;STK_BR",
    // lines_vat
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;UST_SCHLUESSEL;POS_BRUTTO;POS_NETTO;POS_UST",
    // itemamounts
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;TYP;UST_SCHLUESSEL;PF_BRUTTO;PF_NETTO;PF_UST",
    // subitems
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;POS_ZEILE;ZI_ART_NR;ZI_GTIN;ZI_NAME;ZI_WARENGR_ID;ZI_WARENGR;ZI_MENGE;"
    "ZI_FAKTOR;ZI_EINHEIT;ZI_UST_SCHLUESSEL;ZI_BASISPREIS_BRUTTO;ZI_BASISPREIS_NETTO;ZI_BASISPREIS_UST",
    // cashpointclosing
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;Z_BUCHUNGSTAG;TAXONOMIE_VERSION;Z_START_ID;Z_ENDE_ID;NAME;STRASSE;PLZ;ORT;LAND;"
    "STNR;USTID;Z_SE_ZAHLUNGEN;Z_SE_BARZAHLUNGEN",
    // pa
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;AGENTUR_ID;AGENTUR_NAME;AGENTUR_STRASSE;AGENTUR_PLZ;AGENTUR_ORT;AGENTUR_LAND;"
    "AGENTUR_STNR;AGENTUR_USTID",
    // cashregister
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;KASSE_BRAND;KASSE_MODELL;KASSE_SERIENNR;KASSE_SW_BRAND;KASSE_SW_VERSION;"
    "KASSE_BASISWAEH_CODE;KEINE_UST_ZUORDNUNG",
    // location
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;LOC_NAME;LOC_STRASSE;LOC_PLZ;LOC_ORT;LOC_LAND;LOC_USTID",
    // slaves
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;TERMINAL_ID;TERMINAL_BRAND;TERMINAL_MODELL;TERMINAL_SERIENNR;TERMINAL_SW_BRAND;"
    "TERMINAL_SW_VERSION",
    // tse
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;TSE_ID;TSE_SERIAL;TSE_SIG_ALGO;TSE_ZEITFORMAT;TSE_PD_ENCODING;TSE_PUBLIC_KEY;"
    "TSE_ZERTIFIKAT_I;TSE_ZERTIFIKAT_II",
    // vat
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SCHLUESSEL;UST_SATZ;UST_BESCHR",
    // transactions_tse
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;TSE_ID;TSE_TANR;TSE_TA_START;TSE_TA_ENDE;TSE_TA_VORGANGSART;TSE_TA_SIGZ;"
    "TSE_TA_SIG;TSE_TA_FEHLER;TSE_VORGANGSDATEN",
    // businesscases
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;GV_TYP;GV_NAME;AGENTUR_ID;UST_SCHLUESSEL;Z_UMS_BRUTTO;Z_UMS_NETTO;Z_UST",
    // cash_per_currency
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;ZAHLART_WAEH;ZAHLART_BETRAG_WAEH",
    // payment
    "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;ZAHLART_TYP;ZAHLART_NAME;Z_ZAHLART_BETRAG",
};

// Files are created in this order (audit tools sort by name, but a run that
// fails half-way leaves the same files every time).
constexpr std::array<Table, TABLE_COUNT> CREATION_ORDER = {
    Table::lines,          Table::lines_vat,      Table::subitems,         Table::location,
    Table::cashpointclosing, Table::cashregister, Table::slaves,           Table::pa,
    Table::vat,            Table::tse,            Table::businesscases,    Table::cash_per_currency,
    Table::payment,        Table::transactions,   Table::transactions_tse, Table::transactions_vat,
    Table::references,     Table::datapayment,    Table::itemamounts,      Table::allocation_groups,
};

// Header rows are written in creation order, except that references comes
// before transactions_vat.
constexpr std::array<Table, TABLE_COUNT> HEADER_ORDER = {
    Table::lines,          Table::lines_vat,      Table::subitems,         Table::location,
    Table::cashpointclosing, Table::cashregister, Table::slaves,           Table::pa,
    Table::vat,            Table::tse,            Table::businesscases,    Table::cash_per_currency,
    Table::payment,        Table::transactions,   Table::transactions_tse, Table::references,
    Table::transactions_vat, Table::datapayment,  Table::itemamounts,      Table::allocation_groups,
};

constexpr std::size_t index_of(Table t) noexcept { return static_cast<std::size_t>(t); }

}  // namespace

std::string_view file_name(Table t) noexcept { return DSFINVK_CSV_FILES[index_of(t)]; }

std::string_view header_row(Table t) noexcept { return HEADERS[index_of(t)]; }

// Counts separators, so a column name must not contain a semicolon: the header of
// allocation_groups has four and gives 5.
int column_count(Table t) noexcept {
    const std::string_view h = header_row(t);
    return static_cast<int>(std::count(h.begin(), h.end(), ';')) + 1;
}

// The rows of a table collect in its RowBuffer string and leave it through
// the table's file in whole blocks, without a second copy in the file.
CsvSet::CsvSet(const std::filesystem::path& dir) : dir_(dir) {
    // The size at which write_row calls drain; it has to be in place before the header rows go
    // through write_row below.
    full_at_ = BlockFile::BLOCK;
    // Every file is opened before any header is buffered. If one cannot be created, the
    // constructor throws and the files made before it stay behind empty.
    for (Table t : CREATION_ORDER) files_[index_of(t)].open(dir_ / file_name(t));
    for (Table t : HEADER_ORDER) write_row(t, {header_row(t)});
}

// A run that ends by an error still leaves every record written so far, each
// one whole, as writing row by row did.
CsvSet::~CsvSet() {
    // Only moves the buffered rows on; the files close afterwards, when the members are destroyed.
    // Each table has its own try, so a failure in one does not cost the others their rows.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i].is_open()) continue;
        try {
            flush(i);
        } catch (...) {  // NOLINT: the run reports its own error; this one only adds to it
        }
    }
}

// Fields are copied unchanged, so text containing a separator or line break must arrive already
// quoted. A header passes as one field because its separators are already inside.
void RowBuffer::write_row(Table t, std::initializer_list<std::string_view> fields) {
    std::string& out = rows_[index_of(t)];
    bool first = true;
    for (std::string_view f : fields) {
        if (!first) out += DEFAULT_SEPERATOR;
        first = false;
        out += f;
    }
    out += CSV_RECORD_END;
    if (out.size() >= full_at_) drain(index_of(t));
}

// One resize and straight copies: this is the conversion's innermost loop.
void RowBuffer::write_row(Table t, const ClosingKey& key, std::initializer_list<std::string_view> fields) {
    std::string& out = rows_[index_of(t)];
    // Two separators inside the key, one before each field, and two bytes for the line end. Key
    // "K1", "D", "7" with fields "ab" and "" gives 4 + 2 + 2 + 2 + 2 = 12 bytes: "K1;D;7;ab;" and
    // CR LF.
    std::size_t size = key.kasse_id.size() + key.erstellung.size() + key.z_nr.size() + 2 + fields.size() + 2;
    for (std::string_view f : fields) size += f.size();
    const std::size_t start = out.size();
    // May move the storage, so the write pointer is taken only afterwards. The size must equal
    // exactly what is copied below: too small overruns the string, too large leaves zero bytes in
    // the record.
    out.resize(start + size);
    char* p = out.data() + start;
    auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    put(key.kasse_id);
    *p++ = ';';
    put(key.erstellung);
    *p++ = ';';
    put(key.z_nr);
    for (std::string_view f : fields) {
        *p++ = ';';
        put(f);
    }
    *p++ = '\r';
    *p++ = '\n';
    // Checked only after the record is complete, so what drain passes on ends at a record
    // boundary.
    if (out.size() >= full_at_) drain(index_of(t));
}

// Keeps the strings' storage, so a buffer reused for the next closing need not grow again.
void RowBuffer::clear() noexcept {
    for (std::string& rows : rows_) rows.clear();
}

void CsvSet::flush_if_full(std::size_t table) {
    std::string& out = rows_[table];
    if (out.size() >= BlockFile::BLOCK) flush(table);
    else if (out.capacity() < BlockFile::BLOCK) out.reserve(BlockFile::BLOCK + 1024);
}

void CsvSet::flush(std::size_t table) {
    std::string& bytes = rows_[table];
    if (bytes.empty()) return;
    files_[table].write_through(bytes);
    bytes.clear();
}

// Reached from write_row once a table's rows amount to full_at_; a closed file is refused before
// anything is written.
void CsvSet::drain(std::size_t table) {
    if (!files_[table].is_open()) throw std::logic_error("CSV set is closed");
    flush(table);
}

// Takes over the rows of another buffer and leaves it empty for refilling. Rows land behind those
// already here, so closings must be handed over in the order they are to appear in the files.
void CsvSet::write_rows(RowBuffer& rows) {
    for (std::size_t table = 0; table < TABLE_COUNT; ++table) {
        std::string& more = rows.rows_[table];
        if (more.empty()) continue;
        if (!files_[table].is_open()) throw std::logic_error("CSV set is closed");
        std::string& out = rows_[table];
        // Compares the combined size: two halves of a block already take the direct path, as does
        // a single large batch.
        if (out.size() + more.size() < BlockFile::BLOCK) {
            out += more;  // small: gathered into one block with the next
            // The sum is below a block at this point, so the call only reserves room.
            flush_if_full(table);
        } else {
            // Straight from the closing's buffer into the file, after what
            // waits here: no copy, and `rows` keeps its room for the next.
            flush(table);
            files_[table].write_through(more);
        }
        more.clear();
    }
}

// Goes through all tables even when one fails with a system error, then throws the first such
// error, so a full disk does not keep the other files from being closed. Closed files are skipped,
// which makes a second call harmless.
void CsvSet::close() {
    std::exception_ptr first_error;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i].is_open()) continue;
        try {
            flush(i);
            files_[i].close();
        } catch (const std::system_error&) {
            if (!first_error) first_error = std::current_exception();
            // Assigning an empty BlockFile drops the descriptor and any pending bytes without
            // another write. The table then counts as closed, and the destructor does not try it
            // again.
            files_[i] = BlockFile();
        }
        // A new string gives the block's memory back, which clear() would keep. After a failure it
        // also discards the rows that could not be written.
        rows_[i] = std::string();
    }
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace kfk
