// Target (b): the repair engine on arbitrary file contents.
//
// Oracles beyond the sanitizers:
//   - the readability check gives the same verdict whether the text arrives
//     whole or in pieces of any size;
//   - it agrees with the conversion's JSON reader: what the reader decodes
//     passes the check, and what passes the check the reader decodes once the
//     backslash pre-pass ran (NaN and Infinity are the check's own extension);
//   - the rule loop reports its edits exactly (the size balance holds for any
//     text, not only for the files the registers write);
//   - processing the file never loses the input bytes: the file is untouched,
//     or its old content lies in the backup beside the repaired file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "fuzz_support.hpp"
#include "repair/json_check.hpp"
#include "repair/json_fixer.hpp"
#include "repair/line_io.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kfk;

// Takes the engine's records (all of them, debug level 1) without printing.
class DiscardOutput final : public log::Output {
public:
    void emit(const log::Record&) override {}
};

JsonFixer& engine() {
    static JsonFixer* fixer = [] {
        log::root().add_output(std::make_shared<DiscardOutput>());
        return new JsonFixer(JsonFixerOptions{.keep = false, .file = {}, .debug = 1, .verbose = false});
    }();
    return *fixer;
}

std::optional<std::string> check_in_pieces(std::string_view text) {
    repair::JsonTextChecker checker;
    std::size_t pos = 0;
    // Piece lengths from 1 to 17 bytes, chosen by the text itself.
    for (std::size_t k = 0; pos < text.size(); ++k) {
        const std::size_t n = 1 + static_cast<unsigned char>(text[(k * 7) % text.size()]) % 17;
        const std::string_view piece = text.substr(pos, n);
        pos += piece.size();
        if (auto fault = checker.feed(piece)) return fault;
    }
    return checker.finish();
}

bool decodes(std::string_view text) {
    static JsonFileReader reader;
    try {
        (void)reader.decode(text);
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

std::int64_t written_size(const repair::Lines& lines) {
    std::int64_t size = 0;
    for (const std::string& line : lines) size += static_cast<std::int64_t>(line.size()) + 1;
    return size;
}

void check_verdicts(std::string_view text) {
    const std::optional<std::string> whole = repair::check_json_text(text);
    const std::optional<std::string> pieces = check_in_pieces(text);
    // Only the verdict counts; which fault is named first may differ (the
    // whole text is tested for UTF-8 before its grammar).
    if (whole.has_value() != pieces.has_value())
        fuzz::fail("the check in pieces differs: " + whole.value_or("valid") + " / " + pieces.value_or("valid"));

    if (!whole) {
        const bool extension = text.find("NaN") != std::string_view::npos ||
                               text.find("Infinity") != std::string_view::npos;
        if (!extension && !decodes(backslash_prepass(text)))
            fuzz::fail("the check passes a text the conversion cannot decode");
    } else if (decodes(text)) {
        fuzz::fail("the conversion decodes a text the check refuses: " + *whole);
    }
}

void check_size_balance(std::string_view text) {
    repair::Lines lines = repair::split_lines(text);
    const std::int64_t before = written_size(lines);
    const std::int64_t changes = engine().json_repair_content(lines);
    if (written_size(lines) != before + changes) fuzz::fail("the rules reported their edits wrongly");
}

void remove_leftovers(const fs::path& file) {
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string())) fs::remove(entry.path());
}

void check_processing(const std::string& input) {
    const fs::path file = fuzz::scratch_dir() / "repair" / "closing.json";
    const fs::path backup = fs::path(file).concat(".broken");
    fuzz::write_bytes(file, input);
    const int result = engine().process_file(file);
    if (fs::exists(backup)) {
        if (result != 0) fuzz::fail("a backup was made for a failed repair");
        if (fuzz::read_bytes(backup) != input) fuzz::fail("the backup does not hold the input bytes");
        if (repair::check_json_file(file)) fuzz::fail("the repaired file does not pass the check");
    } else if (fuzz::read_bytes(file) != input) {
        fuzz::fail("the input file was changed without a backup");
    }
    remove_leftovers(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_verdicts(input);
    check_size_balance(input);
    check_processing(input);
    return 0;
}
