#include "repair/line_io.hpp"

#include <random>

#include <gtest/gtest.h>

#include "repair_test_support.hpp"
#include "support/test_support.hpp"

namespace kfk::repair {
namespace {

TEST(SplitLines, EndsLinesAtLfCrLfAndLoneCrAndCutsTrailingWhiteSpace) {
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r", {"a"}},
        {"\ta \t\n\t\tb\v\f\r\n", {"\ta", "\t\tb"}},
        {"   \n", {""}},
        // Unicode white space goes as well: no-break space, em space, ideographic space.
        {"a\xC2\xA0\xE2\x80\x83\xE3\x80\x80\nb", {"a", "b"}},
        // Leading white space and white space inside a line stay.
        {" a b \n", {" a b"}},
        // A control character inside a string is no white space to cut.
        {"\t\"text\": \"\x01\",\n", {"\t\"text\": \"\x01\","}},
        // Text that only ends like a multi-byte space is kept.
        {"à\n", {"à"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(TrimWhiteSpace, CutsBothEndsOnlyForTheStrippedForm) {
    EXPECT_EQ(trim_white_space(" \t },\t "), "},");
    EXPECT_EQ(trim_white_space("\xE2\x80\x80]\xC2\x85"), "]");
    EXPECT_EQ(trim_white_space(""), "");
    EXPECT_EQ(trim_leading_white_space("\t\ta\t"), "a\t");
    EXPECT_EQ(trim_trailing_white_space("\t\ta\t"), "\t\ta");
}

TEST(LineFiles, WriteWithLfOnlyAndReadBack) {
    test::TempDir dir;
    const auto path = dir / "Zeilen ö; 1.json";
    ASSERT_FALSE(write_lines(path, {"{", "\t\"a\": \"ä\"", "", "}"}));
    EXPECT_EQ(test::read_file(path), "{\n\t\"a\": \"ä\"\n\n}\n");

    Lines lines;
    ASSERT_FALSE(read_lines(path, lines));
    EXPECT_EQ(lines, (Lines{"{", "\t\"a\": \"ä\"", "", "}"}));

    ASSERT_FALSE(write_lines(path, {}));
    EXPECT_EQ(test::read_file(path), "");
}

TEST(LineFiles, ReadFailsForMissingFilesFoldersAndBytesThatAreNotUtf8) {
    test::TempDir dir;
    Lines lines{"stale"};
    const auto missing = read_lines(dir / "missing.json", lines);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("[Errno 2] No such file or directory: '"), std::string::npos) << *missing;
    EXPECT_TRUE(lines.empty());

    EXPECT_TRUE(read_lines(dir.path(), lines));

    const auto latin1 = dir / "latin1.json";
    test::write_file(latin1, "{\"a\": \"\xE4\"}\n");
    const auto not_utf8 = read_lines(latin1, lines);
    ASSERT_TRUE(not_utf8);
    EXPECT_NE(not_utf8->find("utf-8"), std::string::npos) << *not_utf8;
}

TEST(LineFiles, WriteFailsWhereNoFileCanBeCreated) {
    test::TempDir dir;
    const auto failure = write_lines(dir / "no such folder" / "x.json", {"a"});
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("No such file or directory"), std::string::npos) << *failure;
}

}  // namespace
}  // namespace kfk::repair

namespace kfk::repair {
namespace {

// The gap buffer must behave exactly like a plain vector of lines under any
// mix of edits, near each other (as the rule loop makes them) or far apart.
TEST(LineList, EditsLikeAVector) {
    std::mt19937 random(20240301);
    std::vector<std::string> model;
    for (int i = 0; i < 50; ++i) model.push_back("line " + std::to_string(i));
    LineList lines{std::vector<std::string>(model)};
    std::size_t position = 0;
    for (int step = 0; step < 5000; ++step) {
        // Mostly close to a position that wanders forward, sometimes anywhere.
        if (random() % 10 == 0) position = random() % (model.size() + 1);
        position = std::min<std::size_t>(position + random() % 3, model.size());
        const std::size_t at = std::min<std::size_t>(position + random() % 4, model.size());
        switch (random() % 4) {
            case 0:
            case 1: {
                const std::string a = "new " + std::to_string(step), b = "more " + std::to_string(step);
                lines.insert(at, {a, b});
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), {a, b});
                break;
            }
            case 2:
                if (at < model.size()) {
                    lines.erase(at);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 3:
                if (at < model.size()) {
                    lines[at] += "!";
                    model[at] += "!";
                }
                break;
        }
        ASSERT_EQ(lines.size(), model.size());
    }
    lines.push_back("last");
    model.push_back("last");
    EXPECT_EQ(lines, LineList(model));
    std::size_t i = 0;
    for (const std::string& line : lines) EXPECT_EQ(line, model[i++]);
    EXPECT_EQ(i, model.size());
}

}  // namespace
}  // namespace kfk::repair
