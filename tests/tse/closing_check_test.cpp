// The check from closing files: a closing signed by the generator's test TSE
// (tools/generate_closings.py --sign-tse, four modules, an order whose process
// data holds line feeds, quotes, semicolons and umlauts), as it is and with
// single bytes changed; and the whole way through parser_console.
#include <gtest/gtest.h>

#include <tuple>

#include "cli/parser_console.hpp"
#include "support/test_support.hpp"
#include "tse/closing_check.hpp"
#include "tse/packed_flagged.hpp"
#include "tse/report.hpp"
#include "tse/set_check.hpp"

namespace kfk::tse {
namespace {

namespace fs = std::filesystem;

fs::path signed_closing() { return kfk::test::source_dir() / "tests/data/tse/signed_closing.json"; }

// A copy of the signed closing with `from` replaced by `to` (once).
fs::path changed_copy(const kfk::test::TempDir& dir, std::string_view from, std::string_view to) {
    std::string text = kfk::test::read_file(signed_closing());
    const std::size_t at = text.find(from);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A missing text therefore marks the test as failed, and the copy is still written, unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const fs::path copy = dir / "json_Z0001_2024-01-02.json";
    kfk::test::write_file(copy, text);
    return copy;
}

TEST(TseClosingCheck, GeneratedClosingVerifiesOnEveryModule) {
    const CheckResult result = check_closing_files({signed_closing()}, 2);
    EXPECT_EQ(result.total(), 12u);
    EXPECT_EQ(result.count(Verdict::valid), 12u);
    EXPECT_TRUE(result.flagged.empty());
    ASSERT_EQ(result.tses.size(), 4u);
    // The matches are summed over the modules: each kind of client has to occur somewhere in the
    // closing, not on each of the four modules.
    std::size_t by_register = 0, by_terminal = 0;
    for (const TseSummary& tse : result.tses) {
        by_register += tse.register_matches;
        for (const auto& [terminal, n] : tse.terminal_matches) by_terminal += n;
        EXPECT_FALSE(tse.signature_counter_break) << tse.label;
        EXPECT_FALSE(tse.transaction_number_break) << tse.label;
    }
    EXPECT_GT(by_register, 0u);
    EXPECT_GT(by_terminal, 0u);
}

TEST(TseClosingCheck, ChangedBytesInTheClosingAreFound) {
    struct Case {
        const char* what;
        std::string_view from, to;
        Verdict verdict;
        std::size_t flagged;
    };
    // The raw strings match the JSON text, escapes included. Turning \n into \r thus swaps one
    // escape for another: the file still parses, but the decoded process data holds a carriage
    // return where a line feed was signed. The last case alters no signed text, only what the
    // module says about its time format.
    const Case cases[] = {
        {"umlaut in the order's process data", R"(Kürbiscremesuppe\";5.90)", R"(Kürbiscremesuppf\";5.90)", Verdict::invalid, 1},
        {"line feed in the order's process data", R"(3.80\n1;)", R"(3.80\r1;)", Verdict::invalid, 1},
        {"module says utcTime", R"("log_time_format": "unixTime")", R"("log_time_format": "utcTime")",
         Verdict::not_checkable, 0},
    };
    for (const Case& c : cases) {
        const kfk::test::TempDir dir;
        const CheckResult result = check_closing_files({changed_copy(dir, c.from, c.to)}, 2);
        EXPECT_EQ(result.total(), 12u) << c.what;
        if (c.verdict == Verdict::invalid) {
            EXPECT_EQ(result.count(Verdict::invalid), c.flagged) << c.what;
            ASSERT_EQ(result.flagged.size(), c.flagged) << c.what;
            EXPECT_EQ(check_exit_status(result), 1) << c.what;
        } else {
            // Only the first module's transactions lose their format.
            EXPECT_GT(result.count(Verdict::not_checkable), 0u) << c.what;
            EXPECT_EQ(result.count(Verdict::invalid), 0u) << c.what;
            // Transactions that could not be checked are listed in flagged too, with their reason,
            // yet they leave the exit status at 0. An invalid signature is what raises it to 1.
            EXPECT_EQ(result.flagged.front().verdict.reason, Unverifiable::log_time_not_unix) << c.what;
            EXPECT_EQ(check_exit_status(result), 0) << c.what;
        }
    }
}

TEST(TseClosingCheck, ParserConsoleReportsBesideTheSetAndFailsOnAnInvalidSignature) {
    for (const bool tampered : {false, true}) {
        const kfk::test::TempDir dir;
        // Replacing the first brace by itself gives an untampered copy, so both rounds run from
        // the same file name and differ just in the price, 5.90 against 5.91.
        const fs::path input = tampered ? changed_copy(dir, R"(Kürbiscremesuppe\";5.90)", R"(Kürbiscremesuppe\";5.91)")
                                        : changed_copy(dir, "{", "{");
        cli::ParserConsoleOptions options;
        options.json = {input.string()};
        options.outdir = (dir / "out").string();
        options.verify_tse = true;
        EXPECT_EQ(cli::run_cli_parser(options), tampered ? 1 : 0);
        const fs::path log = dir / "out" / CHECK_LOG_NAME;
        ASSERT_TRUE(fs::exists(log));
        // The log belongs in the output folder, next to CSVs; inside, it would be a stray file in
        // the exported set.
        EXPECT_FALSE(fs::exists(dir / "out" / "CSVs" / CHECK_LOG_NAME));
        const std::string text = kfk::test::read_file(log);
        EXPECT_NE(text.find(tampered ? "ungültig: 1\r\n" : "Alle TSE-Signaturen sind gültig.\r\n"), std::string::npos)
            << text;
    }
}

TEST(TseClosingCheck, ProcessDataWithUnicodeEscapesIsValidFromTheClosingAndFromTheSet) {
    // The register signed "ü"; its closing writes it as "\u00fc", which the
    // tables keep as text.
    const kfk::test::TempDir dir;
    const fs::path input = changed_copy(dir, R"(Kürbiscremesuppe\";5.90)", R"(K\u00fcrbiscremesuppe\";5.90)");
    cli::ParserConsoleOptions options;
    options.json = {input.string()};
    options.outdir = (dir / "out").string();
    options.verify_tse = true;
    EXPECT_EQ(cli::run_cli_parser(options), 0);
    const std::string closing_log = kfk::test::read_file(dir / "out" / CHECK_LOG_NAME);
    EXPECT_NE(closing_log.find("Alle TSE-Signaturen sind gültig.\r\n"), std::string::npos) << closing_log;
    EXPECT_NE(closing_log.find("Gültig mit umgeschriebenen Vorgangsdaten (1):\r\n"), std::string::npos) << closing_log;
    EXPECT_NE(closing_log.find(": Prozessdaten mit aufgelösten \\u-Folgen geprüft\r\n"), std::string::npos) << closing_log;
    EXPECT_NE(kfk::test::read_file(dir / "out" / "CSVs" / "transactions_tse.csv").find(R"(K\u00fcrbiscremesuppe)"),
              std::string::npos);

    const CheckResult from_set = check_set(dir / "out" / "CSVs", 2);
    EXPECT_EQ(from_set.count(Verdict::valid), 12u);
    ASSERT_EQ(from_set.rewritten.size(), 1u);
    EXPECT_EQ(from_set.rewritten.front().verdict.form, DataForm::line_feeds_unicode);
}

// A copy of the signed closing under another name, with `from` replaced by
// `to` when given.
fs::path named_copy(const kfk::test::TempDir& dir, const std::string& name, std::string_view from = {},
                    std::string_view to = {}) {
    std::string text = kfk::test::read_file(signed_closing());
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    const fs::path copy = dir / name;
    kfk::test::write_file(copy, text);
    return copy;
}

// Closings are read and checked side by side and join the run in list
// order: the report, every list included, is the same on any number of
// threads, whether each closing is checked by one worker or shared out.
TEST(TseClosingCheck, ManyClosingsGiveTheSameReportOnEveryThreadCount) {
    const kfk::test::TempDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "json_Z000" + std::to_string(i + 1) + ".json";
        files.push_back(i % 3 == 1 ? named_copy(dir, name, R"(Kürbiscremesuppe\";5.90)", R"(K\u00fcrbiscremesuppf\";5.90)")
                        : i == 5   ? named_copy(dir, name, R"("log_time_format": "unixTime")", R"("log_time_format": "utcTime")")
                                   : named_copy(dir, name));
    }
    files.push_back(dir / "missing.json");  // unreadable: skipped wherever it stands
    const std::string one = check_report(check_closing_files(files, 1), 1000, "log");
    EXPECT_NE(one.find("ungültig: 2\n"), std::string::npos) << one;
    EXPECT_NE(one.find("(Protokollzeit nicht im Format unixTime)"), std::string::npos) << one;
    for (const unsigned threads : {2u, 3u, 16u}) {
        const CheckResult result = check_closing_files(files, threads);
        EXPECT_EQ(check_report(result, 1000, "log"), one) << threads << " threads";
        EXPECT_EQ(result.total(), 84u);
    }
}

// The full list is rendered in runs of lines on every core; it must read as
// the report with every line listed, CR LF ended, then the rewritten ones.
TEST(TseClosingCheck, FullListOfManyTransactionsIsTheWholeReport) {
    CheckResult result;
    result.counts = {3, 1, 9999};
    for (std::size_t i = 0; i < 10000; ++i) {
        TransactionVerdict v{i % 7 ? Verdict::not_checkable : Verdict::invalid, Unverifiable::no_finish_record,
                             "Fall " + std::to_string(i) + (i == 5000 ? "\nzweite Zeile" : ""), std::nullopt};
        result.flagged.push_back({"f.json", "1", std::to_string(i), "", "7", "TSE 1", v});
    }
    result.rewritten.push_back({"f.json", "1", "x", "1", "2", "TSE 1",
                                {Verdict::valid, Unverifiable::none, "umgeschrieben", std::nullopt, DataForm::line_feeds}});
    const kfk::test::TempDir dir;
    const fs::path log = dir / "list.log";
    write_check_log(log, result);
    std::string expected;
    std::string text = check_report(result, result.flagged.size(), log) + "Gültig mit umgeschriebenen Vorgangsdaten (1):\n";
    for (const char c : text) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    const std::string written = kfk::test::read_file(log);
    ASSERT_GT(written.size(), expected.size());
    EXPECT_EQ(written.substr(0, expected.size()), expected);
    EXPECT_NE(written.find("Fall 5000\r\nzweite Zeile\r\n"), std::string::npos);
    const std::string rewritten = written.substr(expected.size());
    EXPECT_NE(rewritten.find(", BON_ID x, "), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("\r\n"), rewritten.size() - 2) << rewritten;
}

// parser_console checks each closing in the conversion's own reading: its
// full list is the one that reading every file again gives, on any -j.
TEST(TseClosingCheck, CheckDuringTheConversionListsWhatReadingAgainLists) {
    const kfk::test::TempDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(i == 2 ? named_copy(dir, "json_Z000" + std::to_string(i + 1) + ".json", R"(Kürbiscremesuppe\";5.90)",
                                            R"(Kürbiscremesuppe\";5.91)")
                               : named_copy(dir, "json_Z000" + std::to_string(i + 1) + ".json"));
    const fs::path expected = dir / "expected.log";
    write_check_log(expected, check_closing_files(files, 2));
    for (const int jobs : {1, 3}) {
        cli::ParserConsoleOptions options;
        for (const fs::path& f : files) options.json.push_back(f.string());
        options.outdir = (dir / ("out" + std::to_string(jobs))).string();
        options.jobs = jobs;
        options.verify_tse = true;
        EXPECT_EQ(cli::run_cli_parser(options), 1) << jobs;
        const std::string log = kfk::test::read_file(dir / ("out" + std::to_string(jobs)) / CHECK_LOG_NAME);
        const std::string want = kfk::test::read_file(expected);
        // The lists name the log file itself only where they cut the list.
        EXPECT_EQ(log, want) << jobs;
    }
}

}  // namespace
}  // namespace kfk::tse

namespace kfk::tse {
namespace {

// The flagged list is kept packed while the run goes on and unpacked at its
// end: every record comes back whole and in its place, empty texts, shared
// labels and details, a client match and texts with any bytes included.
TEST(TseClosingCheck, PackedFlaggedComeBackAsTheyWereAdded) {
    const std::vector<FlaggedTransaction> closing_a{
        {"a.json", "1", "B1", "8818", "17636", "TSE 1",
         {Verdict::not_checkable, Unverifiable::log_time_not_unix, "Zeitformat utcTime statt unixTime", std::nullopt}},
        {"a.json", "1", "B2", "", "", "TSE 2 (Seriennr. 8152fe52958f5089…)",
         {Verdict::invalid, Unverifiable::none, "", ClientMatch{false, std::string("T\0 7", 4)}, DataForm::line_feeds}},
        {"a.json", "", std::string("B\0\"3", 4), "1", "2", "TSE 1",
         {Verdict::not_checkable, Unverifiable::log_time_not_unix, "Zeitformat utcTime statt unixTime",
          ClientMatch{true, ""}}}};
    const std::vector<FlaggedTransaction> closing_b{
        {"b.json", "2", "B9", "1", "3", "TSE 1", {Verdict::invalid, Unverifiable::none, "Signatur passt nicht", std::nullopt}}};
    std::vector<PackedFlagged> packs;
    for (const auto* closing : {&closing_a, &closing_b}) {
        PackedFlagged& pack = packs.emplace_back(closing->front().file);
        for (const FlaggedTransaction& f : *closing)
            pack.add(f.z_nr, f.bon_id, f.transaction_number, f.signature_counter, f.tse, f.verdict);
        pack.seal();
    }
    std::vector<FlaggedTransaction> out(closing_a.size() + closing_b.size());
    packs[0].unpack_into(out.data());
    packs[1].unpack_into(out.data() + closing_a.size());
    std::vector<FlaggedTransaction> expected = closing_a;
    expected.insert(expected.end(), closing_b.begin(), closing_b.end());
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        const FlaggedTransaction& o = out[i];
        const FlaggedTransaction& e = expected[i];
        EXPECT_EQ(std::tie(o.file, o.z_nr, o.bon_id, o.transaction_number, o.signature_counter, o.tse),
                  std::tie(e.file, e.z_nr, e.bon_id, e.transaction_number, e.signature_counter, e.tse));
        EXPECT_EQ(o.verdict.verdict, e.verdict.verdict);
        EXPECT_EQ(o.verdict.reason, e.verdict.reason);
        EXPECT_EQ(o.verdict.detail, e.verdict.detail);
        EXPECT_EQ(o.verdict.form, e.verdict.form);
        ASSERT_EQ(o.verdict.client.has_value(), e.verdict.client.has_value());
        if (o.verdict.client) {
            EXPECT_EQ(o.verdict.client->is_register, e.verdict.client->is_register);
            EXPECT_EQ(o.verdict.client->terminal_id, e.verdict.client->terminal_id);
        }
    }
}

}  // namespace
}  // namespace kfk::tse
