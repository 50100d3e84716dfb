// The hand-over page and its list: exactly the files that go to the auditor,
// each digest and the combined one recomputed with sha256sum from a copy laid
// out as the auditor's medium holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "core/assets.hpp"
#include "core/csv_set.hpp"
#include "core/path_text.hpp"
#include "report/files.hpp"
#include "report/handover.hpp"
#include "report/html.hpp"
#include "report/write_report.hpp"
#include "report_fixture.hpp"

namespace kfk::report {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The single-quoted shell word of a path.
std::string shell_word(const fs::path& p) {
    std::string out = "'";
    for (const char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string command_output(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// What the auditor receives: the tables, index.xml and the DTD at the top,
// the documents under Dokumente/, named here by the asset folder, not by the
// code under test.
fs::path lay_out_medium(const fs::path& out, const fs::path& medium) {
    fs::create_directories(medium / "Dokumente");
    for (const std::string_view table : DSFINVK_CSV_FILES) fs::copy_file(out / "CSVs" / table, medium / table);
    for (const auto& entry : fs::directory_iterator(asset_dir() / "legal"))
        if (entry.is_regular_file()) fs::copy_file(out / "CSVs" / entry.path().filename(), medium / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(asset_dir() / "legal" / "documents"))
        fs::copy_file(out / "Dokumente" / entry.path().filename(), medium / "Dokumente" / entry.path().filename());
    return medium;
}

std::string hash_groups(const std::string& sha) {
    std::string html;
    for (std::size_t i = 0; i < sha.size(); i += 8)
        html += (i ? "<wbr/>" : "") + std::string("<span class=\"hg\">") + sha.substr(i, 8) + "</span>";
    return html;
}

class HandoverList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // Blanks, an umlaut and a semicolon in the folder: the list names
        // paths inside the set only.
        const fs::path out = dir_->path() / path_from_text("Kasse 1; Müller");
        const auto files = test::write_closings(dir_->path(), test::three_closings());
        auto facts = test::convert_with_facts(files, out);
        // Files of the user's own stand in both folders and are no part of it.
        test::write_file(out / "CSVs" / "notiz.txt", "eigene Datei\n");
        test::write_file(out / "Dokumente" / "Quittung.pdf", "%PDF eigene\n");
        data_ = collect_report_data({out / "CSVs", files, std::move(facts), std::nullopt, std::nullopt, 1});
        medium_ = lay_out_medium(out, dir_->path() / path_from_text("Datenträger"));
        out_ = out;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static inline TempDir* dir_ = nullptr;
    static inline ReportData data_;
    static inline fs::path medium_;
    static inline fs::path out_;
};

TEST_F(HandoverList, NamesExactlyTheFilesOfTheSetInByteOrder) {
    std::vector<std::string> expected;
    for (const auto& entry : fs::recursive_directory_iterator(medium_)) {
        if (!entry.is_regular_file()) continue;
        const std::u8string name = entry.path().lexically_relative(medium_).generic_u8string();  // UTF-8, with '/'
        expected.emplace_back(name.begin(), name.end());
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const FileEntry& f : data_.handover.files) names.push_back(f.name);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.size(), DSFINVK_CSV_FILES.size() + 2 + std::count_if(names.begin(), names.end(), [](const std::string& n) {
                                return n.starts_with("Dokumente/");
                            }));
    ASSERT_TRUE(data_.handover.log.has_value());
    EXPECT_EQ(data_.handover.log->name, "CSVs/_Parsing.log");
    EXPECT_EQ(data_.handover.log->sha256, sha256_of_file(out_ / "CSVs" / "_Parsing.log"));
    for (const FileEntry& f : data_.set_files) EXPECT_NE(f.name, "CSVs/_Parsing.log") << "the log is listed apart";
}

TEST_F(HandoverList, DigestsAgreeWithSha256sumOfTheMedium) {
#if defined(_WIN32)
    GTEST_SKIP() << "sha256sum in a POSIX shell pipeline: no such shell under wine";
#endif
    const std::string listed = command_output("cd " + shell_word(medium_) +
                                              " && find . -type f | sed 's|^\\./||' | LC_ALL=C sort | "
                                              "while IFS= read -r f; do sha256sum -- \"$f\"; done");
    ASSERT_FALSE(listed.empty()) << "sha256sum did not run";
    EXPECT_EQ(handover_list_text(data_.handover.files), listed);
    const std::string combined = command_output("cd " + shell_word(medium_) +
                                                " && find . -type f | sed 's|^\\./||' | LC_ALL=C sort | "
                                                "while IFS= read -r f; do sha256sum -- \"$f\"; done | sha256sum");
    EXPECT_EQ(data_.handover.list_sha256 + "  -\n", combined);
}

TEST_F(HandoverList, FirstSectionOfThePageNamesItsFacts) {
    const std::string html = render_report_html(data_);
    const std::size_t page = html.find("<section id=\"uebergabe\"");
    ASSERT_NE(page, std::string::npos);
    EXPECT_LT(page, html.find("<section id=\"zusammenfassung\"")) << "the hand-over page comes first";
    const std::string section = html.substr(page, html.find("</section>", page) - page);
    for (const std::string_view text : {"K1", "01.05.2024 bis 02.05.2024", "Rot: der Export hat Fehler",
                                        "3 Abschlüsse", "KorvantFiskalKonverter", "sha256sum", "_Parsing.log"})
        EXPECT_NE(section.find(text), std::string::npos) << text;
    EXPECT_NE(section.find(data_.created), std::string::npos);
    // Every digest in groups of eight that break only between each other.
    for (const FileEntry& f : data_.handover.files) EXPECT_NE(section.find(hash_groups(f.sha256)), std::string::npos) << f.name;
    EXPECT_NE(section.find(hash_groups(data_.handover.list_sha256)), std::string::npos);
    EXPECT_EQ(section.find("notiz.txt"), std::string::npos);
    EXPECT_EQ(section.find("Quittung.pdf"), std::string::npos);
}

}  // namespace
}  // namespace kfk::report
