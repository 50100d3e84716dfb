// The report page from the hand-added closings, read back with libxml2's
// HTML parser: its structure, escaped texts, the bars of its charts, and no
// reference to anything outside the file.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <set>
#include <string>

#include "core/path_text.hpp"
#include "report/files.hpp"
#include "report/html.hpp"
#include "report/write_report.hpp"
#include "report_fixture.hpp"

namespace kfk::report {
namespace {

using test::TempDir;

std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool has_class(xmlNode* node, std::string_view css) {
    const std::string classes = " " + attribute(node, "class") + " ";
    return classes.find(" " + std::string(css) + " ") != std::string::npos;
}

void walk(xmlNode* node, const std::function<void(xmlNode*)>& visit) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) visit(n);
        walk(n->children, visit);
    }
}

std::string text_of(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

struct ParsedPage {
    xmlDoc* doc = nullptr;
    std::vector<std::string> errors;
    ~ParsedPage() { xmlFreeDoc(doc); }
};

// HTML 4 knows neither section nor svg: unknown tags are no fault of the page.
void collect_error(void* sink, const xmlError* error) {
    if (error->code == XML_HTML_UNKNOWN_TAG) return;
    static_cast<ParsedPage*>(sink)->errors.push_back(error->message ? error->message : "?");
}

class ReportPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const auto files = test::write_closings(dir_->path(), test::three_closings());
        ReportInputs inputs{dir_->path() / "out" / "CSVs", files, test::convert_with_facts(files, dir_->path() / "out"),
                            std::nullopt, std::nullopt};
        data_ = collect_report_data(inputs);
        html_ = render_report_html(data_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static inline TempDir* dir_ = nullptr;
    static inline ReportData data_;
    static inline std::string html_;
};

TEST_F(ReportPage, ParsesAsHtmlAndAsWellFormedXml) {
    ParsedPage page;
    xmlSetStructuredErrorFunc(&page, reinterpret_cast<xmlStructuredErrorFunc>(collect_error));
    page.doc = htmlReadMemory(html_.data(), static_cast<int>(html_.size()), "Bericht.html", "UTF-8",
                              HTML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    ASSERT_NE(page.doc, nullptr);
    EXPECT_TRUE(page.errors.empty()) << page.errors.front();
    // Every tag closed and every attribute quoted: it reads as XML too.
    xmlDoc* xml = xmlReadMemory(html_.data(), static_cast<int>(html_.size()), "Bericht.html", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(xml, nullptr);
    xmlFreeDoc(xml);
}

TEST_F(ReportPage, SectionsChartsAndEscapedTexts) {
    ParsedPage page;
    page.doc = htmlReadMemory(html_.data(), static_cast<int>(html_.size()), "Bericht.html", "UTF-8",
                              HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    ASSERT_NE(page.doc, nullptr);
    std::set<std::string> ids;
    std::vector<std::string> links;
    std::vector<std::string> outside;
    std::vector<xmlNode*> charts;
    std::string verdict;
    std::string title;
    walk(xmlDocGetRootElement(page.doc), [&](xmlNode* n) {
        const std::string name(reinterpret_cast<const char*>(n->name));
        if (const std::string id = attribute(n, "id"); !id.empty()) ids.insert(id);
        if (const std::string href = attribute(n, "href"); !href.empty()) links.push_back(href);
        for (const char* a : {"src", "xlink:href", "srcset", "action", "data"})
            if (xmlHasProp(n, reinterpret_cast<const xmlChar*>(a))) outside.push_back(name + " " + a);
        for (const char* tag : {"link", "img", "iframe", "object", "embed", "base", "use", "image"})
            if (name == tag) outside.push_back(name);
        if (name == "svg" && has_class(n, "chart")) charts.push_back(n);
        if (name == "section" && attribute(n, "id") == "zusammenfassung") verdict = attribute(n, "data-verdict");
        if (name == "title" && title.empty()) title = text_of(n);  // the page's, before the charts'
    });
    EXPECT_TRUE(outside.empty()) << outside.front();
    ASSERT_FALSE(links.empty());
    for (const std::string& link : links) {
        ASSERT_EQ(link.front(), '#') << link;
        EXPECT_TRUE(ids.contains(link.substr(1))) << link;
    }
    for (const char* section : {"zusammenfassung", "stammdaten", "umsatz", "zahlarten", "barabgleich", "nummerierung",
                                "ersetzte-summen", "nicht-konvertiert", "validierung", "tse", "dateien"})
        EXPECT_TRUE(ids.contains(section)) << section;
    // Skipped entries make the verdict red.
    EXPECT_EQ(verdict, "red");

    // One group per day; a bar per positive value: day 1 has 19 % and 7 %,
    // day 2 too; payments: day 1 Bar and EC-Karte, day 2 Bar and Kreditkarte.
    ASSERT_EQ(charts.size(), 2u);
    for (xmlNode* chart : charts) {
        std::size_t groups = 0;
        std::size_t bars = 0;
        walk(chart->children, [&](xmlNode* n) {
            groups += has_class(n, "bar-group");
            bars += has_class(n, "bar");
        });
        EXPECT_EQ(groups, 2u);
        EXPECT_EQ(bars, 4u);
    }
    // The company's name came through escaped and reads back as it was.
    EXPECT_NE(html_.find("Café &lt;&amp;&gt; GmbH"), std::string::npos);
    EXPECT_EQ(html_.find("<&>"), std::string::npos);
    EXPECT_EQ(title, "Bericht zum DSFinV-K-Export K1");
}

// The inputs are digested from the bytes the run read, the set's files on
// several threads: both must give what reading each file back gives.
TEST_F(ReportPage, FileListsHoldDigestsOfInputsAndOfTheSet) {
    ASSERT_EQ(data_.inputs.size(), 3u);
    for (const FileEntry& f : data_.inputs) {
        EXPECT_EQ(f.sha256, sha256_of_file(f.name)) << f.name;
        EXPECT_EQ(f.size, std::filesystem::file_size(f.name)) << f.name;
    }
    const std::filesystem::path base = dir_->path() / "out";
    // The names are UTF-8 text (a certificate's name holds an 'ä').
    for (const FileEntry& f : data_.set_files)
        EXPECT_EQ(f.sha256, sha256_of_file(base / kfk::path_from_text(f.name))) << f.name;
    const auto has = [&](std::string_view name) {
        // As paths: Windows lists the names with its own separator.
        return std::any_of(data_.set_files.begin(), data_.set_files.end(),
                           [&](const FileEntry& f) { return kfk::path_from_text(f.name) == kfk::path_from_text(name); });
    };
    EXPECT_TRUE(has("CSVs/index.xml"));
    EXPECT_TRUE(has("CSVs/transactions.csv"));
    EXPECT_TRUE(std::any_of(data_.set_files.begin(), data_.set_files.end(),
                            [](const FileEntry& f) { return *kfk::path_from_text(f.name).begin() == "Dokumente"; }));
}

TEST(ReportFiles, Sha256OfKnownBytes) {
    TempDir dir;
    test::write_file(dir / "abc", "abc");
    EXPECT_EQ(sha256_of_file(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ReportLists, CappedWithTheTotalCount) {
    ReportData data;
    for (int i = 0; i < 250; ++i) data.skipped.push_back({"f", "1", "Beleg", "id" + std::to_string(i), {}, "Grund"});
    const std::string html = render_report_html(data);
    EXPECT_NE(html.find("id199<"), std::string::npos);
    EXPECT_EQ(html.find("id200<"), std::string::npos);
    EXPECT_NE(html.find("Gezeigt werden die ersten 200 von 250 Einträgen."), std::string::npos);
}

// A checked signature that does not hold turns the verdict red and is listed
// with its closing, receipt and reason; one that cannot be checked only warns.
TEST(ReportTse, InvalidSignaturesAreListedAndMakeTheVerdictRed) {
    ReportData data;
    data.tse = {.ran = true, .valid = 10, .invalid = 1, .not_checkable = 2,
                .flagged = {{"Z 7.json", "7", "B-<3>", "ungültig", "Signatur passt nicht", "Signatur passt nicht"}},
                .flagged_total = 1, .log_file = "_TSE-Pruefung.log",
                .kinds = {{"ungültig", "Signatur passt nicht", 1}}, .breaks = {}};
    const std::string html = render_report_html(data);
    EXPECT_NE(html.find("10 gültig"), std::string::npos);
    EXPECT_NE(html.find("<td>B-&lt;3&gt;</td>"), std::string::npos) << "the receipt id, escaped";
    EXPECT_NE(html.find("Signatur passt nicht"), std::string::npos);
    const Assessment a = assess(data);
    EXPECT_EQ(a.verdict, Verdict::red);
    EXPECT_NE(a.reasons.front().find("1 TSE-Signatur ist ungültig."), std::string::npos);

    data.tse.invalid = 0;
    data.tse.flagged.clear();
    EXPECT_EQ(assess(data).verdict, Verdict::yellow);
}

}  // namespace
}  // namespace kfk::report
