// The files shipped in assets/: index.xml must describe exactly the tables the
// engine writes (audit software imports the CSV set through it), it must stay
// valid against its DTD, and the documents and icons that the wizard opens and
// every conversion copies must be there and be what their names say.
#include "core/csv_set.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path legal_dir() { return kfk::test::source_dir() / "assets" / "legal"; }

// --- a tiny scan of index.xml: its elements hold plain text, no nesting of equal tags

/// Text between <tag> and </tag>, the first such element in `xml`; empty when absent.
std::string_view element_text(std::string_view xml, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const auto begin = xml.find(open);
    if (begin == std::string_view::npos) return {};
    const auto text = begin + open.size();
    const auto end = xml.find(close, text);
    if (end == std::string_view::npos) return {};
    return xml.substr(text, end - text);
}

/// The whole elements <tag>...</tag> in document order.
std::vector<std::string_view> elements(std::string_view xml, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::vector<std::string_view> found;
    for (auto begin = xml.find(open); begin != std::string_view::npos; begin = xml.find(open, begin)) {
        const auto end = xml.find(close, begin);
        if (end == std::string_view::npos) break;
        found.push_back(xml.substr(begin, end + close.size() - begin));
        begin = end + close.size();
    }
    return found;
}

/// Column names of a table in their order: primary-key columns and ordinary
/// columns may both occur, and the file's header row follows their joint order.
std::vector<std::string> column_names(std::string_view table) {
    static constexpr std::string_view kinds[] = {"<VariablePrimaryKey>", "<VariableColumn>"};
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (true) {
        std::size_t next = std::string_view::npos;
        std::string_view kind;
        for (std::string_view k : kinds) {
            const auto at = table.find(k, pos);
            if (at < next) {
                next = at;
                kind = k;
            }
        }
        if (next == std::string_view::npos) break;
        const std::string close = "</" + std::string(kind.substr(1));
        const auto end = table.find(close, next);
        if (end == std::string_view::npos) break;
        names.emplace_back(element_text(table.substr(next, end - next), "Name"));
        pos = end + close.size();
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string row;
    for (const auto& name : names) {
        if (!row.empty()) row += ';';
        row += name;
    }
    return row;
}

std::string decode_char_refs(std::string_view text) {
    std::string out(text);
    for (const auto& [ref, ch] : {std::pair<std::string, std::string>{"&#xD;", "\r"}, {"&#xA;", "\n"}}) {
        for (auto at = out.find(ref); at != std::string::npos; at = out.find(ref, at)) out.replace(at, ref.size(), ch);
    }
    return out;
}

const kfk::Table* table_by_file_name(std::string_view name) {
    static const auto tables = [] {
        std::map<std::string, kfk::Table, std::less<>> m;
        for (int i = 0; i < kfk::TABLE_COUNT; ++i) {
            const auto t = static_cast<kfk::Table>(i);
            m.emplace(std::string(kfk::file_name(t)), t);
        }
        return m;
    }();
    const auto it = tables.find(name);
    return it == tables.end() ? nullptr : &it->second;
}

}  // namespace

TEST(AssetFiles, IndexXmlIsValidAgainstItsDtd) {
#if defined(_WIN32)
    GTEST_SKIP() << "xmllint check runs on POSIX systems only";
#else
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xmllint not installed (Debian package libxml2-utils)";
    }
    // The DTD itself makes xmllint print "Content model of Media is not
    // determinist"; only the exit status tells valid from invalid.
    const auto quoted = [](const fs::path& p) {
        std::string q = "'";
        for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    const std::string command = "xmllint --noout --dtdvalid " + quoted(legal_dir() / "gdpdu-01-09-2004.dtd") + " " +
                                quoted(legal_dir() / "index.xml") + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
#endif
}

TEST(AssetFiles, IndexXmlDescribesExactlyTheTablesTheEngineWrites) {
    const std::string xml = kfk::test::read_file(legal_dir() / "index.xml");
    const auto tables = elements(xml, "Table");
    ASSERT_EQ(tables.size(), static_cast<std::size_t>(kfk::TABLE_COUNT));

    std::map<std::string, int> seen;
    for (std::string_view table : tables) {
        const std::string url(element_text(table, "URL"));
        SCOPED_TRACE(url);
        ++seen[url];
        const kfk::Table* t = table_by_file_name(url);
        ASSERT_NE(t, nullptr) << "index.xml lists a file the engine does not write";
        EXPECT_EQ(joined(column_names(table)), kfk::header_row(*t));
        // The import reads the files by these declarations; they must match the writer.
        EXPECT_EQ(element_text(table, "ColumnDelimiter"), kfk::DEFAULT_SEPERATOR);
        EXPECT_EQ(decode_char_refs(element_text(table, "RecordDelimiter")), kfk::CSV_RECORD_END);
        EXPECT_EQ(element_text(table, "DecimalSymbol"), ",");
        EXPECT_EQ(element_text(table, "DigitGroupingSymbol"), ".");
        EXPECT_EQ(element_text(element_text(table, "Range"), "From"), "2") << "data begins after the header row";
    }
    for (std::string_view file : kfk::DSFINVK_CSV_FILES) {
        EXPECT_EQ(seen[std::string(file)], 1) << file << " must be described exactly once";
    }
}

TEST(AssetFiles, DocumentsAndIconsArePresent) {
    // File names as the wizard's help menu and the conversion's copy expect them.
    const std::vector<std::string> documents = {
        "Korvant QM - TSE Fiskal JSON zu CSV Konverter - V1.02.pdf",
        "Korvant QM - Verfahrensdokumentation - V1.03.pdf",
        "Zertifikat BSI-K-TR-0362-2019 mit Konformitätsreport.pdf",
        "Zertifikat BSI-K-TR-0412-2020 mit Konformitätsreport.pdf",
        "Zertifikat BSI-K-TR-0620-2025 mit Konformitätsreport.pdf",
    };
    for (const auto& name : documents) {
        const fs::path path = legal_dir() / "documents" / fs::path(std::u8string(name.begin(), name.end()));
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_regular_file(path));
        const std::string bytes = kfk::test::read_file(path);
        EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
        EXPECT_NE(bytes.rfind("%%EOF"), std::string::npos) << "PDF cut short";
    }

    for (const char* name : {"icon_prg.ico", "icon_rnq.ico"}) {
        const fs::path path = kfk::test::source_dir() / "assets" / "icons" / name;
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_regular_file(path));
        const std::string bytes = kfk::test::read_file(path);
        ASSERT_GE(bytes.size(), 6u);
        // ICONDIR: reserved 0, type 1 (icon), at least one image
        EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));
        const int images = static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8);
        EXPECT_GE(images, 1);
    }
}
