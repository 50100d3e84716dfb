// The files the check before the conversion left out or repaired: the report
// names them, the repaired ones with the digest of the original and of the
// file converted, and its verdict says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "report/files.hpp"
#include "report/json_report.hpp"
#include "report/summary.hpp"
#include "report/write_report.hpp"
#include "support/test_support.hpp"

namespace kfk::report {
namespace {

namespace fs = std::filesystem;

TEST(ReportCheckedInputs, LeftOutAndRepairedFilesAreNamedWithTheirDigests) {
    const test::TempDir dir;
    fs::create_directories(dir / "CSVs");
    test::write_file(dir / "json_a.json", "{\"repariert\": 1}\n");
    test::write_file(dir / "json_a.json.broken", "{\"repariert\": 1,}\n");
    ReportInputs inputs{dir / "CSVs", {dir / "json_a.json"}, {}, std::nullopt, std::nullopt, 1};
    inputs.left_out = {{dir / "json_b.json", "Datei endet mitten im Objekt"}};
    inputs.repaired = {{dir / "json_a.json", dir / "json_a.json.broken"}};
    const ReportData data = collect_report_data(inputs);

    ASSERT_EQ(data.left_out.size(), 1u);
    EXPECT_EQ(data.left_out[0].name, (dir / "json_b.json").string());
    EXPECT_EQ(data.left_out[0].reason, "Datei endet mitten im Objekt");
    ASSERT_EQ(data.repaired_inputs.size(), 1u);
    const RepairedFile& repaired = data.repaired_inputs[0];
    EXPECT_EQ(repaired.original.sha256, sha256_of_file(dir / "json_a.json.broken"));
    EXPECT_EQ(repaired.repaired.sha256, sha256_of_file(dir / "json_a.json"));
    EXPECT_NE(repaired.original.sha256, repaired.repaired.sha256);

    const std::string json = render_report_json(data);
    EXPECT_NE(json.find("\"left_out\": [\n    {\n      \"file\": \"" + (dir / "json_b.json").string() +
                        "\",\n      \"reason\": \"Datei endet mitten im Objekt\"\n    }\n  ]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"original_sha256\": \"" + repaired.original.sha256 + "\""), std::string::npos);

    // A file left out makes the export incomplete; a repair is to be looked at.
    const ReportSummary summary = summarize_report(data);
    EXPECT_EQ(summary.verdict, Verdict::red);
    EXPECT_NE(std::find(summary.reasons.begin(), summary.reasons.end(),
                        "1 Eingabedatei wurde nicht gelesen und fehlt im Export."),
              summary.reasons.end());
    EXPECT_NE(std::find(summary.reasons.begin(), summary.reasons.end(),
                        "1 Eingabedatei wurde vor der Konvertierung repariert."),
              summary.reasons.end());

    // Without them the report says nothing of the kind.
    const ReportData plain = collect_report_data({dir / "CSVs", {dir / "json_a.json"}, {}, std::nullopt, std::nullopt, 1});
    EXPECT_NE(render_report_json(plain).find("\"left_out\": [],\n  \"repaired\": [],"), std::string::npos);
}

}  // namespace
}  // namespace kfk::report
