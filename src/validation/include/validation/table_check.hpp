// Validation of one table of a set: the file against its Table element, each
// value against its column, and each row against the tables it links to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <string>
#include <string_view>

#include "validation/finding_sink.hpp"
#include "validation/key_set.hpp"
#include "validation/set_description.hpp"
#include "validation/set_file.hpp"

namespace kfk::validation {

/// The tables other tables link to (DSFinV-K's relations; index.xml declares
/// none). They are read first, in this order, so that their keys are known.
enum class TableRole { other, cashpointclosing, vat, tse, pa, slaves, transactions, lines };

/// A table's file name as the rules know it: without folder, in lower case.
std::string lower_file_name(std::string_view url);
/// The role of a table by its file name.
TableRole role_of(std::string_view url);

/// The keys of the tables read so far. A target that was not read (missing,
/// unreadable, without its key columns) leaves its links unchecked.
struct LinkIndex {
    KeySet closings;
    bool closings_read = false;
    std::vector<std::string> closing_z_nr;  // Z_NR of each closing of cashpointclosing.csv, by number
    KeySet vat_keys;
    bool vat_read = false;
    std::vector<std::string> vat_names;        // by VAT key number: the key with its UST_BESCHR, the register's own name
    std::vector<std::uint32_t> vat_closings;   // the closing of each VAT key
    KeySet tse_ids;
    bool tse_read = false;
    PairKeys receipts;
    bool receipts_read = false;
    std::vector<long long> receipt_gross;  // UMS_BRUTTO in cents by receipt number; NO_AMOUNT: none
    // By receipt number: BON_TYP "Beleg", which the closing's sums count, another
    // type of DSFinV-K's list, or a type outside it (the sums are doubtful).
    enum class ReceiptKind : std::uint8_t { sale, other, unknown };
    std::vector<ReceiptKind> receipt_kind;
    std::vector<long long> closing_payments;  // Z_SE_ZAHLUNGEN in cents by closing number
    std::vector<long long> closing_cash;      // Z_SE_BARZAHLUNGEN
    // The columns the sums need in the key tables: Z_SE_ZAHLUNGEN and
    // Z_SE_BARZAHLUNGEN, UMS_BRUTTO, BON_TYP.
    bool closing_figures_declared = false;
    bool receipt_gross_declared = false;
    bool receipt_types_declared = false;
    LineKeys lines;
    bool lines_read = false;
    // Agencies of pa.csv and terminals of slaves.csv, by closing.
    KeySet agencies;
    bool agencies_read = false;
    KeySet terminals;
    bool terminals_read = false;
    // Targets with rows not read for their structure: their links are left
    // unchecked, so that a broken row causes no findings in other tables.
    std::vector<std::string> incomplete;
    // Closings and receipts that rows name although their own table does
    // not hold them: numbered after the known ones, so that the rows below
    // them still link to each other.
    KeySet unknown_closings;
    PairKeys unknown_receipts{FIRST_UNKNOWN_RECEIPT};
};

/// An amount that is empty or no number.
inline constexpr long long NO_AMOUNT = INT64_MIN;

/// The closings of cashpointclosing.csv a table has rows of: DSFinV-K
/// wants some tables filled for every closing.
struct TableCoverage {
    bool read = false;           ///< every row was read, with the closing key
    bool rows_left_out = false;  ///< some were not, for their structure or the Range
    std::vector<bool> closings;
    // datapayment.csv: the payments of the receipts of type "Beleg" per closing
    // in cents, all and those of type Bar; a closing with a value that was
    // not read as a number is doubtful and not compared.
    bool summed = false;  // the receipts were known, and the columns there
    std::vector<long long> paid;
    std::vector<long long> paid_cash;
    std::vector<bool> doubtful;
    // businesscases.csv and transactions_vat.csv: gross per VAT key (its
    // number in vat.csv), the latter over the receipts of type "Beleg"; a
    // closing with a row not counted is doubtful.
    bool vat_summed = false;
    bool amounts_declared = false;          // the key and amount columns its sums per closing need
    bool receipt_amounts_declared = false;  // transactions_vat.csv: BON_BRUTTO and BON_ID, for the receipt's sum
    std::vector<long long> gross_per_vat;
    std::vector<bool> closing_doubtful;
    // Tables with BON_ID (lines.csv, datapayment.csv): the receipts of
    // transactions.csv with rows here, one bit each, and the closings with
    // rows naming a receipt transactions.csv lacks (their receipts are not
    // judged: the row's receipt key is the fault).
    bool receipts_tracked = false;
    std::vector<bool> receipts;
    std::vector<bool> naming_unknown_receipts;
    // vat.csv, businesscases.csv and cash_per_currency.csv: the closings
    // cashpointclosing.csv lacks, each with its first row. The conversion
    // writes these three tables alone for a closing without payment types,
    // which is told once per closing rather than once per row.
    struct UnknownClosing {
        std::string key;  // Z_KASSE_ID;Z_ERSTELLUNG;Z_NR
        std::string z_nr;
        std::size_t line = 0;
    };
    std::vector<UnknownClosing> unknown_closings;
    KeySet unknown_closings_seen;
};

/// Checks the table's file (which exists) against its description. With
/// `index_shared` other tables are checked against the same index at the
/// same time, and this one leaves the index as it is (it must be none of
/// the tables others link to).
void check_table(SetFile file, const TableDescription& table, LinkIndex& links, FindingSink& sink,
                 bool index_shared = false, TableCoverage* coverage = nullptr);

}  // namespace kfk::validation
