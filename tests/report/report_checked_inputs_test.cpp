// The files the check before the conversion left out or repaired: the report
// names them, the repaired ones with the digest of the original and of the
// file converted, and its verdict says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "report/checks.hpp"
#include "report/files.hpp"
#include "report/html.hpp"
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
    // JSON writes Windows' separator, the backslash, as "\\".
    std::string left_out_file = (dir / "json_b.json").string();
    for (std::size_t at = 0; (at = left_out_file.find('\\', at)) != std::string::npos; at += 2)
        left_out_file.insert(at, 1, '\\');
    EXPECT_NE(json.find("\"left_out\": [\n    {\n      \"file\": \"" + left_out_file +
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

// The cross-check with the TSE's TAR export: per TSE its messages, signatures
// and rows, and every finding in Bericht.json, on the page the first ones.
TEST(ReportCheckedInputs, TheCrossCheckWithTheTseExportHasItsSection) {
    const test::TempDir dir;
    fs::create_directories(dir / "CSVs");
    tse::CrossCheckResult result;
    result.tars = {dir / "tse.tar"};
    result.messages = 7;
    tse::TseExport in_set;
    in_set.serial_hex = "8493fbae7d05cbf6";
    in_set.messages = 6;
    in_set.valid = 6;
    in_set.chain = "Kette gültig";
    tse::TseExport foreign;
    foreign.serial_hex = "00ff";
    foreign.messages = 1;
    foreign.invalid = 1;
    result.exports = {in_set, foreign};
    result.comparisons = {{"8493fbae7d05cbf6", 3, 2, 1, 0, 0, 0}};
    tse::ExportFinding differs;
    differs.severity = tse::FindingSeverity::error;
    differs.kind = tse::FindingKind::value_differs;
    differs.tse = in_set.serial_hex;
    differs.tanr = 3301;
    differs.z_nr = "41";
    differs.bon_id = "1201";
    differs.text = "TSE_TA_SIGZ: Satz 6602, Export 6603";
    result.findings = {differs};

    ReportInputs inputs{dir / "CSVs", {}, {}, std::nullopt, std::nullopt, 1};
    inputs.tse_export = tse_export_section(result, dir / "_TSE-Abgleich.log");
    const ReportData data = collect_report_data(inputs);
    EXPECT_EQ(data.tse_export.failing, 1u);
    ASSERT_EQ(data.tse_export.findings.size(), 1u);
    EXPECT_EQ(data.tse_export.findings[0],
              "FEHLER: TSE 8493fbae7d05cbf6, TANR 3301, Z_NR 41, BON_ID 1201: TSE_TA_SIGZ: Satz 6602, Export 6603");

    const std::string json = render_report_json(data);
    EXPECT_NE(json.find("\"tse_export\": {\n    \"ran\": true,\n    \"tars\": 1,\n    \"messages\": 7,\n    "
                        "\"failing\": 1,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"in_set\": false"), std::string::npos);
    const std::string html = render_report_html(data);
    EXPECT_NE(html.find("1 Befund lässt den Abgleich scheitern"), std::string::npos);
    EXPECT_NE(html.find("keine TSE des Satzes"), std::string::npos);
    EXPECT_NE(html.find("TSE_TA_SIGZ: Satz 6602, Export 6603"), std::string::npos);

    // Without the cross-check the section says how to run it.
    const ReportData plain = collect_report_data({dir / "CSVs", {}, {}, std::nullopt, std::nullopt, 1});
    EXPECT_NE(render_report_html(plain).find("parser_console --tse-export"), std::string::npos);
    EXPECT_NE(render_report_json(plain).find("\"tse_export\": {\n    \"ran\": false\n  }"), std::string::npos);
}

}  // namespace
}  // namespace kfk::report
