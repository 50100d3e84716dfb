/*
 * Checks which outcome check_json_files reports for readable, missing and malformed files, alone
 * and mixed, on files written to a temporary directory.
 */
#include <gtest/gtest.h>

#include "conversion/readability_check.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

TEST(CheckJsonFiles, OutcomesForEveryKindOfFile) {
    test::TempDir dir;
    // "\T" is no valid JSON escape, yet a file with such a Windows path must count as readable.
    test::write_file(dir / "ok.json", R"({"path":"C:\Temp"})");
    test::write_file(dir / "bom.json", "\xEF\xBB\xBF{}");
    test::write_file(dir / "bad.json", "{");

    // An empty list passes with the success message.
    ReadabilityResult r = check_json_files({});
    EXPECT_TRUE(r.status);
    EXPECT_EQ(r.message, "Alle JSON-Dateien scheinen lesbar zu sein.");

    r = check_json_files({dir / "ok.json"});
    EXPECT_TRUE(r.status);

    // A missing file before an invalid one: only the JSON outcome is reported.
    r = check_json_files({dir / "missing.json", dir / "bom.json", dir / "bad.json"});
    EXPECT_FALSE(r.status);
    // A JSON error gives a single message naming the first invalid file; bad.json after it goes
    // unmentioned.
    EXPECT_FALSE(r.is_list());
    EXPECT_EQ(r.message, "Ein JSON-Ausnahmefehler verhindert das Lesen der Datei: " + (dir / "bom.json").string() +
                             "\n Bitte JSON-Datei prüfen/reparieren oder für den Moment deaktivieren.");

    r = check_json_files({dir / "missing1.json", dir / "ok.json", dir / "missing2.json"});
    EXPECT_FALSE(r.status);
    // Without a JSON error the missing files are collected in input order.
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_TRUE(r.errors[0].starts_with((dir / "missing1.json").string() + "\n\t")) << r.errors[0];
    EXPECT_NE(r.errors[0].find("No such file or directory"), std::string::npos);
    EXPECT_TRUE(r.errors[1].starts_with((dir / "missing2.json").string() + "\n\t"));
}

}  // namespace
}  // namespace kfk
