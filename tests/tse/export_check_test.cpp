// The cross-check of a set with its TSEs' exports: the set converted from the
// closing the test exports were made with, checked against full, filtered,
// overlapping, restarted and tampered exports and with single values of the
// set changed; each finding kind asserted, and the whole way through
// parser_console.
#include <gtest/gtest.h>

#include "cli/parser_console.hpp"
#include "cli/parser_console_cmdline.hpp"
#include "export_fixture.hpp"
#include "tse/export_check.hpp"
#include "tse/tar_reader.hpp"

namespace kfk::tse {
namespace {

namespace fs = std::filesystem;
using test::export_tar;

// The serial number in lower-case hex, the form that both ExportFinding::tse and
// TseExport::serial_hex are compared with below.
constexpr const char* TSE1 = "f0dd6fc4c0da504377939fa010f2163a70e34d0acabaf6f5989b14e469153834";

// The pointers lead into `r.findings`, so `r` must be a named result that outlives them and stays
// unchanged; a temporary would leave them dangling. The order of the findings is kept.
std::vector<const ExportFinding*> findings_of(const CrossCheckResult& r, FindingKind kind) {
    std::vector<const ExportFinding*> out;
    for (const ExportFinding& f : r.findings)
        if (f.kind == kind) out.push_back(&f);
    return out;
}

// Serves as the message of failed assertions. The number of findings goes in as the second
// argument, so that it grows with the result instead of being a fixed figure.
std::string all_findings(const CrossCheckResult& r) { return cross_check_report(r, r.findings.size(), "x.log"); }

// Takes bare archive names and looks them up in the test data folder; `set` is the "CSVs" folder
// that export_set returns.
CrossCheckResult check(const fs::path& set, std::initializer_list<const char*> tars) {
    std::vector<fs::path> paths;
    for (const char* t : tars) paths.push_back(export_tar(t));
    return cross_check_set(set, paths);
}

// Three findings are expected from six archives: a log without row, an unfinished transaction and
// an archive of another TSE. Only one of the three may count as a failure.
TEST(TseExportCheck, TheSetAgreesWithOverlappingExportsOfAllItsTses) {
    const kfk::test::TempDir dir;
    const CrossCheckResult r = check(test::export_set(dir), {"tse1_full.tar", "tse1_filtered.tar", "tse2_gnu.tar",
                                                             "tse3_pax.tar", "tse4_full.tar", "foreign.tar"});
    const std::string text = all_findings(r);
    // The one Finish the closing left out: it carries additionalExternalData.
    std::size_t failing = 0;
    // fails_cross_check gives a bool, which adds 0 or 1.
    for (const ExportFinding& f : r.findings) failing += fails_cross_check(f);
    EXPECT_EQ(failing, 1u) << text;
    const auto without_row = findings_of(r, FindingKind::log_without_row);
    ASSERT_EQ(without_row.size(), 1u) << text;
    EXPECT_EQ(without_row[0]->tse, TSE1);
    EXPECT_EQ(without_row[0]->tanr, 2u);
    EXPECT_NE(without_row[0]->text.find("additionalExternalData"), std::string::npos);
    const auto unfinished = findings_of(r, FindingKind::unfinished);
    ASSERT_EQ(unfinished.size(), 1u) << text;
    EXPECT_EQ(unfinished[0]->tanr, 3u);
    EXPECT_EQ(findings_of(r, FindingKind::other_tse).size(), 1u) << text;
    // With one finding of each of the three kinds asserted above, a total of three rules out every
    // other kind.
    EXPECT_EQ(r.findings.size(), 3u) << text;

    // The sum over all TSEs keeps the loop from passing on empty comparisons: `equal == rows`
    // would also hold for 0 and 0.
    std::size_t rows = 0;
    for (const TseComparison& c : r.comparisons) {
        rows += c.rows;
        EXPECT_EQ(c.equal, c.rows) << c.serial_hex;
    }
    EXPECT_EQ(rows, 16u);
    // Six archives give four exports: the full and the filtered one of TSE 1 are merged under one
    // serial, and the foreign archive gets no entry.
    ASSERT_EQ(r.exports.size(), 4u);
    for (const TseExport& e : r.exports) {
        // A repeated message counts in `messages` and `duplicates` but not in `valid`, so a
        // message found in two archives is not counted as valid twice.
        EXPECT_EQ(e.valid, e.messages - e.duplicates) << e.serial_hex;
        EXPECT_EQ(e.invalid + e.unchecked, 0u) << e.serial_hex;
        EXPECT_TRUE(e.chain_valid) << e.chain;
        EXPECT_NE(e.chain.find("SHA-256 der Wurzel"), std::string::npos) << e.chain;
        // The filtered export repeats five messages of the full one.
        EXPECT_EQ(e.duplicates, e.serial_hex == TSE1 ? 5u : 0u) << e.serial_hex;
    }
    EXPECT_EQ(cross_check_exit_status(r), 1);
}

// Replaces field `column` of the transactions_tse.csv row of receipt `bon`
// (a row without quotes), or the whole row when `column` is negative.
void change_row(const fs::path& set, std::string_view bon, int column, const std::string& value) {
    // The file is rewritten as a whole. If no row has the receipt number, it is written back
    // unchanged and without an error, so `bon` has to exist in the set.
    const fs::path file = set / "transactions_tse.csv";
    std::string text = kfk::test::read_file(file), out;
    for (std::size_t at = 0; at < text.size();) {
        // Relies on every row, the last one included, ending in CR LF; the 2 takes the line end
        // into the row.
        const std::size_t end = text.find("\r\n", at) + 2;
        std::string row = text.substr(at, end - at);
        at = end;
        std::vector<std::string> fields;
        // The bound is `<=` so that an empty last field is kept: for "a;b;" plus CR LF the size is
        // 6, the third pass starts at p = 4, finds no semicolon and pushes an empty field; then p
        // = 5 ends the loop.
        for (std::size_t p = 0, q; p <= row.size() - 2; p = q + 1) {
            q = row.find(';', p);
            if (q == std::string::npos || q > row.size() - 2) q = row.size() - 2;
            fields.push_back(row.substr(p, q - p));
        }
        // Field 3 is BON_ID. Splitting at each semicolon is wrong for a quoted field, but this
        // does no harm to other rows, since `row` is rebuilt only on a match and otherwise copied
        // as read.
        if (fields.size() > 3 && fields[3] == bon) {
            if (column < 0) row = value;
            else {
                // `column` counts from 0 and is not checked against the number of fields: 5 is
                // TSE_TA_TANR's place in the row, 9 the signature counter, 12 the process data.
                fields[static_cast<std::size_t>(column)] = value;
                row.clear();
                for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? ";" : "") + fields[i];
                row += "\r\n";
            }
        }
        out += row;
    }
    kfk::test::write_file(file, out);
}

TEST(TseExportCheck, EveryChangedValueOfTheSetIsNamed) {
    // Receipt 2 is TANR 1 of TSE 1: start 06:58:07, end 06:58:50, counter 6.
    struct Case {
        const char* what;
        int column;
        std::string value;
        FindingKind kind;
        const char* text;  ///< nullptr: no finding of that kind
        // Expected in the finding, and also picks the row to change: from 5 on it is receipt 6,
        // below that receipt 2. The cases without a finding use 0 and so change receipt 2.
        std::uint64_t tanr;
    };
    // The two end times without a finding name the same instant as the export: 07:58:50+01:00 is
    // 06:58:50 UTC, and a time without offset is taken as UTC. Changing TANR 5 to 6 has two
    // effects, each with its own case: 6 is then in the set twice, and the log of 5 has lost its
    // row.
    const Case cases[] = {
        {"counter", 9, "7", FindingKind::value_differs, "TSE_TA_SIGZ weicht ab: im Satz \"7\", im TSE-Export 6", 1},
        {"end", 7, "2024-01-02T06:58:51.000Z", FindingKind::value_differs, "TSE_TA_ENDE weicht ab", 1},
        {"end in another zone", 7, "2024-01-02T07:58:50+01:00", FindingKind::value_differs, nullptr, 0},
        {"end without offset", 7, "2024-01-02T06:58:50", FindingKind::value_differs, nullptr, 0},
        {"start", 6, "2024-01-02T06:58:06.000Z", FindingKind::value_differs, "TSE_TA_START weicht ab", 1},
        {"process type", 8, "Bestellung-V1", FindingKind::value_differs, "TSE_TA_VORGANGSART weicht ab", 1},
        {"signature", 10, "U+2i0whWi8sBAOtBLa1XOgK9t+7AXYCGD6gJX5ufHx8edFd+fRNgVytTgCPqwIBqinwEe5RspDDxZjoHn1qTVyRywmMDGy0k78NP14EFaQs6UWkVrMi60WVGwQydA+7y",
         FindingKind::value_differs, "TSE_TA_SIG weicht ab", 1},
        {"process data", 12, "Beleg^4.73_0.00_0.00_0.00_0.00^4.72:Bar", FindingKind::value_differs,
         "TSE_VORGANGSDATEN weicht ab: im Satz \"Beleg^4.73", 1},
        // Receipt 6 is TANR 5 (counter 11); the set's TANR range stays 1 to 8.
        {"TANR of another row", 5, "6", FindingKind::duplicate_in_set, "TANR 6 steht 2-mal im Satz", 6},
        {"TANR of another row", 5, "6", FindingKind::log_without_row, "Finish-Protokoll ohne Zeile im Satz", 5},
        {"TANR beyond the export", 5, "9", FindingKind::row_without_log, "ohne Finish-Protokoll", 9},
        {"row left out", -1, "", FindingKind::log_without_row, "Signaturzähler 11", 5},
    };
    for (const Case& c : cases) {
        // Each case converts a new set, so that changes do not add up.
        const kfk::test::TempDir dir;
        const fs::path set = test::export_set(dir);
        change_row(set, c.tanr >= 5 ? "6" : "2", c.column, c.value);
        const CrossCheckResult r = check(set, {"tse1_full.tar"});
        const auto found = findings_of(r, c.kind);
        if (!c.text) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << all_findings(r);
            continue;
        }
        bool named = false;
        // Text and TANR must match in the same finding. The kind alone is not enough, because the
        // unchanged set already has a log_without_row for TANR 2.
        for (const ExportFinding* f : found) named = named || (f->text.find(c.text) != std::string::npos && f->tanr == c.tanr);
        EXPECT_TRUE(named) << c.what << ": " << all_findings(r);
        EXPECT_EQ(cross_check_exit_status(r), 1) << c.what;
    }
}

TEST(TseExportCheck, ALineEndThatDiffersIsNamedAsSuch) {
    const kfk::test::TempDir dir;
    const fs::path set = test::export_set(dir);
    const fs::path file = set / "transactions_tse.csv";
    std::string text = kfk::test::read_file(file);
    // The raw string is a backslash and an "n", as the set writes a line feed; the replacement has
    // a real CR and LF. Both are 8 characters long. If the text were missing, replace would throw
    // and fail the test.
    text.replace(text.find(R"(3.80\n1;)"), 8, "3.80\r\n1;");  // inside quotes: the row stays whole
    kfk::test::write_file(file, text);
    const CrossCheckResult r = check(set, {"tse4_full.tar"});
    const auto found = findings_of(r, FindingKind::value_differs);
    ASSERT_EQ(found.size(), 1u) << all_findings(r);
    EXPECT_NE(found[0]->text.find("TSE_VORGANGSDATEN weicht ab (nur in den Zeilenenden: CR/LF)"), std::string::npos)
        << found[0]->text;
    // The finding shows the line end as visible escapes, so the message itself stays on one line.
    EXPECT_NE(found[0]->text.find(R"(3.80\r\n1;)"), std::string::npos) << found[0]->text;
}

TEST(TseExportCheck, TamperedAndRestartedExports) {
    const kfk::test::TempDir dir;
    const fs::path set = test::export_set(dir);
    const CrossCheckResult tampered = check(set, {"tse1_tampered.tar"});
    const std::string text = all_findings(tampered);
    struct Expected {
        FindingKind kind;
        std::size_t count;
        const char* part;
    };
    const Expected expected[] = {
        {FindingKind::invalid_signature, 1, "Signatur ungültig: FinishTransaction TANR"},
        {FindingKind::value_differs, 1, "TSE_VORGANGSDATEN weicht ab: im Satz \"Beleg^"},
        {FindingKind::row_without_log, 1, "ohne Finish-Protokoll"},
        {FindingKind::counter_gap, 1, "fehlt im vollständigen Export"},
        {FindingKind::name_mismatch, 1, "Signaturzähler 9 statt 2"},
        {FindingKind::foreign_member, 1, "notiz.txt"},
        {FindingKind::log_without_row, 1, "additionalExternalData"},
    };
    for (const Expected& e : expected) {
        const auto found = findings_of(tampered, e.kind);
        // ASSERT, not EXPECT: `found[0]` is read next, and the comparison after the loop also
        // needs one finding of each kind.
        ASSERT_EQ(found.size(), e.count) << e.part << "\n" << text;
        EXPECT_NE(found[0]->text.find(e.part), std::string::npos) << found[0]->text;
    }
    // The changed message is the one whose process data differs.
    EXPECT_EQ(findings_of(tampered, FindingKind::invalid_signature)[0]->tanr,
              findings_of(tampered, FindingKind::value_differs)[0]->tanr);

    // This archive holds TANR 1 twice. That is reported as a duplicate within the archive, but
    // must cause neither a differing value nor a gap in the counters.
    const CrossCheckResult restarted = check(set, {"tse1_restarted.tar"});
    const auto twice = findings_of(restarted, FindingKind::duplicate_in_tar);
    ASSERT_EQ(twice.size(), 1u) << all_findings(restarted);
    EXPECT_EQ(twice[0]->tanr, 1u);
    EXPECT_TRUE(findings_of(restarted, FindingKind::value_differs).empty()) << all_findings(restarted);
    EXPECT_TRUE(findings_of(restarted, FindingKind::counter_gap).empty()) << all_findings(restarted);

    // A filtered export alone has gaps by design.
    const CrossCheckResult filtered = check(set, {"tse1_filtered.tar"});
    EXPECT_TRUE(findings_of(filtered, FindingKind::counter_gap).empty()) << all_findings(filtered);
}

TEST(TseExportCheck, ParserConsoleComparesAfterAConversionAndForASet) {
    const kfk::test::TempDir dir;
    const fs::path set = test::export_set(dir);
    // TSE 1 is left out because its Finish for TANR 2 has no row in the set; the other three agree
    // and give status 0.
    const std::vector<std::string> others = {export_tar("tse2_gnu.tar").string(), export_tar("tse3_pax.tar").string(),
                                             export_tar("tse4_full.tar").string()};
    struct Case {
        std::vector<std::string> tars;
        int status;
        const char* verdict;
    };
    const Case cases[] = {
        {others, 0, "Satz und TSE-Export stimmen überein.\r\n"},
        {{export_tar("tse1_full.tar").string()}, 1, "FEHLER: Satz und TSE-Export stimmen nicht überein (1 Befund).\r\n"},
    };
    for (const Case& c : cases) {
        cli::ParserConsoleOptions options;
        options.validate_set = {(dir / "out").string()};
        options.tse_export = c.tars;
        EXPECT_EQ(cli::run_cli_parser(options), c.status);
        // The log lies beside the "CSVs" folder, not in it. Both cases use the same path, so the
        // second verdict is found only if the second run wrote its own log.
        const fs::path log = dir / "out" / "_TSE-Abgleich.log";
        ASSERT_TRUE(fs::exists(log));
        EXPECT_FALSE(fs::exists(set / "_TSE-Abgleich.log"));
        const std::string text = kfk::test::read_file(log);
        EXPECT_NE(text.find(c.verdict), std::string::npos) << text;
    }
    // For a folder with another name, that name becomes part of the log's file name, so sets lying
    // side by side keep separate logs.
    EXPECT_EQ(cross_check_log_path("/a/b/Export 2024"), fs::path("/a/b/_TSE-Abgleich_Export 2024.log"));

    // After a conversion; the option once per archive, JSON files after it.
    const std::string input = (dir / "json_Z0001_2024-01-02.json").string();
    const std::string tar = export_tar("tse4_full.tar").string();
    const char* argv[] = {"parser_console", "-o", "", "--tse-export", tar.c_str(), "--tse-export", tar.c_str(), input.c_str()};
    const std::string out = (dir / "again").string();
    // argv holds bare pointers, so `out`, `tar` and `input` must live until the command line is
    // parsed.
    argv[2] = out.c_str();
    const cli::ParserConsoleOptions options = cli::parse_parser_console_cmdline(8, argv);
    // Each --tse-export takes exactly one value and repeats are kept; otherwise the JSON file
    // after it would be taken for an archive.
    EXPECT_EQ(options.tse_export, (std::vector<std::string>{tar, tar}));
    EXPECT_EQ(options.json, std::vector<std::string>{input});
    // Status 0 although one archive is given twice and only TSE 4 is covered: neither the repeat
    // nor the rows of the other TSEs count as failures.
    EXPECT_EQ(cli::run_cli_parser(options), 0);
    EXPECT_TRUE(fs::exists(dir / "again" / "_TSE-Abgleich.log"));

    // An archive that cannot be read ends the run with its description.
    kfk::test::write_file(dir / "kaputt.tar", "keine TAR-Datei");
    // The error leaves run_cli_parser as an exception and not as a status, so its caller has to
    // catch it.
    cli::ParserConsoleOptions broken;
    broken.validate_set = {(dir / "out").string()};
    broken.tse_export = {(dir / "kaputt.tar").string()};
    EXPECT_THROW(cli::run_cli_parser(broken), TarError);
}

}  // namespace
}  // namespace kfk::tse
