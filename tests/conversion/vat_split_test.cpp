/*
 * Checks calculate_vat for the net and VAT it returns and for what it reports on the way. The
 * fixture attaches a recording output to the process-wide log before a test and detaches it
 * afterwards, so results and exact warning texts can be compared together. A key found directly
 * stays silent, an unknown one is retried by its last character after a warning, and a retry that
 * fails throws. Parts that miss the gross show up on standard output instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conversion/vat_split.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {
namespace {

// Keeps the messages of the process-wide log while a test runs.
class RecordedLog : public log::Output {
public:
    void emit(const log::Record& record) override { messages.emplace_back(record.message); }
    std::vector<std::string> messages;
};

class CalculateVatTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::root().set_level(log::WARNING);
        log::root().add_output(recorded);
    }
    // The log outlives the fixture, so an output left attached would go on collecting during later
    // tests.
    void TearDown() override { log::root().remove_output(recorded); }

    const std::vector<std::string>& warnings() const { return recorded->messages; }

    std::shared_ptr<RecordedLog> recorded = std::make_shared<RecordedLog>();
};

struct SplitCase {
    json::Value id;
    json::Value incl_vat;
    double net;
    double vat;
};

TEST_F(CalculateVatTest, KnownKeysSplitByTheirRateAndRoundEachPartOnce) {
    // 100 under key 1 gives 84.0336 and 15.9664, rounded separately to 84.03 and 15.97.
    const SplitCase cases[] = {
        {1, 11.9, 10.0, 1.9},       {2, 10.7, 10.0, 0.7},  {3, 5.0, 4.52, 0.48},   {5, 3.5, 3.5, 0.0},
        {1, 100, 84.03, 15.97},     {4, 10.55, 10.0, 0.55}, {33, -4.36, -4.0, -0.36},
        {1.0, 11.9, 10.0, 1.9},  // a fractional 1.0 is the key 1
        {21, 11.6, 10.0, 1.6},      {22, 10.5, 10.0, 0.5},  {23, 10.95, 10.0, 0.95}, {13, 11.07, 10.0, 1.07},
    };
    for (const SplitCase& c : cases) {
        const VatSplit split = calculate_vat(c.id, c.incl_vat);
        EXPECT_EQ(split.net, c.net) << compact_json(c.id) << " " << compact_json(c.incl_vat);
        EXPECT_EQ(split.vat, c.vat) << compact_json(c.id) << " " << compact_json(c.incl_vat);
    }
    // Silence proves a direct hit: by its last digit, 21 would split 11.6 like key 1, into a net
    // of 9.75 instead of 10.0.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CalculateVatTest, UnknownKeyFallsBackToItsLastDigitWithAWarning) {
    // Compared by value: the text "1" is not the key 1.
    const SplitCase cases[] = {{41, 11.9, 10.0, 1.9}, {"1", 11.9, 10.0, 1.9}, {"A2", 10.7, 10.0, 0.7}, {47, 3.5, 3.5, 0.0}};
    for (const SplitCase& c : cases) {
        const VatSplit split = calculate_vat(c.id, c.incl_vat);
        EXPECT_EQ(split.net, c.net) << compact_json(c.id);
        EXPECT_EQ(split.vat, c.vat) << compact_json(c.id);
    }
    // One warning per case, as a retry that succeeds adds no second. The assertion also keeps the
    // indexing below in range.
    ASSERT_EQ(warnings().size(), 4u);
    EXPECT_EQ(warnings()[0],
              "WARNING: Invalid Vat Id: 41 Recommended to look into this if problems occur. Will try last character.");
    EXPECT_EQ(warnings()[1],
              "WARNING: Invalid Vat Id: 1 Recommended to look into this if problems occur. Will try last character.");
}

TEST_F(CalculateVatTest, LastDigitThatIsNoKeyLogsBothWarningsAndFails) {
    EXPECT_THROW(calculate_vat(8, 11.9), std::runtime_error);
    // The retry reads the rendered text: "15" would end in the usable key 5 and not throw.
    EXPECT_THROW(calculate_vat(15.0, 11.9), std::runtime_error);  // rendered 15.0: last character 0
    ASSERT_EQ(warnings().size(), 4u);
    EXPECT_EQ(warnings()[0],
              "WARNING: Invalid Vat Id: 8 Recommended to look into this if problems occur. Will try last character.");
    EXPECT_EQ(warnings()[1], "WARNING: Invalid Vat Id: 8 not to work with. Will close");
    EXPECT_EQ(warnings()[3], "WARNING: Invalid Vat Id: 15.0 not to work with. Will close");
}

TEST_F(CalculateVatTest, LastCharacterThatIsNoDigitFailsAfterTheFirstWarningOnly) {
    const json::Value ids[] = {"1a", json::Value(), "", "7²" /* 7 and a superscript two */};
    for (const json::Value& id : ids) EXPECT_THROW(calculate_vat(id, 11.9), std::runtime_error) << compact_json(id);
    // Null and the empty text both leave no last character; each of the four ids stops before the
    // "not to work with" warning.
    ASSERT_EQ(warnings().size(), 4u);
    EXPECT_EQ(warnings()[0],
              "WARNING: Invalid Vat Id: 1a Recommended to look into this if problems occur. Will try last character.");
    EXPECT_EQ(warnings()[1],
              "WARNING: Invalid Vat Id:  Recommended to look into this if problems occur. Will try last character.");
}

TEST_F(CalculateVatTest, GrossAmountMustBeAJsonNumber) {
    // Key 1 is valid, so the amount alone causes the throw; numeric text and a number inside an
    // array are not converted.
    const json::Value amounts[] = {"11.9", json::Value(), true, json::Array{11.9}};
    for (const json::Value& amount : amounts)
        EXPECT_THROW(calculate_vat(1, amount), std::runtime_error) << compact_json(amount);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CalculateVatTest, PartsThatDoNotAddUpToTheGrossArePrintedButKept) {
    testing::internal::CaptureStdout();
    // 11.905 / 1.19 rounds to 10.0 and the VAT to 1.9, which add up to 11.9 and so print the line;
    // 84.03 + 15.97 meets 100 and prints nothing.
    const VatSplit odd = calculate_vat(1, 11.905);
    const VatSplit exact = calculate_vat(1, 100);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "vatERROR: 11.905 = 10.0 + 1.9\n");
    EXPECT_EQ(odd.net, 10.0);
    EXPECT_EQ(odd.vat, 1.9);
    EXPECT_EQ(exact.net, 84.03);
}

}  // namespace
}  // namespace kfk
