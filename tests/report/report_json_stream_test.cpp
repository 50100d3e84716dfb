// Bericht.json of a year: the long TSE list rendered in runs on several
// threads and written to the file as it is rendered gives the same bytes as
// one thread, runs joined in order and formatted like their neighbours.
#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.hpp"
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

}  // namespace
}  // namespace kfk::report
