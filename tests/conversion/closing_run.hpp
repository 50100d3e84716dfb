// Converting fixture closings in the writer tests: closings as document
// values, written to files, converted by one run, tables read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_parser.hpp"
#include "core/csv_set.hpp"
#include "core/json_value.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "support/test_support.hpp"

namespace kfk::test {

struct ConvertedSet {
    std::filesystem::path csv_dir;

    /// The data rows of a table, header row removed.
    [[nodiscard]] std::string rows(Table t) const {
        const std::string content = read_file(csv_dir / std::string(file_name(t)));
        const std::string header = std::string(header_row(t)) + "\r\n";
        if (content.rfind(header, 0) != 0) throw std::runtime_error("header row missing in " + std::string(file_name(t)));
        return content.substr(header.size());
    }
    [[nodiscard]] std::string log() const { return read_file(csv_dir / "_Parsing.log"); }
};

/// Writes each document into its own file below `dir` and converts them, in
/// order, in one run. A run that ends with an error throws on.
inline ConvertedSet convert_documents(const TempDir& dir, const std::vector<json::Value>& documents, int verbose = 0) {
    RunParserArgs args;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::filesystem::path file = dir / ("closing " + std::to_string(i + 1) + ".json");
        write_file(file, compact_json(documents[i]));
        args.json_list.push_back(file);
    }
    args.csv_dir = dir / "out";
    args.verbose = verbose;
    ConvertedSet set{dir / "out" / "CSVs"};
    run_parser(args);
    return set;
}

/// Follows a path of keys into a document that a test changes.
inline json::Value& member(json::Value& value, std::initializer_list<std::string_view> keys) {
    json::Value* cur = &value;
    for (std::string_view key : keys) cur = &cur->at(key);
    return *cur;
}

/// Number of times `piece` occurs in `text`.
inline std::size_t occurrences(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + piece.size())) ++n;
    return n;
}

/// Detaches the run's log file after each test, so that no later record goes
/// into a removed folder.
class ConversionTest : public ::testing::Test {
protected:
    void TearDown() override {
        log::root().remove_file_outputs();
        log::root().set_level(log::WARNING);
    }
    TempDir dir;
};

}  // namespace kfk::test
