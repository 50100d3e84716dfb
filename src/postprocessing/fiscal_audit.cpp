/*
 * Checks a finished CSV set in one folder and prints the findings to the console. It first
 * compares the turnover in businesscases.csv with the sums of the receipt rows in
 * transactions_vat.csv, then tests closing, receipt and line numbers for gaps and repetitions.
 * Receipt ids have to be collected from transactions.csv before the VAT rows are read, because
 * those rows are filtered by id. Differences do not end the run, but an unreadable value or a
 * missing file does, leaving the part already printed on the console.
 */
#include "postprocessing/fiscal_audit.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/console.hpp"
#include "postprocessing/audit_fields.hpp"
#include "postprocessing/conformity.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

struct BusinessCaseRow {
    UtcInstant z_erstellung{};
    std::int32_t z_nr = 0;
    // Kept and compared as text, so "1" and "01" would be two different keys.
    std::string ust_schluessel;
    float z_ums_brutto = 0;
};

/// Receipt turnover per creation time and VAT key, summed from the amounts as
/// written and taken as a 32-bit value for the comparison. Every VAT key of
/// transactions_vat.csv counts for every creation time with a receipt row,
/// with the sum 0 where that closing has no receipt row of the key.
struct ReceiptTurnover {
    // Holds a pair only if some receipt row had it; a missing pair counts as 0 when instants and
    // vat_keys both know their half.
    std::map<std::pair<UtcInstant, std::string>, double> sums;
    std::set<UtcInstant> instants;
    std::set<std::string> vat_keys;
};

// One row to report. It borrows the business case row, so the vector it points into must stay
// alive and unchanged until the table is printed.
struct Difference {
    const BusinessCaseRow* row;
    // False when nothing could be compared; bon_brutto is then a mere 0 and its table cell stays
    // empty.
    bool has_receipt_sum;
    float bon_brutto;
};

std::vector<BusinessCaseRow> read_business_cases(const fs::path& file) {
    std::vector<BusinessCaseRow> rows;
    // The numbers passed to the accessors are positions in this list of names, not in the file, so
    // list and lambda must change together.
    read_audit_rows(file, {"Z_ERSTELLUNG", "Z_NR", "UST_SCHLUESSEL", "Z_UMS_BRUTTO"}, [&](const AuditRow& r) {
        rows.push_back({r.instant(0), r.int32(1), r.text(2), static_cast<float>(r.amount(3))});
    });
    return rows;
}

std::unordered_set<std::int64_t> read_receipt_ids(const fs::path& file) {
    std::unordered_set<std::int64_t> ids;
    read_audit_rows(file, {"BON_ID", "BON_TYP"}, [&](const AuditRow& r) {
        // Read before the type test, so an unreadable id stops the report in rows of other types
        // too.
        const std::int64_t id = r.int64(0);
        if (r.text(1) == "Beleg") ids.insert(id);
    });
    return ids;
}

// The test is on the receipt id alone, across all closings.
ReceiptTurnover read_receipt_turnover(const fs::path& file, const std::unordered_set<std::int64_t>& receipt_ids) {
    ReceiptTurnover turnover;
    read_audit_rows(file, {"Z_ERSTELLUNG", "BON_ID", "UST_SCHLUESSEL", "BON_BRUTTO"}, [&](const AuditRow& r) {
        const UtcInstant instant = r.instant(0);
        const std::int64_t id = r.int64(1);
        const double amount = r.amount(3);
        // Recorded before the receipt filter: a key found only in rows of other transactions still
        // counts as known, which makes a closing without receipts of that key compare against 0.
        turnover.vat_keys.insert(r.text(2));
        // Leaves out this row only; reading goes on with the next.
        if (!receipt_ids.contains(id)) return;
        turnover.instants.insert(instant);
        // A new pair starts at 0. Summing in double and narrowing once at the comparison keeps
        // rounding errors of 32-bit additions from piling up over many rows.
        turnover.sums[{instant, r.text(2)}] += amount;
    });
    return turnover;
}

std::vector<Difference> turnover_differences(const std::vector<BusinessCaseRow>& business_cases,
                                             const ReceiptTurnover& turnover) {
    std::vector<Difference> differences;
    for (const BusinessCaseRow& row : business_cases) {
        // Without any receipt row at this creation time, or with a key unknown to the whole VAT
        // file, there is no sum to compare, so the row is reported whatever its amount, even 0.
        if (!turnover.instants.contains(row.z_erstellung) || !turnover.vat_keys.contains(row.ust_schluessel)) {
            differences.push_back({&row, false, 0});
            continue;
        }
        const auto found = turnover.sums.find({row.z_erstellung, row.ust_schluessel});
        const float bon_brutto = found == turnover.sums.end() ? 0.0f : static_cast<float>(found->second);
        // An absolute part for small sums plus a relative part for the coarser steps of large
        // floats. For a sum of 1000 it is 0.001 + 0.01 = 0.011, so a deviation of 0.01 passes and
        // one of 0.02 is reported.
        const float tolerance = 0.001f + 0.00001f * std::fabs(bon_brutto);
        if (std::fabs(row.z_ums_brutto - bon_brutto) > tolerance) differences.push_back({&row, true, bon_brutto});
    }
    return differences;
}

std::string shortest(float value) {
    char buf[32];
    // Without a precision argument this gives the fewest digits that read back as the same float,
    // such as 0.1. No terminating zero is written, hence the string is built from the end pointer.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string decimal(std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// Width as shown: UTF-8 continuation bytes take no column.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

std::string padded(const std::string& cell, std::size_t width, bool right) {
    // The width must be at least the display width of the cell, since the unsigned subtraction
    // would wrap around; the table takes each column's maximum first.
    const std::string fill(width - display_width(cell), ' ');
    return right ? fill + cell : cell + fill;
}

// A Markdown pipe table; numbers right-aligned, texts left-aligned.
void print_difference_table(const std::vector<Difference>& differences) {
    const std::vector<std::string> header = {"Z_ERSTELLUNG", "Z_NR", "UST_SCHLUESSEL", "Z_UMS_BRUTTO", "BON_BRUTTO"};
    // Runs parallel to the header; a new column needs an entry in both and in the cells below.
    const bool right_aligned[] = {false, true, false, true, true};
    std::vector<std::vector<std::string>> cells;
    for (const Difference& d : differences)
        cells.push_back({render_utc_instant(d.row->z_erstellung), decimal(d.row->z_nr), d.row->ust_schluessel,
                         shortest(d.row->z_ums_brutto), d.has_receipt_sum ? shortest(d.bon_brutto) : ""});
    std::vector<std::size_t> widths;
    for (std::size_t c = 0; c < header.size(); ++c) {
        std::size_t width = header[c].size();
        for (const auto& row : cells) width = std::max(width, display_width(row[c]));
        widths.push_back(width);
    }
    const auto print_row = [&](const std::vector<std::string>& row) {
        std::string line = "|";
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += ' ';
            line += padded(row[c], widths[c], right_aligned[c]);
            line += " |";
        }
        say(line);
    };
    print_row(header);
    std::string rule = "|";
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (!right_aligned[c]) rule += ':';
        // Dashes plus one colon fill the cell width and its two blanks: a column of width 4 gets 5
        // dashes and a colon, 6 characters in all.
        rule.append(widths[c] + 1, '-');
        rule += right_aligned[c] ? ":|" : "|";
    }
    say(rule);
    for (const auto& row : cells) print_row(row);
}

std::vector<ClosingRow> read_closings(const fs::path& file) {
    std::vector<ClosingRow> rows;
    read_audit_rows(file, {"Z_ERSTELLUNG", "Z_NR"},
                    [&](const AuditRow& r) { rows.push_back({r.instant(0), r.int32(1)}); });
    return rows;
}

// Only receipts and aborted receipts have their BON_NR tested; other
// transaction types may leave it empty.
std::vector<TransactionRow> read_transactions(const fs::path& file) {
    std::vector<TransactionRow> rows;
    read_audit_rows(file, {"Z_ERSTELLUNG", "Z_NR", "BON_ID", "BON_NR", "BON_TYP"}, [&](const AuditRow& r) {
        const std::string& type = r.text(4);
        const bool numbered = type == "Beleg" || type == "AVBelegabbruch";
        // Types without a tested number get 0 here, so their BON_NR text is never parsed.
        rows.push_back({r.instant(0), r.int32(1), r.int64(2), numbered ? r.int64(3) : 0, type});
    });
    return rows;
}

std::vector<LineRow> read_lines(const fs::path& file) {
    std::vector<LineRow> rows;
    read_audit_rows(file, {"Z_ERSTELLUNG", "Z_NR", "BON_ID", "POS_ZEILE"}, [&](const AuditRow& r) {
        rows.push_back({r.instant(0), r.int32(1), r.int64(2), r.int64(3)});
    });
    return rows;
}

std::string number_list(const std::vector<std::int64_t>& numbers) {
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i) text += ", ";
        text += decimal(numbers[i]);
    }
    return text + "]";
}

void print_entries(std::string_view heading, const KeyedNumbers& map, bool as_number_array) {
    say("");
    say(heading);
    // Entries come out in order of first insertion, not sorted by key.
    for (const auto& [key, numbers] : map.entries)
        say(key + " : " + (as_number_array ? format_number_array(numbers) : number_list(numbers)));
}

void print_reading(const fs::path& file, bool with_prefix) {
    say((with_prefix ? "reading: " : "") + file.string());
    // Printed before the file is read, so a missing file shows as False ahead of the error that
    // stops the report.
    say(fs::exists(file) ? "True" : "False");
}

}  // namespace

void fiscal_audit(const fs::path& csv_dir) {
    print_reading(csv_dir / "businesscases.csv", true);
    const std::vector<BusinessCaseRow> business_cases = read_business_cases(csv_dir / "businesscases.csv");
    const std::unordered_set<std::int64_t> receipt_ids = read_receipt_ids(csv_dir / "transactions.csv");
    print_reading(csv_dir / "transactions_vat.csv", false);
    const ReceiptTurnover turnover = read_receipt_turnover(csv_dir / "transactions_vat.csv", receipt_ids);

    const std::vector<Difference> differences = turnover_differences(business_cases, turnover);
    if (differences.empty()) {
        say("Looking good for all Z_NR.");
    } else {
        say("The following table contains the found differences:");
        print_difference_table(differences);
    }

    say("");
    say("Starting conformity tests of indices.");
    say("");
    const std::vector<ClosingRow> closings = read_closings(csv_dir / "cashpointclosing.csv");
    const std::vector<TransactionRow> transactions = read_transactions(csv_dir / "transactions.csv");
    // Not const, unlike its neighbours, because it is moved into the last test and must not be
    // used afterwards.
    std::vector<LineRow> lines = read_lines(csv_dir / "lines.csv");

    const ConformityResult z_nr = conformity_of_z_nr(closings);
    print_entries("Following Z_NR(s) are missing:", z_nr.missing, false);
    print_entries("Following Z_NR(s) are duplicated:", z_nr.duplicated, true);
    const ConformityResult bon_id = conformity_of_bon_id(transactions);
    print_entries("Following BON_ID(s) are missing:", bon_id.missing, false);
    print_entries("Following BON_ID(s) are duplicated:", bon_id.duplicated, false);
    print_entries("Following BON_NR(s) are missing:", conformity_of_bon_nr(transactions), false);
    // The lines, the longest table, are handed over and filtered in place.
    print_entries("Following POS_ZEILE(n) are missing:", conformity_of_pos_zeile(std::move(lines), transactions),
                  false);
    std::fflush(stdout);
}

}  // namespace kfk
