// Editing a copy of the converter's own set of the bundled examples, one
// fault at a time: the fixture and the edits the validation suites share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/test_support.hpp"
#include "validation/validate_set.hpp"

namespace kfk::validation {
namespace {

namespace fs = std::filesystem;

// --- editing a set ---------------------------------------------------------------

inline void replace_once(const fs::path& file, std::string_view from, std::string_view to, std::string_view after = {}) {
    std::string text = test::read_file(file);
    const std::size_t start = after.empty() ? 0 : text.find(after);
    ASSERT_NE(start, std::string::npos) << after;
    const std::size_t at = text.find(from, start);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    test::write_file(file, text);
}

inline std::vector<std::string> records_of(const std::string& text) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        records.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return records;
}

inline std::vector<std::string> split(const std::string& record) {
    std::vector<std::string> fields(1);
    for (const char c : record) {
        if (c == ';')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

inline std::string joined(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? ";" : "") + fields[i];
    return record;
}

// Sets one field of a record (line 1 is the header row) of a table without
// quoted fields in that record.
inline void set_field(const fs::path& file, std::size_t line, std::string_view column, std::string_view value) {
    std::vector<std::string> records = records_of(test::read_file(file));
    ASSERT_LT(line - 1, records.size());
    ASSERT_EQ(records[line - 1].find('"'), std::string::npos);
    const std::vector<std::string> header = split(records[0]);
    std::vector<std::string> fields = split(records[line - 1]);
    const auto at = std::find(header.begin(), header.end(), column);
    ASSERT_NE(at, header.end()) << column;
    fields[static_cast<std::size_t>(at - header.begin())] = value;
    records[line - 1] = joined(fields);
    std::string text;
    for (const std::string& r : records) text += r + "\r\n";
    test::write_file(file, text);
}

// Takes a table out of index.xml, as a program that does not write it would.
inline void remove_declaration(const fs::path& index, std::string_view url) {
    std::string text = test::read_file(index);
    const std::size_t url_at = text.find(fmt::format("<URL>{}</URL>", url));
    ASSERT_NE(url_at, std::string::npos);
    const std::size_t begin = text.rfind("<Table>", url_at);
    const std::size_t end = text.find("</Table>", url_at) + std::string_view("</Table>").size();
    text.erase(begin, end - begin);
    test::write_file(index, text);
}


class ValidateSetTest : public ::testing::Test {
protected:
    // The converter's own set of the bundled examples, as the golden case
    // pins it byte for byte (its tables and index.xml), with the DTD the
    // conversion copies beside them: the suite judges exactly what we ship.
    static void SetUpTestSuite() {
        base_ = std::make_unique<test::TempDir>();
        const fs::path golden = test::source_dir() / "tests" / "golden" / "examples" / "expected";
        const fs::path set = base_->path() / "CSVs";
        fs::create_directories(set);
        for (const auto& entry : fs::directory_iterator(golden)) {
            const fs::path name = entry.path().filename();
            if (name.extension() == ".csv" || name == "index.xml") fs::copy_file(entry.path(), set / name);
        }
        fs::copy_file(test::source_dir() / "assets" / "legal" / "gdpdu-01-09-2004.dtd", set / "gdpdu-01-09-2004.dtd");
    }
    static void TearDownTestSuite() { base_.reset(); }

    static fs::path converted() { return base_->path() / "CSVs"; }

    // A fresh copy of the converted set, as "CSVs" below its own folder.
    fs::path copy_of_converted(const fs::path& parent = {}) {
        const fs::path set = (parent.empty() ? dir.path() : parent) / "CSVs";
        fs::create_directories(set.parent_path());
        fs::copy(converted(), set, fs::copy_options::recursive);
        return set;
    }

    static std::unique_ptr<test::TempDir> base_;
    test::TempDir dir;
};

inline std::unique_ptr<test::TempDir> ValidateSetTest::base_;

inline std::size_t count_of(const ValidationResult& result, Rule rule) {
    return result.rules[static_cast<std::size_t>(rule)].count;
}

inline std::string fired_rules(const ValidationResult& result) {
    std::string text;
    for (std::size_t r = 0; r < RULE_COUNT; ++r)
        for (const Finding& f : result.rules[r].first) text += describe_finding(f) + "\n";
    return text;
}

}  // namespace
}  // namespace kfk::validation
