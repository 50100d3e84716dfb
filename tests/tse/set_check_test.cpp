// The check from an existing DSFinV-K set: the generator's signed closing
// converted and verified again from the CSV files, with single bytes changed
// in the written set; a hand-made set whose process data reads two ways; and
// the whole way through parser_console --validate-set --verify-tse.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cli/parser_console.hpp"
#include "conversion/receipt_data.hpp"
#include "support/test_support.hpp"
#include "tse/closing_check.hpp"
#include "tse/report.hpp"
#include "tse/set_check.hpp"
#include "tse/set_source.hpp"
#include "tse_fixture.hpp"

namespace kfk::tse {
namespace {

namespace fs = std::filesystem;

fs::path signed_closing() { return kfk::test::source_dir() / "tests/data/tse/signed_closing.json"; }

// Converts the signed closing into `dir`/out and gives its "CSVs" folder.
fs::path converted_set(const kfk::test::TempDir& dir) {
    // The closing is converted from a copy inside the temporary folder, so input and output vanish
    // together. verify_tse is not set here: the callers check the finished set themselves.
    const fs::path input = dir / "json_Z0001_2024-01-02.json";
    kfk::test::write_file(input, kfk::test::read_file(signed_closing()));
    cli::ParserConsoleOptions options;
    options.json = {input.string()};
    options.outdir = (dir / "out").string();
    EXPECT_EQ(cli::run_cli_parser(options), 0);
    return dir / "out" / "CSVs";
}

// Replaces `from` by `to` (once) in a file of the set.
void change_set_file(const fs::path& file, std::string_view from, std::string_view to) {
    std::string text = kfk::test::read_file(file);
    const std::size_t at = text.find(from);
    // ASSERT leaves this helper and not the calling test. If the text is missing, the file stays
    // as it was, the test is marked as failed, and the caller goes on with the unchanged set.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    kfk::test::write_file(file, text);
}

// The verdict on every transaction of a set, by BON_ID.
std::map<std::string, TransactionVerdict> verdicts_by_receipt(const fs::path& set) {
    // Takes the same steps for each closing: prepare its modules, then check its transactions
    // against them, with one verifier cache for the whole set. The map is keyed by receipt alone,
    // so if a BON_ID came up twice, the later verdict would replace the earlier one.
    std::map<std::string, TransactionVerdict> out;
    VerifierCache cache;
    for (const ClosingTse& closing : read_set_tse(set)) {
        std::vector<PreparedModule> modules;
        // All modules are prepared before a pointer to one is taken below, since a growing vector
        // may move its elements.
        for (const ModuleRecord& m : closing.modules) modules.push_back(prepare_module(m));
        for (const TransactionRecord& t : closing.transactions) {
            // Stays null when no module of this closing has the transaction's id;
            // check_transaction is then called without a module.
            const PreparedModule* module = nullptr;
            for (const PreparedModule& m : modules)
                if (m.id == t.module_id) module = &m;
            out[t.bon_id] = check_transaction(t, module, closing.clients, cache);
        }
    }
    return out;
}

std::string first_value_of(std::string_view json, std::string_view key) {
    // Finds the key only in the spelling with one blank after the colon, and the value ends at the
    // next quote. That suits Base64 text such as a signature; a value with an escaped quote would
    // be cut short.
    const std::string marker = "\"" + std::string(key) + "\": \"";
    const std::size_t at = json.find(marker);
    EXPECT_NE(at, std::string_view::npos) << key;
    const std::size_t begin = at + marker.size();
    return std::string(json.substr(begin, json.find('"', begin) - begin));
}

TEST(TseSetCheck, ConvertedSetGivesTheClosingsCounts) {
    const kfk::test::TempDir dir;
    const CheckResult from_set = check_set(converted_set(dir), 2);
    const CheckResult from_closing = check_closing_files({signed_closing()}, 2);
    EXPECT_EQ(from_set.total(), 12u);
    EXPECT_EQ(from_set.count(Verdict::valid), 12u);
    EXPECT_EQ(from_set.counts, from_closing.counts);
    // ASSERT, because the loop below indexes both lists with the same i. The comparison also
    // expects both ways to list the modules in the same order.
    ASSERT_EQ(from_set.tses.size(), from_closing.tses.size());
    for (std::size_t i = 0; i < from_set.tses.size(); ++i) {
        const TseSummary& s = from_set.tses[i];
        const TseSummary& c = from_closing.tses[i];
        EXPECT_EQ(s.label, c.label);
        EXPECT_EQ(s.counts, c.counts) << s.label;
        EXPECT_EQ(s.register_matches, c.register_matches) << s.label;
        EXPECT_EQ(s.terminal_matches, c.terminal_matches) << s.label;
        EXPECT_FALSE(s.transaction_number_break) << s.label;
        EXPECT_FALSE(s.signature_counter_break) << s.label;
    }
}

TEST(TseSetCheck, OrderWithLineFeedQuotesSemicolonsAndUmlautsVerifiesFromTheSet) {
    const kfk::test::TempDir dir;
    const fs::path set = converted_set(dir);
    // The written field holds "\n" for the line feed and doubled quotes.
    EXPECT_NE(kfk::test::read_file(set / "transactions_tse.csv").find(R"(3.80\n1;""Tagessuppe: Kürbiscremesuppe"";5.90")"),
              std::string::npos);
    // The signature covers a line feed, but the field holds a backslash and an n. Read as it
    // stands, the field does not verify; read with \n turned back into a line feed, it does. Just
    // one receipt, the order, may need that second reading.
    std::size_t second_reading = 0;
    for (const auto& [bon, v] : verdicts_by_receipt(set)) {
        EXPECT_EQ(v.verdict, Verdict::valid) << bon << ": " << v.detail;
        if (v.detail.find("zweiten Lesart") != std::string::npos) ++second_reading;
    }
    EXPECT_EQ(second_reading, 1u);
}

TEST(TseSetCheck, ChangedBytesInTheWrittenSetAreInvalid) {
    const std::string closing = kfk::test::read_file(signed_closing());
    const std::string signature = first_value_of(closing, "signature");
    std::string changed_signature = signature;
    // Picks B where an A stands and A otherwise, so the character is sure to change while the text
    // keeps its length and stays within the Base64 alphabet.
    changed_signature[10] = changed_signature[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string from, to;
        const char* detail;
    };
    // The wording of the detail depends on the field. The order's data holds \n, so two readings
    // are tried and both must fail; the payment text and the exchanged signature are reported as a
    // plain mismatch.
    const Case cases[] = {
        {"umlaut in TSE_VORGANGSDATEN", "Kürbiscremesuppe", "Kürbiscremesuppf", "beide Lesarten"},
        {"digit in TSE_VORGANGSDATEN", "^4.72:Bar", "^4.73:Bar", "passt nicht"},
        {"character in TSE_TA_SIG", signature, changed_signature, "passt nicht"},
    };
    for (const Case& c : cases) {
        const kfk::test::TempDir dir;
        const fs::path set = converted_set(dir);
        change_set_file(set / "transactions_tse.csv", c.from, c.to);
        const CheckResult result = check_set(set, 2);
        EXPECT_EQ(result.total(), 12u) << c.what;
        // change_set_file replaces the first occurrence only, so exactly one of the twelve
        // transactions may turn invalid.
        EXPECT_EQ(result.count(Verdict::invalid), 1u) << c.what;
        ASSERT_EQ(result.flagged.size(), 1u) << c.what;
        EXPECT_NE(result.flagged.front().verdict.detail.find(c.detail), std::string::npos)
            << c.what << ": " << result.flagged.front().verdict.detail;
        EXPECT_EQ(result.flagged.front().file, (set / "transactions_tse.csv").string()) << c.what;
        EXPECT_EQ(check_exit_status(result), 1) << c.what;
    }
}

// A set of one closing written as the conversion writes its fields, for
// transactions signed by a test module; the process data of the receipts in
// `unquoted` as an earlier conversion wrote a text with a lone CR: as it is.
void write_small_set(const fs::path& set, const test::SignedModule& m, const std::vector<TransactionRecord>& ts,
                     const std::set<std::string>& unquoted = {}) {
    const std::string key = "K1;2024-03-11T20:00:00;41";
    const ModuleRecord& r = m.record;
    kfk::test::write_file(set / "tse.csv",
                          "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;TSE_ID;TSE_SERIAL;TSE_SIG_ALGO;TSE_ZEITFORMAT;TSE_PD_ENCODING;"
                          "TSE_PUBLIC_KEY;TSE_ZERTIFIKAT_I;TSE_ZERTIFIKAT_II\r\n" +
                              key + ";" + r.id + ";" + *r.serial + ";" + *r.algorithm + ";unixTime;UTF-8;" +
                              test::base64(m.signer.public_point()) + ";" + r.certificate->substr(0, 100) + ";" +
                              r.certificate->substr(100) + "\r\n");
    kfk::test::write_file(set / "cashregister.csv",
                          "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;KASSE_BRAND;KASSE_MODELL;KASSE_SERIENNR;KASSE_SW_BRAND;"
                          "KASSE_SW_VERSION;KASSE_BASISWAEH_CODE;KEINE_UST_ZUORDNUNG\r\n" +
                              key + ";B;M;QM5-22-004711;S;1;EUR;0\r\n");
    std::string rows = "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;BON_ID;TSE_ID;TSE_TANR;TSE_TA_START;TSE_TA_ENDE;TSE_TA_VORGANGSART;"
                       "TSE_TA_SIGZ;TSE_TA_SIG;TSE_TA_FEHLER;TSE_VORGANGSDATEN\r\n";
    for (const TransactionRecord& t : ts)
        rows += key + ";" + t.bon_id + ";" + t.module_id + ";" + *t.transaction_number + ";" + *t.start_time + ";" +
                t.finish_time.value_or("") + ";" + *t.process_type + ";" + *t.signature_counter + ";" + *t.signature +
                ";;" + (unquoted.contains(t.bon_id) ? *t.process_data : tse_process_data_field(*t.process_data)) +
                "\r\n";
    kfk::test::write_file(set / "transactions_tse.csv", rows);
}

TEST(TseSetCheck, ProcessDataThatReadsTwoWaysOrIsCutShortByACarriageReturn) {
    const test::SignedModule m("brainpoolP256r1", "ecsdsa-plain-SHA256");
    const std::string client = "QM5-22-004711";
    TransactionRecord literal = test::signed_transaction(m, client, 8812, "Pfad C:\\neu;\"x\"");
    TransactionRecord line_feed = test::signed_transaction(m, client, 8813, "Pfad C:\neu;\"x\"");
    TransactionRecord tampered = test::signed_transaction(m, client, 8814, "Pfad C:\\neu;\"y\"");
    tampered.process_data = "Pfad C:\\neu;\"x\"";
    TransactionRecord no_end = test::signed_transaction(m, client, 8815);
    no_end.finish_time.reset();
    // A carriage return stays as it is, inside quotes; left unquoted (as an
    // earlier conversion wrote a text with a lone CR) it ends the record.
    const TransactionRecord cut = test::signed_transaction(m, client, 8816, "Zeile 1\rZeile 2");
    const TransactionRecord quoted_cr = test::signed_transaction(m, client, 8817, "Zeile 1\r;Zeile 2");
    const TransactionRecord lone_cr = test::signed_transaction(m, client, 8818, "Zeile 1\rZeile 2");
    const kfk::test::TempDir dir;
    write_small_set(dir / "set", m, {literal, line_feed, tampered, no_end, cut, quoted_cr, lone_cr}, {cut.bon_id});

    const auto verdicts = verdicts_by_receipt(dir / "set");
    struct Expected {
        const TransactionRecord* t;
        Verdict verdict;
        const char* detail;
    };
    const Expected expected[] = {
        {&literal, Verdict::valid, "ersten Lesart"},
        {&line_feed, Verdict::valid, "zweiten Lesart"},
        {&tampered, Verdict::invalid, "beide Lesarten der Vorgangsdaten geprüft"},
        {&no_end, Verdict::not_checkable, "Ende-Zeitpunkt"},
        {&cut, Verdict::not_checkable, "Wagenrücklauf"},
        {&quoted_cr, Verdict::valid, ""},
        {&lone_cr, Verdict::valid, ""},
    };
    ASSERT_EQ(verdicts.size(), std::size(expected));
    for (const Expected& e : expected) {
        const TransactionVerdict& v = verdicts.at(e.t->bon_id);
        EXPECT_EQ(v.verdict, e.verdict) << e.t->bon_id << ": " << v.detail;
        EXPECT_NE(v.detail.find(e.detail), std::string::npos) << e.t->bon_id << ": " << v.detail;
    }
}

TEST(TseSetCheck, ParserConsoleChecksTheSetAndReportsBesideIt) {
    for (const bool tampered : {false, true}) {
        const kfk::test::TempDir dir;
        const fs::path set = converted_set(dir);
        if (tampered) change_set_file(set / "transactions_tse.csv", "^4.72:Bar", "^4.73:Bar");
        cli::ParserConsoleOptions options;
        options.validate_set = {(dir / "out").string()};
        options.verify_tse = true;
        EXPECT_EQ(cli::run_cli_parser(options), tampered ? 1 : 0);
        const fs::path log = dir / "out" / CHECK_LOG_NAME;
        ASSERT_TRUE(fs::exists(log));
        EXPECT_FALSE(fs::exists(set / CHECK_LOG_NAME));
        const std::string text = kfk::test::read_file(log);
        EXPECT_NE(text.find(tampered ? "ungültig: 1\r\n" : "Alle TSE-Signaturen sind gültig.\r\n"), std::string::npos)
            << text;
    }
    // Where the log lies, whatever the spelling: Windows makes "/a" absolute on the current drive.
    EXPECT_EQ(fs::absolute(set_check_log_path("/a/b/Export 2024")), fs::absolute("/a/b/_TSE-Pruefung_Export 2024.log"));
}

// A table that is a link (to a file outside the set, or to a pipe) is not
// read: the check ends with an error naming it, and nothing of the file it
// points to reaches the report.
TEST(TseSetCheck, ATableThatIsALinkIsNotRead) {
    const kfk::test::TempDir dir;
    const fs::path set = converted_set(dir);
    const fs::path outside = dir / "geheim.csv";
    kfk::test::write_file(outside, kfk::test::read_file(set / "tse.csv") + "GEHEIMNIS\r\n");
    fs::remove(set / "tse.csv");
    KFK_LINK_OR_SKIP(fs::create_symlink(outside, set / "tse.csv"));
    try {
        (void)read_set_tse(set);
        ADD_FAILURE() << "a linked table was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Die Datei " + (set / "tse.csv").string() + " ist eine symbolische Verknüpfung und wird nicht gelesen");
    }
    fs::remove(set / "tse.csv");
    EXPECT_NO_THROW((void)read_set_tse(set));  // a table the set lacks gives no rows, as before
}

}  // namespace
}  // namespace kfk::tse
