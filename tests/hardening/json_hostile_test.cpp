// Closing files that no register writes but a disk, a transfer or a person
// can produce: absurd nesting, huge texts and numbers, NUL bytes, bytes that
// are not UTF-8. Every one must end in the documented outcome of the run, of
// the readability check and of the repair, and no input byte may be lost.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/readability_check.hpp"
#include "core/json_reader.hpp"
#include "core/render.hpp"
#include "hostile_support.hpp"
#include "repair/json_fixer.hpp"
#include "support/test_support.hpp"

namespace kfk::hardening {
namespace {

namespace fs = std::filesystem;

const std::string PLEASE_CHECK = "\n Bitte JSON-Datei prüfen/reparieren oder für den Moment deaktivieren.";

std::string json_exception_message(const fs::path& file) {
    return "Ein JSON-Ausnahmefehler verhindert das Lesen der Datei: " + file.string() + PLEASE_CHECK;
}

// The example closing with `member` (a compact JSON member text) put first
// into its root object.
std::string closing_with_member(const std::string& member) {
    std::string text = compact_json(example_closing());
    text.insert(1, member + ",");
    return text;
}

// FNV-1a over the file, read in pieces: proves a huge file unchanged without
// holding it twice in memory.
std::uint64_t file_digest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t hash = 1469598103934665603ULL;
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) hash = (hash ^ static_cast<unsigned char>(buf[i])) * 1099511628211ULL;
        if (!in) break;
    }
    return hash;
}

// What the repair engine must do with a file it cannot read or mend: report
// failure and leave the file as it was, with no backup and no leftover.
void expect_repair_leaves_alone(const fs::path& file) {
    const std::string before = test::read_file(file);
    JsonFixer fixer(JsonFixerOptions{});
    EXPECT_TRUE(fixer.check_json_by_json_load(file).has_value());
    EXPECT_EQ(fixer.process_file(file), 1);
    EXPECT_EQ(test::read_file(file), before);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(file.filename().string() + "."))
            << entry.path();
}

class HostileJson : public ::testing::Test {
protected:
    fs::path write(const std::string& bytes, const std::string& name = "Abschluss 1; ä.json") {
        const fs::path file = dir_ / "in" / name;
        test::write_file(file, bytes);
        return file;
    }
    test::TempDir dir_;
};

// A million levels: the reader refuses it as invalid JSON instead of
// recursing; the check and the repair refuse it likewise.
TEST_F(HostileJson, MillionLevelsDeepIsInvalidJsonEverywhere) {
    constexpr std::size_t levels = 1'000'000;
    const std::string lists = std::string(levels, '[') + std::string(levels, ']');
    std::string objects;
    for (std::size_t i = 0; i < levels; ++i) objects += "{\"a\":";
    objects += "1" + std::string(levels, '}');
    for (const std::string& deep : {lists, objects}) {
        const fs::path file = write(closing_with_member("\"deep\":" + deep));
        const Snapshot before = snapshot({file});

        const RunOutcome run = convert({file}, dir_ / "out");
        ASSERT_FALSE(run.threw) << run.error;
        EXPECT_FALSE(run.result.status);
        EXPECT_EQ(run.result.message, json_exception_message(file));

        const ReadabilityResult check = check_json_files({file});
        EXPECT_FALSE(check.status);
        EXPECT_EQ(check.message, json_exception_message(file));

        expect_repair_leaves_alone(file);
        EXPECT_TRUE(changed_files(before).empty());
    }
}

// The deepest nesting the reader takes is walked again by the dumps of
// faulty entries in the log; that must neither fail nor lose a bracket.
TEST_F(HostileJson, DeepestReadableNestingIsDumpedWhole) {
    constexpr std::size_t levels = 900;  // plus the closing's own levels: below the reader's limit
    const std::string deep = std::string(levels, '[') + "1" + std::string(levels, ']');
    json::Value closing = example_closing();
    json::Value& line = value_at(closing, {"cash_point_closing", "transactions", "0", "data", "lines", "0"});
    line.as_object().erase("id");  // a line without id is logged with a dump of itself
    line.as_object().set("deep", parse_json(deep));
    const fs::path file = dir_ / "in" / "deep.json";
    write_json(file, closing);

    const RunOutcome run = convert({file}, dir_ / "out");
    ASSERT_FALSE(run.threw) << run.error;
    EXPECT_TRUE(run.result.status) << run.result.message;
    const std::string log = test::read_file(run.result.output_dir / "_Parsing.log");
    EXPECT_NE(log.find("WARNING:Missformated line"), std::string::npos);
    EXPECT_NE(log.find("\"deep\":" + deep), std::string::npos);
    EXPECT_NE(run.out.find("\"deep\":" + deep), std::string::npos);
}

// The repair check and the conversion must agree on every file: one the
// check passes, the conversion reads.
TEST_F(HostileJson, NestingBetweenTheReaderLimitsIsReadWhereTheCheckPassesIt) {
    // Integers beyond 64 bits take the reader's on-demand path; its nesting
    // limit must be the tape path's and the repair check's (1011 levels here).
    const std::string deep = std::string(1010, '[') + "123456789012345678901234" + std::string(1010, ']');
    const fs::path file = write(closing_with_member("\"deep\":" + deep));
    JsonFixer fixer(JsonFixerOptions{});
    ASSERT_FALSE(fixer.check_json_by_json_load(file).has_value());
    EXPECT_TRUE(check_json_files({file}).status);
    const RunOutcome run = convert({file}, dir_ / "out");
    EXPECT_TRUE(run.result.status) << run.error << run.result.message;
}

// A text of 200 MB (20 MB under the sanitizers) as the company name: read,
// written into the closing row byte for byte, and checked as valid JSON by
// the readability check and the repair without being rewritten. The file is
// written in pieces; only the engine holds the text whole.
TEST_F(HostileJson, HugeTextIsConvertedWhole) {
    const std::size_t size = sanitized_build() ? 20'000'000 : 200'000'000;
    const std::string piece = "Müller & Söhne ";  // no character that needs quoting
    json::Value closing = example_closing();
    value_at(closing, {"cash_point_closing", "head", "company", "name"}) = json::Value("@@NAME@@");
    const std::string text = compact_json(closing);
    const std::size_t at = text.find("@@NAME@@");

    const fs::path small = dir_ / "in" / "small.json";
    test::write_file(small, text.substr(0, at) + text.substr(at + 8));
    // The file, and the conversion's table that holds the name whole.
    if (const auto why = test::short_of_room(dir_.path(), 2 * size + (16u << 20))) GTEST_SKIP() << *why;
    const fs::path huge = dir_ / "in" / "huge.json";
    std::size_t name_size = 0;
    {
        std::ofstream out(huge, std::ios::binary);
        out << text.substr(0, at);
        std::string block;
        while (block.size() < (1u << 20)) block += piece;
        for (; name_size < size; name_size += block.size()) out << block;
        out << text.substr(at + 8);
        out.close();
        ASSERT_TRUE(out) << "cannot write all of " << huge;
    }
    const std::uint64_t digest = file_digest(huge);

    const RunOutcome baseline = convert({small}, dir_ / "small");
    const RunOutcome run = convert({huge}, dir_ / "huge");
    ASSERT_FALSE(run.threw) << run.error;
    ASSERT_TRUE(run.result.status) << run.result.message;
    EXPECT_EQ(fs::file_size(run.result.output_dir / "cashpointclosing.csv"),
              fs::file_size(baseline.result.output_dir / "cashpointclosing.csv") + name_size);
    EXPECT_EQ(data_rows(run.result.output_dir / "cashpointclosing.csv"), 1u);

    EXPECT_TRUE(check_json_files({huge}).status);
    JsonFixer fixer(JsonFixerOptions{});
    EXPECT_EQ(fixer.process_file(huge), 0);
    EXPECT_EQ(file_digest(huge), digest);
}

// Numbers of 10,000 digits: as the closing number they are written digit for
// digit; as an amount the whole number is grouped like any other amount
// (a double would make it "inf"); a fraction of 10,000 digits is read as the
// nearest double.
TEST_F(HostileJson, TenThousandDigitNumbers) {
    const std::string digits = "9" + std::string(9'999, '0');
    std::string grouped = "9";
    for (int i = 0; i < 3333; ++i) grouped += ".000";
    const std::string text = compact_json(example_closing());
    const auto replaced = [&](const std::string& member, const std::string& value) {
        std::string changed = text;
        const std::size_t at = changed.find(member);
        EXPECT_NE(at, std::string::npos) << member;
        changed.replace(at + member.size(), changed.find_first_of(",}", at) - at - member.size(), value);
        return changed;
    };
    struct Case {
        std::string json;
        const char* table;
        std::string field;
    };
    const Case cases[] = {
        {replaced("\"number\":", digits), "cashpointclosing.csv", ";" + digits + ";"},
        {replaced("\"price_per_unit\":", digits), "lines.csv", ";" + grouped + ",00\r\n"},
        {replaced("\"price_per_unit\":", "3.6" + std::string(9'998, '0')), "lines.csv", ";3,60\r\n"},
    };
    for (const Case& c : cases) {
        const fs::path file = write(c.json, "digits.json");
        const Snapshot before = snapshot({file});
        const RunOutcome run = convert({file}, dir_ / "out");
        ASSERT_FALSE(run.threw) << run.error;
        ASSERT_TRUE(run.result.status) << run.result.message;
        EXPECT_NE(test::read_file(run.result.output_dir / c.table).find(c.field), std::string::npos) << c.table;
        EXPECT_TRUE(check_json_files({file}).status);
        EXPECT_TRUE(changed_files(before).empty());
    }
}

// NUL bytes: raw, inside a text or between tokens, they make the file invalid
// JSON (a raw control character); written as the escape \u0000 they stay six
// characters of text, like every \u escape of the registers.
TEST_F(HostileJson, NulBytes) {
    const std::string inside_text = closing_with_member(std::string("\"note\":\"a\0b\"", 12));
    const std::string between_tokens = closing_with_member(std::string("\"note\":\0\"ab\"", 12));
    for (const std::string& bytes : {inside_text, between_tokens}) {
        const fs::path file = write(bytes);
        const RunOutcome run = convert({file}, dir_ / "out");
        ASSERT_FALSE(run.threw) << run.error;
        EXPECT_FALSE(run.result.status);
        EXPECT_EQ(run.result.message, json_exception_message(file));
        EXPECT_EQ(check_json_files({file}).message, json_exception_message(file));
        expect_repair_leaves_alone(file);
    }

    json::Value closing = example_closing();
    value_at(closing, {"cash_point_closing", "head", "company", "name"}) = json::Value("A@B");
    std::string escaped = compact_json(closing);
    escaped.replace(escaped.find("A@B"), 3, "A\\u0000B");
    const RunOutcome run = convert({write(escaped, "escaped.json")}, dir_ / "escaped");
    ASSERT_TRUE(run.result.status) << run.error << run.result.message;
    EXPECT_NE(test::read_file(run.result.output_dir / "cashpointclosing.csv").find(";A\\u0000B;"), std::string::npos);
}

// Keys that are not UTF-8 (a cut-off sequence, an overlong form, an encoded
// surrogate): the file cannot be read as UTF-8 text, which the run and the
// check report as such; the repair cannot read it either and leaves it alone.
TEST_F(HostileJson, InvalidUtf8InKeys) {
    for (const std::string key : {"caf\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
        const fs::path file = write(closing_with_member("\"" + key + "\":1"));
        const RunOutcome run = convert({file}, dir_ / "out");
        ASSERT_FALSE(run.threw) << run.error;
        EXPECT_FALSE(run.result.status);
        EXPECT_EQ(run.result.message,
                  "WARNING: Einlesen der JSON-Datei ist fehlgeschlagen." + file.string() + PLEASE_CHECK);

        const ReadabilityResult check = check_json_files({file});
        EXPECT_FALSE(check.status);
        ASSERT_EQ(check.errors.size(), 1u);
        EXPECT_TRUE(check.errors[0].starts_with(file.string() + "\n\t")) << check.errors[0];

        expect_repair_leaves_alone(file);
    }
}

}  // namespace
}  // namespace kfk::hardening
