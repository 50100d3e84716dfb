/*
 * Counts the content lines of each file of a finished CSV set and turns the counts into a German
 * verdict on how many files hold no data. check_csvs() reads the files one by one through
 * count_content_lines(), which loads a file whole, checks its encoding and passes the text to
 * count_content_lines_in(). It prints the sorted counts itself but hands the verdict back to its
 * caller. A file that cannot be read or is not UTF-8 ends the check with an exception before
 * anything is printed.
 */
#include "postprocessing/check_csvs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/console.hpp"
#include "core/csv_set.hpp"
#include "core/platform/file_handle.hpp"
#include "core/render.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

bool is_white_space(unsigned char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Non-ASCII white space (no-break space, line separators ...) does not make a
// line count either.
bool is_blank_line(std::string_view line) noexcept {
    std::size_t i = 0;
    while (i < line.size()) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (is_white_space(c) || (c >= 0x1C && c <= 0x1F) || c == 0x85) {
            ++i;
            continue;
        }
        // U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
        const std::string_view rest = line.substr(i);
        static constexpr std::string_view kUnicodeSpaces[] = {
            "\xC2\x85", "\xC2\xA0", "\xE1\x9a\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
            "\xE2\x81\x9f", "\xE3\x80\x80"};
        bool matched = false;
        for (std::string_view s : kUnicodeSpaces)
            if (rest.starts_with(s)) {
                i += s.size();
                matched = true;
                break;
            }
        // U+2000..U+200A differ only in their last byte, E2 80 80 to E2 80 8A, so one range test
        // covers them. The casts matter where char is signed: there 0x80 would compare as -128.
        if (!matched && rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80' &&
            static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8A) {
            i += 3;
            matched = true;
        }
        if (!matched) return false;
    }
    return true;
}

// Only a "#" in the first column marks a comment; " # x" still counts as content.
bool is_content_line(std::string_view line) noexcept {
    if (!line.empty() && line[0] == '#') return false;
    return !is_blank_line(line);
}

}  // namespace

// Counts physical lines, not CSV records: a line break inside a quoted field starts a new line
// here. CR, LF and CR LF all end a line, so "a\r\n#b\rc" gives 2.
std::size_t count_content_lines_in(std::string_view text) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (is_content_line(text.substr(start, end - start))) ++count;
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return count;
}

std::size_t count_content_lines(const fs::path& file) {
    std::FILE* f = platform::open_read_stream(file);
    if (!f) throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
    std::string text;
    char chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    // The error flag has to be read before fclose(), after which the stream may no longer be used.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw std::system_error(EIO, std::generic_category(), "cannot read " + file.string());
    // Checked on the whole text, since a chunk may end in the middle of a multi-byte character.
    if (!simdjson::validate_utf8(text.data(), text.size()))
        throw std::runtime_error("not UTF-8 text: " + file.string());
    return count_content_lines_in(text);
}

std::string check_csvs(const fs::path& csv_dir, bool sub) {
    std::vector<std::pair<std::string_view, std::size_t>> counts;
    for (std::string_view name : DSFINVK_CSV_FILES) counts.emplace_back(name, count_content_lines(csv_dir / name));
    // Smallest counts come first; files with equal counts keep their order from DSFINVK_CSV_FILES.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    std::string listing = "[";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i) listing += ", ";
        listing += fmt::format("('{}', {})", counts[i].first, counts[i].second);
    }
    listing += "]";
    say(listing);

    // A count of 1 is the header alone, and 0 is a file without even that; both are reported as
    // empty.
    const auto empty = std::count_if(counts.begin(), counts.end(), [](const auto& c) { return c.second <= 1; });
    if (empty == 0) return "0 leere Dateien erstellt. Sieht gut aus!\n";
    if (!sub)
        return fmt::format("{} leere Datei(en) (nur mit Kopfzeile) erstellt. Muss nicht bedeuten, dass etwas schief "
                           "gegangen ist.\n",
                           empty);
    return fmt::format("{} leere Datei(en) (nur mit Kopfzeile) erstellt.\nWenn Anzahl zu der vor dem Unterteilen sich "
                       "stark unterscheidet, evtl ausgewählten Bereich überprüfen!.\n",
                       empty);
}

}  // namespace kfk
