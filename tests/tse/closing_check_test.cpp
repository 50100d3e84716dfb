// The check from closing files: a closing signed by the generator's test TSE
// (tools/generate_closings.py --sign-tse, four modules, an order whose process
// data holds line feeds, quotes, semicolons and umlauts), as it is and with
// single bytes changed; and the whole way through parser_console.
#include <gtest/gtest.h>

#include "cli/parser_console.hpp"
#include "support/test_support.hpp"
#include "tse/closing_check.hpp"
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
            EXPECT_EQ(result.flagged.front().verdict.reason, Unverifiable::log_time_not_unix) << c.what;
            EXPECT_EQ(check_exit_status(result), 0) << c.what;
        }
    }
}

TEST(TseClosingCheck, ParserConsoleReportsBesideTheSetAndFailsOnAnInvalidSignature) {
    for (const bool tampered : {false, true}) {
        const kfk::test::TempDir dir;
        const fs::path input = tampered ? changed_copy(dir, R"(Kürbiscremesuppe\";5.90)", R"(Kürbiscremesuppe\";5.91)")
                                        : changed_copy(dir, "{", "{");
        cli::ParserConsoleOptions options;
        options.json = {input.string()};
        options.outdir = (dir / "out").string();
        options.verify_tse = true;
        EXPECT_EQ(cli::run_cli_parser(options), tampered ? 1 : 0);
        const fs::path log = dir / "out" / CHECK_LOG_NAME;
        ASSERT_TRUE(fs::exists(log));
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

}  // namespace
}  // namespace kfk::tse
