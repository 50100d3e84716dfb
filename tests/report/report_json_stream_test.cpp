// A year's long TSE list: made into the report's section in runs on several
// threads, and Bericht.json rendered in runs and written to the file as it is
// rendered, each gives what one thread gives, runs joined in order.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "core/json_reader.hpp"
#include "report/checks.hpp"
#include "report/json_report.hpp"
#include "report/report_data.hpp"
#include "support/test_support.hpp"

namespace kfk::report {
namespace {

// More entries than three runs hold, with texts that need escaping at the
// runs' edges (a run is 4096 entries).
ReportData with_flagged(std::size_t n) {
    ReportData data;
    data.tse.ran = true;
    data.tse.not_checkable = n;
    data.tse.flagged_total = n;
    for (std::size_t i = 0; i < n; ++i) {
        std::string detail = "Wert fehlt";
        if (i % 4096 == 0 || i % 4096 == 4095) detail += ": \"log\\time\"\t\x01\x7f Ä";
        data.tse.flagged.push_back({"/kasse/Jahr Ü;1/json_Z" + std::to_string(i / 2000) + ".json",
                                    std::to_string(i / 2000 + 1), "B" + std::to_string(i), "nicht prüfbar", detail,
                                    "Wert fehlt"});
    }
    return data;
}

TEST(ReportJsonStream, ThreadsAndStreamingGiveTheBytesOfOneThread) {
    const ReportData data = with_flagged(3 * 4096 + 17);
    const std::string one = render_report_json(data, 1);
    for (const int jobs : {2, 4, 7}) EXPECT_EQ(render_report_json(data, jobs), one) << jobs;

    const test::TempDir tmp;
    write_report_json(data, tmp / "Bericht.json", 3);
    EXPECT_EQ(test::read_file(tmp / "Bericht.json"), one);

    // The join of two runs looks like any other place in the list.
    EXPECT_NE(one.find("\"bon_id\": \"B4095\"\n      },\n      {\n        \"verdict\": \"nicht prüfbar\""),
              std::string::npos);
    const json::Value doc = parse_json(one);
    const json::Array& flagged = doc.at("tse").at("flagged").as_array();
    ASSERT_EQ(flagged.size(), data.tse.flagged.size());
    for (const std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, data.tse.flagged.size() - 1}) {
        const json::Value& entry = flagged.begin()[i];
        EXPECT_EQ(entry.at("bon_id").as_string(), data.tse.flagged[i].bon_id);
        EXPECT_EQ(entry.at("detail").as_string(), data.tse.flagged[i].detail);
    }
}

// A kind whose first case lies in a later run still comes after the kinds
// seen before it, with every case counted.
TEST(ReportJsonStream, TheSectionOfALongListOnThreadsIsTheSectionOfOne) {
    tse::CheckResult result;
    const std::size_t n = 5 * 8192 + 3;
    result.counts = {0, 0, n};
    for (std::size_t i = 0; i < n; ++i) {
        const bool late = i >= 3 * 8192 && i % 2 == 0;
        const bool invalid = i == 2 * 8192 + 5;
        tse::TransactionVerdict v{invalid ? tse::Verdict::invalid : tse::Verdict::not_checkable,
                                  invalid ? tse::Unverifiable::none
                                  : late  ? tse::Unverifiable::value_missing
                                          : tse::Unverifiable::log_time_not_unix,
                                  invalid ? "Signatur passt nicht" : "Fall " + std::to_string(i), std::nullopt};
        result.flagged.push_back({"f.json", "1", std::to_string(i), "", "", "TSE 1", v});
    }
    const TseSection one = tse_section(result, 1);
    ASSERT_EQ(one.kinds.size(), 3u);
    EXPECT_EQ(one.kinds[0].count, 3 * 8192 + (n - 3 * 8192) / 2 - 1);
    EXPECT_EQ(one.kinds[1].reason, "Signatur passt nicht");
    EXPECT_EQ(one.kinds[1].count, 1u);
    EXPECT_EQ(one.kinds[2].count, (n - 3 * 8192 + 1) / 2);
    for (const int jobs : {0, 3}) {
        const TseSection many = tse_section(result, jobs);
        ASSERT_EQ(many.kinds.size(), one.kinds.size());
        for (std::size_t k = 0; k < one.kinds.size(); ++k)
            EXPECT_EQ(std::tie(many.kinds[k].verdict, many.kinds[k].reason, many.kinds[k].count),
                      std::tie(one.kinds[k].verdict, one.kinds[k].reason, one.kinds[k].count));
        ASSERT_EQ(many.flagged.size(), n);
        for (std::size_t i = 0; i < n; i += 1021)
            EXPECT_EQ(std::tie(many.flagged[i].bon_id, many.flagged[i].detail, many.flagged[i].reason),
                      std::tie(one.flagged[i].bon_id, one.flagged[i].detail, one.flagged[i].reason));
    }
}

}  // namespace
}  // namespace kfk::report
