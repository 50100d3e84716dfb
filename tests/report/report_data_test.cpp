// The report's figures from three small closings whose sums are added up by
// hand: per day, VAT rate and payment type, the cash check, the numbering,
// the replaced totals and what could not be converted.
#include <gtest/gtest.h>

#include <algorithm>

#include "report/report_data.hpp"
#include "report_fixture.hpp"

namespace kfk::report {
namespace {

using test::TempDir;

// The whole suite shares one conversion, done once in SetUpTestSuite. The tests must only read
// these static members, since a change made by one would reach those that run after it.
class ReportData3 : public ::testing::Test {
protected:
    // The order counts: the files must exist before the conversion, and the facts before the
    // report data. A failed run throws in convert_with_facts, so no figures are built from it.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        files_ = test::write_closings(dir_->path(), test::three_closings());
        facts_ = test::convert_with_facts(files_, dir_->path() / "out");
        data_ = build_report_data(facts_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Held by pointer so that TearDownTestSuite can end the folder's life, rather than leaving
    // that to the destruction of statics at program exit.
    static inline TempDir* dir_ = nullptr;
    static inline std::vector<std::filesystem::path> files_;
    static inline std::vector<ClosingFacts> facts_;
    static inline ReportData data_;
};

TEST_F(ReportData3, FiguresPerDayRateAndPaymentType) {
    // Each key by the register's own description (UST_BESCHR).
    ASSERT_EQ(data_.rates, (std::vector<std::string>{"Regelsatz 19 %", "Ermäßigt 7 %"}));
    ASSERT_EQ(data_.payment_types, (std::vector<std::string>{"Bar", "EC-Karte", "Kreditkarte"}));
    ASSERT_EQ(data_.days.size(), 2u);
    struct Expected {
        std::string day;
        std::size_t closings, receipts, cancelled, training;
        std::vector<double> gross, takings;
    };
    // The training receipt counts as a receipt but not as turnover; the
    // cancelled one counts with its negative amount.
    const Expected expected[] = {
        {"2024-05-01", 1, 4, 1, 1, {8.0, 5.0}, {8.0, 5.0, 0.0}},
        {"2024-05-02", 2, 5, 0, 0, {25.0, 7.0}, {25.0, 0.0, 7.0}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].day);
        const DayFigures& d = data_.days[i];
        EXPECT_EQ(d.day, expected[i].day);
        EXPECT_EQ(d.closings, expected[i].closings);
        EXPECT_EQ(d.receipts, expected[i].receipts);
        EXPECT_EQ(d.cancelled, expected[i].cancelled);
        EXPECT_EQ(d.training, expected[i].training);
        for (std::size_t r = 0; r < 2; ++r) EXPECT_NEAR(d.gross_by_rate[r], expected[i].gross[r], 1e-9) << r;
        for (std::size_t p = 0; p < 3; ++p) EXPECT_NEAR(d.takings_by_payment[p], expected[i].takings[p], 1e-9) << p;
    }
    EXPECT_EQ(data_.closings, 3u);
    EXPECT_EQ(data_.receipts, 9u);
    EXPECT_EQ(data_.master.company, "Café <&> GmbH");
    EXPECT_EQ(data_.first_z_nr, "1");
    EXPECT_EQ(data_.last_z_nr, "x");
}

// The line count is the lines table's: a line that could not be converted
// is no row and no line.
TEST_F(ReportData3, LinesAreTheRowsOfTheLinesTable) {
    const std::string table = test::read_file(dir_->path() / "out" / "CSVs" / "lines.csv");
    std::size_t rows = 0;
    for (std::size_t pos = 0; (pos = table.find("\r\n", pos)) != std::string::npos; pos += 2) ++rows;
    ASSERT_GT(rows, 1u);
    EXPECT_EQ(data_.lines, rows - 1);
    std::size_t listed = 0;
    for (const test::FixtureClosing& c : test::three_closings())
        for (const test::FixtureReceipt& r : c.receipts) listed += r.vat.size() + (r.line_without_business_case ? 1 : 0);
    EXPECT_EQ(data_.lines, listed - 1);
}

TEST_F(ReportData3, CashCheckTakesTheReportedAmountBeforeReplacement) {
    ASSERT_EQ(data_.cash_checks.size(), 3u);
    // Closing 1 reported 9.00 cash; its receipts took 10.00 - 2.00 in cash.
    EXPECT_EQ(data_.cash_checks[0].reported, 9.0);
    EXPECT_NEAR(data_.cash_checks[0].receipts, 8.0, 1e-9);
    EXPECT_TRUE(data_.cash_checks[0].differs());
    // Closing 3 reported 21.00 against 20.00 + 1.00 in cash, and the last closing 4.00 against its
    // single cash receipt of 4.00.
    EXPECT_FALSE(data_.cash_checks[1].differs());
    EXPECT_FALSE(data_.cash_checks[2].differs());
}

TEST_F(ReportData3, NumberingGapsRepeatsAndNumbersThatAreNone) {
    ASSERT_EQ(data_.closing_numbers.size(), 1u);
    const SequenceCheck& closings = data_.closing_numbers[0];
    EXPECT_EQ(closings.count, 2u);  // 1 and 3; "x" is no number
    EXPECT_EQ(closings.not_whole, 1u);
    ASSERT_EQ(closings.gaps.size(), 1u);
    EXPECT_EQ(closings.gaps[0].from, 2);
    EXPECT_EQ(closings.gaps[0].to, 2);
    EXPECT_EQ(closings.gaps[0].z_nr, "3");
    EXPECT_EQ(closings.gaps[0].date, "2024-05-02");
    EXPECT_EQ(closings.gaps[0].from_date, "2024-05-01");
    EXPECT_TRUE(closings.repeats.empty());

    // Receipts of every type, the training receipt's "T1" among them.
    ASSERT_EQ(data_.receipt_numbers.size(), 1u);
    const SequenceCheck& receipts = data_.receipt_numbers[0];
    EXPECT_EQ(receipts.name, "Belegnummern (BON_NR) der Kasse K1");
    EXPECT_EQ(receipts.count, 7u);  // 1 2 4 5 5 6 7
    EXPECT_EQ(receipts.not_whole, 2u);
    ASSERT_EQ(receipts.gaps.size(), 1u);
    EXPECT_EQ(receipts.gaps[0].from, 3);
    EXPECT_EQ(receipts.gaps[0].to, 3);
    EXPECT_EQ(receipts.gaps[0].z_nr, "1");
    ASSERT_EQ(receipts.repeats.size(), 1u);
    EXPECT_EQ(receipts.repeats[0].number, 5);
    EXPECT_EQ(receipts.repeats[0].times, 2u);
    EXPECT_EQ(receipts.repeats[0].z_nrs, (std::vector<std::string>{"3", "3"}));
    EXPECT_TRUE(receipts.restarts.empty());

    // Ids like "A-1" are no numbers at all: the series is named, not counted,
    // and its receipts are not listed one by one.
    ASSERT_EQ(data_.receipt_ids.size(), 1u);
    EXPECT_FALSE(data_.receipt_ids[0].counted());
    EXPECT_EQ(data_.receipt_ids[0].not_whole, 9u);

    ASSERT_EQ(data_.numbering_findings.size(), 3u);
    EXPECT_EQ(data_.numbering_findings[0].transaction_id, "A-T");
    EXPECT_EQ(data_.numbering_findings[0].value, "T1");
    EXPECT_EQ(data_.numbering_findings[1].what, "Beleg");
    EXPECT_EQ(data_.numbering_findings[1].field, "BON_NR");
    EXPECT_EQ(data_.numbering_findings[1].transaction_id, "B-x");
    EXPECT_EQ(data_.numbering_findings[1].value, "abc");
    EXPECT_EQ(data_.numbering_findings[2].what, "Abschluss");
    EXPECT_EQ(data_.numbering_findings[2].value, "x");
}

TEST_F(ReportData3, ReplacedTotalsComeFromTheRun) {
    // The fixture writes a full_amount of 0.0 into each closing, so other totals may be replaced
    // too. The entry is therefore sought by closing and prefix, not by position.
    const auto cash = std::find_if(data_.replaced.begin(), data_.replaced.end(), [](const ReplacedTotal& r) {
        return r.z_nr == "1" && r.total.starts_with("Barbetrag");
    });
    // This has to be an assertion that ends the test, as the iterator is dereferenced next.
    ASSERT_NE(cash, data_.replaced.end());
    EXPECT_EQ(cash->reported, 9.0);
    EXPECT_NEAR(cash->recalculated, 8.0, 1e-9);
    // Closing 3 reported its cash right: nothing of it was replaced.
    EXPECT_TRUE(std::none_of(data_.replaced.begin(), data_.replaced.end(), [](const ReplacedTotal& r) {
        return r.z_nr == "3" && r.total.starts_with("Barbetrag");
    }));
}

TEST_F(ReportData3, SkippedReceiptsAndLinesWithFileAndId) {
    ASSERT_EQ(data_.skipped.size(), 2u);
    // C-6 has one good line, so the broken line added after it gets id "2". Only that line is
    // skipped: the receipt's 4.00 still counts in the figures of its day.
    EXPECT_EQ(data_.skipped[0].kind, "Zeile");
    EXPECT_EQ(data_.skipped[0].transaction_id, "C-6");
    EXPECT_EQ(data_.skipped[0].line_id, "2");
    EXPECT_EQ(data_.skipped[1].kind, "Beleg");
    EXPECT_EQ(data_.skipped[1].transaction_id, "C-7");
    for (const SkippedEntry& s : data_.skipped) EXPECT_EQ(s.file, files_[2].string());
}

TEST_F(ReportData3, FactsAreTheSameOnSeveralThreads) {
    TempDir other;
    const std::vector<ClosingFacts> parallel = test::convert_with_facts(files_, other.path(), 3);
    ASSERT_EQ(parallel.size(), facts_.size());
    for (std::size_t i = 0; i < facts_.size(); ++i) {
        EXPECT_EQ(parallel[i].z_nr, facts_[i].z_nr);
        EXPECT_EQ(parallel[i].receipts, facts_[i].receipts);
        EXPECT_EQ(parallel[i].lines, facts_[i].lines);
        EXPECT_EQ(parallel[i].bon_numbers.whole, facts_[i].bon_numbers.whole);
        EXPECT_EQ(parallel[i].replaced.size(), facts_[i].replaced.size());
        EXPECT_EQ(parallel[i].skipped.size(), facts_[i].skipped.size());
    }
}

// The head names the register; an export of several registers must name
// every one of them, not only the one of its last closing.
TEST(ReportMaster, EveryRegisterOfTheSetIsNamedOnce) {
    const auto closing = [](std::string reg, std::string z) {
        ClosingFacts c;
        c.register_id = std::move(reg);
        c.z_nr = std::move(z);
        c.business_date = "2024-01-02";
        return c;
    };
    EXPECT_EQ(build_report_data({closing("K1", "1"), closing("K1", "2")}).master.register_id, "K1");
    // K1 comes back after K2, so comparing each closing with just the one before it would name K1
    // twice.
    EXPECT_EQ(build_report_data({closing("K1", "1"), closing("K2", "1"), closing("K1", "2")}).master.register_id,
              "K1, K2");
}

TEST(CheckSequence, GapsAsRangesAndRepeatsCounted) {
    // Sorted, the input reads 1 3 4 4 4 7 10. The ranges 2 to 2, 5 to 6 and 8 to 9 make 1 + 2 + 2
    // = 5 missing numbers, and the caller need not sort first.
    const SequenceCheck s = check_sequence("n", {7, 3, 4, 4, 4, 10, 1});
    EXPECT_EQ(s.lowest, 1);
    EXPECT_EQ(s.highest, 10);
    ASSERT_EQ(s.gaps.size(), 3u);
    EXPECT_EQ(s.gaps[0].from, 2);
    EXPECT_EQ(s.gaps[1].from, 5);
    EXPECT_EQ(s.gaps[1].to, 6);
    EXPECT_EQ(s.gaps[2].from, 8);
    EXPECT_EQ(s.gaps[2].to, 9);
    EXPECT_EQ(s.missing, 5u);
    ASSERT_EQ(s.repeats.size(), 1u);
    EXPECT_EQ(s.repeats[0].times, 3u);
    // A corrupted number far away is one gap, not billions of entries.
    const SequenceCheck far = check_sequence("n", {1, 2, 9000000000000000000});
    ASSERT_EQ(far.gaps.size(), 1u);
    // The gap runs from 3 to 8999999999999999999, both ends included, so the count needs 64 bits.
    EXPECT_EQ(far.missing, 8999999999999999997u);
}

TEST(Assess, VerdictAndReasons) {
    ReportData clean;
    clean.validation.ran = true;
    EXPECT_EQ(assess(clean).verdict, Verdict::green);
    // Default data has no validation run, and that alone is enough to lose the green verdict.
    ReportData unvalidated;
    EXPECT_EQ(assess(unvalidated).verdict, Verdict::yellow);
    // Starting from the clean copy keeps the validation out of the reasons, so the two come from
    // the skipped and the replaced entry, the skipped one first.
    ReportData broken = clean;
    broken.skipped.push_back({});
    broken.replaced.push_back({});
    const Assessment a = assess(broken);
    EXPECT_EQ(a.verdict, Verdict::red);
    ASSERT_EQ(a.reasons.size(), 2u);
    EXPECT_EQ(a.reasons[0], "1 Eintrag konnte nicht konvertiert werden.");
}

}  // namespace
}  // namespace kfk::report
