// Parsing follows argparse's own algorithm step by step: the arguments are
// classified into a pattern of 'O' (option), 'A' (value) and '-' ("--"), and
// each action takes the longest run its nargs pattern allows. Reproducing that
// algorithm (instead of a cleaner one) is what keeps the odd corners identical,
// e.g. that "a -v b" leaves "b" unrecognised for a '+' positional.
// Texts are measured in code points, as Python measures them.
#include "cli/argparse.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kfk::cli {

namespace {

// Parses a command line against a set of argument definitions and lays out the usage, help and
// version texts. parse_args() fills a ParsedArgs with the defaults, then builds a CommandLine for
// that one call, which classifies the arguments, deals runs of them out to options and positionals
// and stores the converted values. That order matters, because the run reads the defaults back. A
// rejected argument travels as a UsageError up to parse_args(), which prints it and throws
// ParserExit(2), while help and version throw ParserExit(0) from inside the run. The layout
// functions decode UTF-8 to code points, so that columns count characters, not bytes.
constexpr std::string_view help_help = "show this help message and exit";
constexpr std::string_view version_help = "show program's version number and exit";

// Declared ahead of its definition because expand_help() below needs it for "%(default)s".
std::string python_str(const Value& v);

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// Text helpers: code points, Python's int(), repr() and textwrap, the help
// layout. Kept together because only the parser and its formatter use them.
// ---------------------------------------------------------------------------
namespace text {

/// UTF-8 to code points. Bytes that are no valid UTF-8 become U+DC80..U+DCFF,
/// as Python's surrogateescape decodes command-line arguments.
std::u32string decode(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte fixes the sequence length; 0 marks a byte that cannot start a sequence,
        // such as a stray continuation byte. For "é" (C3 A9) the length is 2 and cp becomes (0x03
        // << 6) | 0x29 = 0xE9.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // The length check must come before the loop, which would otherwise read past the end for
        // a sequence cut short at the end of the text.
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. It rejects overlong
        // forms: C0 80 decodes to 0, which is below 0x80, so both bytes are kept as single
        // undecodable bytes.
        constexpr char32_t min_of_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok) ok = cp >= min_of_len[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            // Just this one byte is given up, and decoding resumes at the next, so a valid
            // character after a bad byte is still recognised. An ASCII byte never gets here, so
            // the result lies in U+DC80..U+DCFF.
            out += static_cast<char32_t>(0xDC00 + b);
            ++i;
            continue;
        }
        out += cp;
        i += len;
    }
    return out;
}

// Inverse of decode(): encode(decode(s)) gives back the same bytes for any input, valid UTF-8 or
// not. File names with undecodable bytes therefore survive the trip through the layout code.
std::string encode(std::u32string_view s) {
    std::string out;
    for (const char32_t c : s) {
        // Must be tested before the length cases, since these values would otherwise be written as
        // three-byte sequences instead of the single byte they stand for.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);  // a byte kept from decode()
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// Length as Python's len() gives it.
std::size_t width(std::string_view s) {
    return decode(s).size();
}

// Measures by decoding and encoding again, so an undecodable byte counts as one character of size
// 1. consume_optional() uses it to cut the next short option off a cluster without splitting a
// multi-byte character.
std::size_t first_code_point_size(std::string_view s) {
    return s.empty() ? 0 : encode(decode(s).substr(0, 1)).size();
}

bool is_ascii_space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Python's \w, approximated outside ASCII: Latin-1 letters and everything
/// beyond U+00FF except the punctuation and symbol blocks.
bool is_word(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (c < 0x100) return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA ||
                          (c >= 0xBC && c <= 0xBE) || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xD800 && c <= 0xDFFF) &&
           c != 0xFEFF;
}

// "Letter" here means a word character that is not an ASCII digit, so "_" counts as one.
// split_chunks() uses it to decide whether a hyphen joins two words.
bool is_letter(char32_t c) {
    return is_word(c) && !(c >= '0' && c <= '9');
}

// Characters after which a run of two or more dashes counts as an em-dash in split_chunks().
bool is_word_punct(char32_t c) {
    return is_word(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' || c == '?';
}

enum class IntStatus { ok, invalid, overflow };
struct ParsedInt {
    IntStatus status;
    std::int64_t value;
};

/// Python's int(text): white space around, a sign, decimal digits with single
/// underscores between them.
ParsedInt parse_python_int(std::string_view s) {
    // Strips a little more than is_ascii_space() covers: the separators 0x1C to 0x1F also count as
    // white space around a number.
    const auto space = [](char c) { return is_ascii_space(static_cast<unsigned char>(c)) || (c >= 0x1C && c <= 0x1F); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Catches a lone sign, the empty text and an underscore at either end. The loop below then has
    // to watch just for two underscores in a row. White space after the sign is not stripped, so
    // "- 5" fails there as a non-digit.
    if (s.empty() || s.front() == '_' || s.back() == '_') return {IntStatus::invalid, 0};
    // Gather the magnitude negatively so that INT64_MIN fits.
    std::int64_t value = 0;
    // Overflow is remembered instead of returned at once, so a bad character later in a long
    // number still makes it invalid. type_int_range() gives the two cases different messages.
    bool overflow = false;
    char previous = 0;
    for (const char c : s) {
        if (c == '_') {
            if (previous == '_') return {IntStatus::invalid, 0};
        } else if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            // The test runs before the multiplication, so value never leaves the 64-bit range.
            // Division truncates towards zero, which gives the exact limit: with value
            // -922337203685477580, digit 8 passes and yields INT64_MIN, while digit 9 gives the
            // limit -922337203685477579 and counts as overflow.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                overflow = true;
            else
                value = value * 10 - digit;
        } else {
            return {IntStatus::invalid, 0};
        }
        previous = c;
    }
    // INT64_MIN has no positive counterpart, so "9223372036854775808" without a minus sign is an
    // overflow, and negating it on the next line would be undefined.
    if (overflow || (!negative && value == std::numeric_limits<std::int64_t>::min())) return {IntStatus::overflow, 0};
    return {IntStatus::ok, negative ? value : -value};
}

// Decides what python_repr() escapes: control characters, white space other than the plain blank,
// invisible format characters, and surrogates. Every code point above U+FFFF passes as printable,
// so four hex digits are enough for any escape.
bool is_printable(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0xAD) return false;
    return !(c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
             (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF));
}

/// Python's repr() of a text: 'x', "it's", with backslash escapes.
std::string python_repr(std::string_view s) {
    const std::u32string cps = decode(s);
    const bool has_single = cps.find(U'\'') != std::u32string::npos;
    const bool has_double = cps.find(U'"') != std::u32string::npos;
    // Double quotes are chosen only when the text holds a single quote and no double one. With
    // both kinds present the single quote stays the delimiter and is escaped inside: a'b"c gives
    // 'a\'b"c'.
    const char32_t quote = has_single && !has_double ? U'"' : U'\'';
    std::u32string out(1, quote);
    const auto hex = [&out](char32_t c, int digits, const char32_t* prefix) {
        out += prefix;
        // Writes the digits from the highest down. With two digits the shifts are 4 and 0, so 0x1B
        // comes out as \x1b.
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += U"0123456789abcdef"[(c >> shift) & 0xF];
    };
    for (const char32_t c : cps) {
        if (c == quote || c == U'\\') {
            out += U'\\';
            out += c;
        } else if (c == U'\t') {
            out += U"\\t";
        } else if (c == U'\n') {
            out += U"\\n";
        } else if (c == U'\r') {
            out += U"\\r";
        } else if (c < 0x100 && !is_printable(c)) {
            hex(c, 2, U"\\x");
        } else if (!is_printable(c)) {
            hex(c, 4, U"\\u");
        } else {
            out += c;
        }
    }
    out += quote;
    return encode(out);
}

/// str.upper() for the default metavar of an option.
std::string python_upper(std::string_view s) {
    std::u32string out;
    for (const char32_t c : decode(s)) {
        // The sharp s becomes two letters, so the result can be longer than the input. Between
        // U+00E0 and U+00FE capital and small letters lie 0x20 apart; U+00F7 is the division sign
        // and has no capital.
        if (c >= 'a' && c <= 'z')
            out += c - 0x20;
        else if (c == 0xDF)
            out += U"SS";
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            out += c - 0x20;
        else
            out += c;
    }
    return encode(out);
}

/// shutil.get_terminal_size().columns: COLUMNS when positive, else the width
/// of the console on standard output, else 80.
int terminal_columns() {
    if (const char* env = std::getenv("COLUMNS")) {
        const auto n = parse_python_int(env);
        // Zero, a negative number or text that is no number falls through to the console query.
        // The cap keeps the value within int before the cast.
        if (n.status == IntStatus::ok && n.value > 0) return static_cast<int>(std::min<std::int64_t>(n.value, 1'000'000));
    }
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        // The visible window is measured, not the scroll-back buffer. Right is the last column
        // inside the window, hence the + 1.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
#else
    winsize size{};
    // The call fails when standard output is a pipe or a file, which leads to the fallback of 80
    // columns.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// ---- textwrap ---------------------------------------------------------------

/// textwrap's chunks: runs of white space, and words split after hyphens that
/// join letters ("goof-", "ball") and before em-dashes ("--"), exactly as its
/// wordsep_re splits them.
std::vector<std::u32string> split_chunks(const std::u32string& t) {
    // The chunks joined together give back the text exactly, and none is empty. wrap() relies on
    // this when it adds up their sizes. Each pass of the loop moves p forward by at least one
    // character.
    std::vector<std::u32string> chunks;
    const std::size_t n = t.size();
    const auto letter_at = [&](std::size_t i) { return i < n && is_letter(t[i]); };
    const auto dash_run = [&](std::size_t i) {
        std::size_t k = 0;
        while (i + k < n && t[i + k] == '-') ++k;
        return k;
    };
    std::size_t p = 0;
    while (p < n) {
        std::size_t q = p;
        if (is_ascii_space(t[p])) {
            while (q < n && is_ascii_space(t[q])) ++q;
        } else if (const std::size_t k = dash_run(p);
                   t[p] == '-' && p > 0 && is_word_punct(t[p - 1]) && k >= 2 && p + k < n && is_word(t[p + k])) {
            // Reached when the previous chunk stopped in front of the dashes. "ab--cd" thus
            // becomes "ab", "--" and "cd", and a line may break on either side of the dashes.
            q = p + k;  // em-dash between words
        } else {
            for (std::size_t e = p + 1;; ++e) {
                // Looks for two letters before the hyphen, or letter-hyphen-letter. "goof-ball"
                // splits after the hyphen at index 4, while "x-ray" stays whole because a single
                // letter precedes its hyphen. The look-back may reach before p, into the chunk
                // already cut off.
                const bool hyphen_behind = e < n && t[e] == '-' &&
                                           ((e >= 2 && is_letter(t[e - 2]) && is_letter(t[e - 1])) ||
                                            (e >= 3 && is_letter(t[e - 3]) && t[e - 2] == '-' && is_letter(t[e - 1])));
                const bool hyphen_ahead =
                    letter_at(e + 1) && (letter_at(e + 2) || (e + 2 < n && t[e + 2] == '-' && letter_at(e + 3)));
                // Tested before the end-of-word and em-dash cases. The hyphen stays with the left
                // part, so "--json-file" gives "--json-" and "file"; its two leading dashes have
                // no letters before them and cause no split.
                if (hyphen_behind && hyphen_ahead) {
                    q = e + 1;
                    break;
                }
                if (e == n || is_ascii_space(t[e])) {
                    q = e;
                    break;
                }
                const std::size_t k = dash_run(e);
                if (is_word_punct(t[e - 1]) && k >= 2 && e + k < n && is_word(t[e + k])) {
                    q = e;
                    break;
                }
            }
        }
        chunks.push_back(t.substr(p, q - p));
        p = q;
    }
    return chunks;
}

bool is_blank(const std::u32string& chunk) {
    return std::all_of(chunk.begin(), chunk.end(), is_ascii_space);
}

/// textwrap.wrap(text, width, initial_indent=indent, subsequent_indent=indent)
/// with its defaults (long words broken, preferably after a hyphen).
std::vector<std::u32string> wrap(const std::u32string& text, std::size_t line_width, const std::u32string& indent = {}) {
    std::vector<std::u32string> chunks = split_chunks(text);
    // Reversed so that the next chunk can be taken off the back cheaply.
    std::reverse(chunks.begin(), chunks.end());
    std::vector<std::u32string> lines;
    const std::ptrdiff_t avail = static_cast<std::ptrdiff_t>(line_width) - static_cast<std::ptrdiff_t>(indent.size());
    while (!chunks.empty()) {
        std::vector<std::u32string> line;
        std::ptrdiff_t len = 0;
        // White space at a line break is dropped, but not at the very start of the text, where no
        // line exists yet.
        if (!lines.empty() && is_blank(chunks.back())) chunks.pop_back();
        while (!chunks.empty() && len + static_cast<std::ptrdiff_t>(chunks.back().size()) <= avail) {
            len += static_cast<std::ptrdiff_t>(chunks.back().size());
            line.push_back(std::move(chunks.back()));
            chunks.pop_back();
        }
        if (!chunks.empty() && static_cast<std::ptrdiff_t>(chunks.back().size()) > avail) {
            // a word longer than the line: break it, after its last fitting hyphen if any
            const std::ptrdiff_t space_left = avail < 1 ? 1 : avail - len;
            std::u32string& chunk = chunks.back();
            std::size_t end = static_cast<std::size_t>(std::max<std::ptrdiff_t>(space_left, 0));
            // With 10 columns, "aaa " already placed and a 12-letter word next, end is 6 and the
            // line becomes "aaa " plus six letters. A hyphen within those six would move the cut
            // to just behind it, provided something other than hyphens stands before it, so an
            // option's leading dashes are not cut off alone.
            if (chunk.size() > end) {
                const std::size_t hyphen = end == 0 ? std::u32string::npos : chunk.rfind(U'-', end - 1);
                if (hyphen != std::u32string::npos && hyphen > 0 &&
                    chunk.find_first_not_of(U'-') < hyphen)
                    end = hyphen + 1;
            }
            // On a line that is already full, end is 0 and an empty piece is pushed. is_blank()
            // holds for an empty piece, so the next step removes that piece and not the one before
            // it.
            line.push_back(chunk.substr(0, end));
            chunk.erase(0, end);
        }
        if (!line.empty() && is_blank(line.back())) line.pop_back();
        if (!line.empty()) {
            std::u32string joined = indent;
            for (const auto& c : line) joined += c;
            lines.push_back(std::move(joined));
        }
    }
    return lines;
}

/// argparse's whitespace normalisation before wrapping: runs of ASCII white
/// space become one blank; leading and trailing white space goes.
std::u32string collapse_whitespace(const std::u32string& s) {
    std::u32string out;
    bool pending_space = false;
    for (const char32_t c : s) {
        if (is_ascii_space(c)) {
            // A blank is only noted here and written when another character follows. That drops
            // trailing white space, and the test for an empty result drops leading white space.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += U' ';
        pending_space = false;
        out += c;
    }
    return out;
}

std::string join_lines(const std::vector<std::u32string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + encode(lines[i]);
    return out;
}

// ---- help layout --------------------------------------------------------------

/// Python's "%(name)s" formatting with the given names; "%%" gives "%".
/// Anything else is left as it stands.
std::string percent_format(std::string_view s, const std::vector<std::pair<std::string_view, std::string>>& names) {
    // Inserted values are not scanned again, so a "%" inside the program name or a default comes
    // out unchanged.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%' || i + 1 == s.size()) {
            out += s[i];
        } else if (s[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (s[i + 1] == '(') {
            const auto close = s.find(")s", i + 2);
            const auto found = close == std::string_view::npos
                                   ? names.end()
                                   : std::find_if(names.begin(), names.end(),
                                                  [&](const auto& n) { return n.first == s.substr(i + 2, close - i - 2); });
            if (found == names.end()) {
                // An unknown name yields just the "%"; the loop then copies the rest of the
                // placeholder character by character. A help text for --version that uses
                // "%(default)s" keeps it that way, as expand_help() gives no such name there.
                out += s[i];
            } else {
                out += found->second;
                // Sets i on the closing "s"; the loop's own increment steps past it.
                i = close + 1;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

/// The formatter's text item: "%(prog)" expanded, filled to the width, then a
/// blank line.
std::string format_text(const std::string& raw, const std::string& prog, int help_width) {
    // Without "%(prog)" in the text no formatting happens at all, so "100%%" keeps both percent
    // signs in a description, whereas in an argument's help it becomes "100%".
    const std::string expanded =
        raw.find("%(prog)") != std::string::npos ? percent_format(raw, {{"prog", prog}}) : raw;
    const auto lines = wrap(collapse_whitespace(decode(expanded)), static_cast<std::size_t>(std::max(help_width, 11)));
    return join_lines(lines) + "\n\n";
}

/// The formatter's final touch: no more than one blank line in a row, no
/// newlines at the ends, one newline after the text.
std::string finish(const std::string& body) {
    if (body.empty()) return {};
    std::string s = "\n" + body + "\n", out;
    std::size_t newlines = 0;
    for (const char c : s) {
        newlines = c == '\n' ? newlines + 1 : 0;
        // Two newlines in a row make one blank line. The layout functions can therefore add
        // newlines around their sections freely and leave the trimming to this function.
        if (newlines <= 2) out += c;
    }
    const auto first = out.find_first_not_of('\n');
    if (first == std::string::npos) return "\n";
    return out.substr(first, out.find_last_not_of('\n') - first + 1) + "\n";
}

// The version text passes through the same wrapping as a description, so line breaks inside it
// become blanks and long texts are filled to the help width.
std::string format_version(const std::string& version, const std::string& prog, int help_width) {
    return finish(format_text(version, prog, help_width));
}

std::string format_args(const Argument& a) {
    const std::string m = a.metavar();
    switch (a.nargs()) {
    case Nargs::one: return m;
    case Nargs::optional: return "[" + m + "]";
    case Nargs::zero_or_more: return "[" + m + " ...]";
    case Nargs::one_or_more: return m + " [" + m + " ...]";
    // A metavar with a blank is taken to name both values: "FROM TO" is printed as it is, while
    // "N" becomes "N N".
    case Nargs::two: return m.find(' ') != std::string::npos ? m : m + " " + m;
    }
    return m;
}

/// "[ " and "( " lose their blank, as do " ]" and " )".
std::string drop_blanks_inside_brackets(std::string_view s) {
    // Two passes, one for each side of the brackets: "[ X ]" becomes "[X ]" and then "[X]". One
    // blank is removed per bracket, so wider gaps shrink without vanishing.
    std::string once, out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        once += s[i];
        if ((s[i] == '[' || s[i] == '(') && i + 1 < s.size() && s[i + 1] == ' ') ++i;
    }
    for (std::size_t i = 0; i < once.size(); ++i) {
        if (once[i] == ' ' && i + 1 < once.size() && (once[i + 1] == ']' || once[i + 1] == ')')) continue;
        out += once[i];
    }
    return out;
}

/// "[]", "()" and "[  ]" vanish.
std::string drop_empty_brackets(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '[' || s[i] == '(') {
            std::size_t j = i + 1;
            while (j < s.size() && s[j] == ' ') ++j;
            // Either closing bracket ends either opening one, so "[)" vanishes as well.
            if (j < s.size() && (s[j] == ']' || s[j] == ')')) {
                i = j;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Gives the usage text without the program name, in the order of args. An option appears under its
// first name only, and gets brackets unless it is required; a positional's own brackets come from
// format_args().
std::string actions_usage(const std::vector<const Argument*>& args) {
    std::vector<std::string> parts;
    for (const Argument* a : args) {
        std::string part;
        if (a->is_positional())
            part = format_args(*a);
        else if (!a->takes_value())
            part = a->option_strings().front();
        else
            part = a->option_strings().front() + " " + format_args(*a);
        if (!a->is_positional() && !a->required()) part = "[" + part + "]";
        parts.push_back(std::move(part));
    }
    // argparse's clean-up of group brackets; without groups it still touches
    // metavars holding brackets ("[ X ]" loses its inner blanks, "()" vanishes).
    std::string text = drop_empty_brackets(drop_blanks_inside_brackets(join(parts, " ")));
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

/// One usage part starting at p, as argparse's findall of
/// "\(.*?\)+(?=\s|$)|\[.*?\]+(?=\s|$)|\S+" finds it: a bracketed group
/// running to a closing bracket before a blank, or else a run of non-blanks.
std::size_t usage_part_end(std::string_view s, std::size_t p) {
    const auto blank = [&](std::size_t i) { return i == s.size() || is_ascii_space(static_cast<unsigned char>(s[i])); };
    if (s[p] == '(' || s[p] == '[') {
        const char close = s[p] == '(' ? ')' : ']';
        for (std::size_t e = p + 1; e < s.size() && s[e] != '\n'; ++e) {
            if (s[e] != close) continue;
            // Takes the whole run of closing brackets, so that nested groups stay in one piece. In
            // "[-o FILE [FILE ...]]" the first "]" starts a run of two that ends at the end of the
            // text, and the whole option becomes one part that is never split across lines.
            std::size_t f = e;
            while (f < s.size() && s[f] == close) ++f;
            if (blank(f)) return f;
        }
    }
    std::size_t e = p;
    while (!blank(e)) ++e;
    return e;
}

std::vector<std::string> usage_parts(const std::string& usage) {
    std::vector<std::string> parts;
    std::size_t p = 0;
    while (p < usage.size()) {
        if (is_ascii_space(static_cast<unsigned char>(usage[p]))) {
            ++p;
            continue;
        }
        const std::size_t end = usage_part_end(usage, p);
        parts.push_back(usage.substr(p, end - p));
        p = end;
    }
    return parts;
}

// Packs the parts into lines, measured in code points. With prefix_width the first line is assumed
// to start behind a prefix of that width, which the caller prints, and so it comes back without
// indent. A part wider than a line gets a line to itself.
std::vector<std::string> usage_lines(const std::vector<std::string>& parts, const std::string& indent,
                                     std::optional<std::size_t> prefix_width, std::size_t text_width) {
    std::vector<std::string> lines;
    std::vector<std::string> line;
    const auto flush = [&] {
        std::string joined = indent;
        for (std::size_t i = 0; i < line.size(); ++i) joined += (i ? " " : "") + line[i];
        lines.push_back(std::move(joined));
        line.clear();
    };
    // Starts one short because every part is counted with a blank before it, and the first has
    // none. With a prefix of 7 and the part "app" the length goes from 6 to 10, which is 7 + 3.
    std::ptrdiff_t line_len = static_cast<std::ptrdiff_t>(prefix_width.value_or(indent.size())) - 1;
    for (const auto& part : parts) {
        const auto len = static_cast<std::ptrdiff_t>(width(part));
        if (line_len + 1 + len > static_cast<std::ptrdiff_t>(text_width) && !line.empty()) {
            flush();
            line_len = static_cast<std::ptrdiff_t>(indent.size()) - 1;
        }
        line.push_back(part);
        line_len += len + 1;
    }
    if (!line.empty()) flush();
    if (prefix_width && !lines.empty()) lines.front().erase(0, indent.size());
    return lines;
}

/// "usage: prog [-h] ... POS [POS ...]" with argparse's line breaking, and the
/// blank line the formatter puts after it.
std::string usage_item(const ArgumentParser& parser) {
    const std::string prefix = "usage: ";
    const std::string& prog = parser.prog();
    std::vector<const Argument*> optionals, positionals, all;
    // Options come before positionals in the usage, whatever the order they were added in; within
    // each group the order of definition stays.
    for (const Argument* a : parser.arguments()) (a->is_positional() ? positionals : optionals).push_back(a);
    all = optionals;
    all.insert(all.end(), positionals.begin(), positionals.end());
    if (all.empty()) return prefix + prog + "\n\n";

    const std::string action_usage = actions_usage(all);
    std::string usage = action_usage.empty() ? prog : prog + " " + action_usage;
    // help_width() is negative for a terminal of one column; without the clamp the cast would turn
    // that into a huge width and nothing would be wrapped.
    const auto text_width = static_cast<std::size_t>(std::max(parser.help_width(), 0));
    if (prefix.size() + width(usage) > text_width) {
        const auto opt_parts = usage_parts(actions_usage(optionals));
        const auto pos_parts = usage_parts(actions_usage(positionals));
        std::vector<std::string> lines;
        // Up to three quarters of the width the program name shares a line with the arguments. At
        // 78 columns the limit is 58.5, so with the 7 characters of the prefix a name of up to 51
        // characters qualifies.
        if (static_cast<double>(prefix.size() + width(prog)) <= 0.75 * static_cast<double>(text_width)) {
            const std::string indent(prefix.size() + width(prog) + 1, ' ');
            if (!opt_parts.empty()) {
                std::vector<std::string> parts{prog};
                parts.insert(parts.end(), opt_parts.begin(), opt_parts.end());
                lines = usage_lines(parts, indent, prefix.size(), text_width);
                // Positionals start on a new line once the usage has to be wrapped, even if there
                // is room left behind the last option.
                const auto more = usage_lines(pos_parts, indent, std::nullopt, text_width);
                lines.insert(lines.end(), more.begin(), more.end());
            } else if (!pos_parts.empty()) {
                std::vector<std::string> parts{prog};
                parts.insert(parts.end(), pos_parts.begin(), pos_parts.end());
                lines = usage_lines(parts, indent, prefix.size(), text_width);
            } else {
                lines = {prog};
            }
        } else {
            // a long program name gets a line of its own
            const std::string indent(prefix.size(), ' ');
            std::vector<std::string> parts = opt_parts;
            parts.insert(parts.end(), pos_parts.begin(), pos_parts.end());
            lines = usage_lines(parts, indent, std::nullopt, text_width);
            // If everything fits on one line below the name, options and positionals share it;
            // otherwise they are laid out again as separate blocks.
            if (lines.size() > 1) {
                lines = usage_lines(opt_parts, indent, std::nullopt, text_width);
                const auto more = usage_lines(pos_parts, indent, std::nullopt, text_width);
                lines.insert(lines.end(), more.begin(), more.end());
            }
            lines.insert(lines.begin(), prog);
        }
        usage = join(lines, "\n");
    }
    return prefix + usage + "\n\n";
}

// The left column of the help. Each name repeats the value placeholder, as in "-d LEVEL, --debug
// LEVEL". format_help() measures this same text to place the help column, so both must use this
// function.
std::string invocation(const Argument& a) {
    if (a.is_positional()) return a.metavar();
    std::vector<std::string> parts;
    for (const auto& flag : a.option_strings()) parts.push_back(a.takes_value() ? flag + " " + format_args(a) : flag);
    return join(parts, ", ");
}

std::string expand_help(const Argument& a, const std::string& prog) {
    std::vector<std::pair<std::string_view, std::string>> names{{"prog", prog}, {"dest", a.dest()}};
    if (a.action() != Action::help && a.action() != Action::version)
        names.emplace_back("default", python_str(a.default_value()));
    // Unlike the usage, "%(metavar)s" shows the placeholder only if one was set, and "None"
    // otherwise.
    names.emplace_back("metavar", a.explicit_metavar().value_or("None"));
    return percent_format(a.help(), names);
}

struct Layout {
    std::size_t width;          // formatter width (terminal columns - 2)
    std::size_t help_position;  // column where help texts start
};

std::string format_action(const Argument& a, const Layout& layout, const std::string& prog) {
    constexpr std::size_t indent = 2;
    // The help column never gets narrower than 11 characters, even if that makes lines run past
    // the terminal's edge.
    const std::size_t help_width = std::max<std::ptrdiff_t>(
        static_cast<std::ptrdiff_t>(layout.width) - static_cast<std::ptrdiff_t>(layout.help_position), 11);
    // Room for the header between the indent and the gap of two blanks. With the help column at 24
    // this is 20: a header of up to 20 characters shares its line with the help, and a longer one
    // stands alone with the help starting on the next line.
    const std::ptrdiff_t action_width = static_cast<std::ptrdiff_t>(layout.help_position) - indent - 2;
    const std::string header = invocation(a);
    const std::string help = a.help();
    const bool has_help = collapse_whitespace(decode(help)).size() > 0;
    std::string out(indent, ' ');
    std::size_t indent_first = 0;
    if (help.empty()) {
        out += header + "\n";
    } else if (static_cast<std::ptrdiff_t>(width(header)) <= action_width) {
        out += header + std::string(static_cast<std::size_t>(action_width) - width(header), ' ') + "  ";
    } else {
        out += header + "\n";
        // After a header on its own line, the first help line needs the full indent too; otherwise
        // the padded header has already moved it to the right column.
        indent_first = layout.help_position;
    }
    if (has_help) {
        const std::string expanded = expand_help(a, prog);
        if (!expanded.empty()) {
            const auto lines = wrap(collapse_whitespace(decode(expanded)), help_width);
            for (std::size_t i = 0; i < lines.size(); ++i)
                out += std::string(i == 0 ? indent_first : layout.help_position, ' ') + encode(lines[i]) + "\n";
        }
    } else if (out.back() != '\n') {
        out += "\n";
    }
    return out;
}

std::string format_usage(const ArgumentParser& parser) {
    return finish(usage_item(parser));
}

std::string format_help(const ArgumentParser& parser) {
    const int w = parser.help_width();
    // The help column starts at 24 at most and moves left on narrow terminals: 80 columns give
    // min(24, 58) = 24, while 30 columns give min(24, 8) = 8.
    const std::size_t max_help_position = static_cast<std::size_t>(std::min(24, std::max(w - 20, 4)));
    std::size_t action_max_length = 0;
    // The added 2 is the indent of the header; the layout line below adds the gap of two blanks.
    // Short headers thus pull the help column to the left of its maximum.
    for (const Argument* a : parser.arguments()) action_max_length = std::max(action_max_length, width(invocation(*a)) + 2);
    const Layout layout{static_cast<std::size_t>(std::max(w, 0)), std::min(action_max_length + 2, max_help_position)};

    std::string body = usage_item(parser);
    if (!parser.description().empty()) body += format_text(parser.description(), parser.prog(), w);
    // Positionals come first here, the reverse of the usage line. A group without arguments prints
    // no heading.
    for (const bool positional : {true, false}) {
        std::string items;
        for (const Argument* a : parser.arguments())
            if (a->is_positional() == positional) items += format_action(*a, layout, parser.prog());
        if (!items.empty()) body += std::string("\n") + (positional ? "positional arguments" : "options") + ":\n" + items + "\n";
    }
    if (!parser.epilog().empty()) body += format_text(parser.epilog(), parser.prog(), w);
    return finish(body);
}

}  // namespace text

// ---------------------------------------------------------------------------
// Value texts as Python would print them
// ---------------------------------------------------------------------------

std::string python_str(const Value& v) {
    // A text on its own is printed bare, but texts inside a list are quoted, as Python does it: a
    // becomes a, while a list of a and b becomes ['a', 'b'].
    struct Visitor {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::vector<std::string>& list) const {
            std::vector<std::string> items;
            for (const auto& item : list) items.push_back(text::python_repr(item));
            return "[" + join(items, ", ") + "]";
        }
    };
    return std::visit(Visitor{}, v);
}

std::string type_name_of(const Value& v) {
    // Indexed by the variant's index, so the order must match the alternatives of Value.
    static constexpr const char* names[] = {"None", "bool", "int", "str", "list"};
    return names[v.index()];
}

// Never returns, which lets the typed getters end with a call to it and no return statement.
[[noreturn]] void wrong_type(std::string_view dest, const Value& v, std::string_view wanted) {
    throw std::logic_error("argument value '" + std::string(dest) + "' is " + type_name_of(v) + ", not " +
                           std::string(wanted));
}

// ---------------------------------------------------------------------------
// nargs patterns: argparse matches regular expressions such as "(-*A[A-]*)"
// against the 'O'/'A'/'-' pattern. The expressions are simple enough for a
// small greedy backtracking matcher, which (unlike std::regex) does not recurse
// per character and so copes with thousands of file arguments.
// ---------------------------------------------------------------------------

struct Atom {
    // An atom matches a run of between min and max characters from the kinds it allows. 'O' is
    // allowed by none, so no match reaches across an option.
    bool value;  // may match 'A'
    bool dash;   // may match '-'
    std::size_t min;
    std::size_t max;
};
constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

std::vector<Atom> nargs_atoms(const Argument& arg) {
    const Atom dashes{false, true, 0, unbounded};
    std::vector<Atom> atoms;
    // For an action that stores no value nargs plays no part. An option then has no atoms at all,
    // which matches the empty run and gives a count of 0.
    if (!arg.takes_value()) {
        // nargs 0: "(-*-*)" for positionals, "()" for options
        if (arg.is_positional()) atoms = {dashes, dashes};
        return atoms;
    }
    switch (arg.nargs()) {
    case Nargs::one: atoms = {dashes, {true, false, 1, 1}, dashes}; break;
    case Nargs::optional: atoms = {dashes, {true, false, 0, 1}, dashes}; break;
    case Nargs::zero_or_more: atoms = {dashes, {true, true, 0, unbounded}}; break;
    case Nargs::one_or_more: atoms = {dashes, {true, false, 1, 1}, {true, true, 0, unbounded}}; break;
    case Nargs::two: atoms = {dashes, {true, false, 1, 1}, {true, false, 1, 1}, dashes}; break;
    }
    if (!arg.is_positional()) {
        // Options never take "--" as a value: argparse removes '-' from their patterns.
        std::erase_if(atoms, [](const Atom& a) { return !a.value; });
        for (Atom& a : atoms) a.dash = false;
    }
    return atoms;
}

bool match_atoms(const std::vector<Atom>& atoms, std::size_t ai, std::string_view s, std::size_t pos,
                 std::vector<std::size_t>& ends) {
    if (ai == atoms.size()) return true;
    const Atom& atom = atoms[ai];
    // Takes the longest run first and gives characters back one at a time until the remaining
    // atoms fit. The recursion goes one level deeper per atom, not per character. The entries of
    // ends are overwritten on each retry and mean something only when the call returns true.
    std::size_t run = 0;
    while (pos + run < s.size() && run < atom.max &&
           ((s[pos + run] == 'A' && atom.value) || (s[pos + run] == '-' && atom.dash)))
        ++run;
    // Tries n from run down to min; when run is below min the condition fails at once and the atom
    // does not match.
    for (std::size_t n = run + 1; n-- > atom.min;) {
        ends[ai] = pos + n;
        if (match_atoms(atoms, ai + 1, s, pos + n, ends)) return true;
    }
    return false;
}

/// Matches the arguments' patterns one after the other at the start of s
/// (re.match); gives the number of pattern characters each argument takes.
std::optional<std::vector<std::size_t>> match_sequence(const std::vector<const Argument*>& args, std::string_view s) {
    // All arguments' atoms form one list, so an earlier argument can give way to a later one. With
    // a '+' argument followed by a single one, "AAA" is first taken whole, then one character is
    // given back, and the counts are 2 and 1. The match need not reach the end of s.
    std::vector<Atom> atoms;
    std::vector<std::size_t> last_atom;  // index one past each argument's last atom
    for (const Argument* a : args) {
        auto own = nargs_atoms(*a);
        atoms.insert(atoms.end(), own.begin(), own.end());
        last_atom.push_back(atoms.size());
    }
    std::vector<std::size_t> ends(atoms.size());
    if (!match_atoms(atoms, 0, s, 0, ends)) return std::nullopt;
    std::vector<std::size_t> counts;
    std::size_t start = 0, first_atom = 0;
    for (std::size_t end_atom : last_atom) {
        // An argument without atoms has no entry in ends, so its range is empty and starts where
        // the previous one stopped.
        const std::size_t end = end_atom == first_atom ? start : ends[end_atom - 1];
        counts.push_back(end - start);
        start = end;
        first_atom = end_atom;
    }
    return counts;
}

// ---------------------------------------------------------------------------
// One run of parse_args
// ---------------------------------------------------------------------------

/// An error that argparse reports through parser.error().
struct UsageError {
    std::string message;
};

UsageError argument_error(const Argument& arg, const std::string& message) {
    return {"argument " + arg.display_name() + ": " + message};
}

// What classify() found out about one argument that looks like an option. An explicit_arg that is
// present but empty ("--opt=") differs from none ("--opt"): the first counts as a value, the
// second lets the option take the arguments that follow.
struct OptionTuple {
    const Argument* action;  // nullptr: looks like an option but is none of ours
    std::string option_string;
    std::optional<std::string> explicit_arg;
};

bool is_negative_number(std::string_view s) {
    // ^-\d+$|^-\d*\.\d+$ ; Python's '$' also matches before a final newline
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    if (s.size() < 2 || s[0] != '-') return false;
    s.remove_prefix(1);
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto dot = s.find('.');
    if (dot == std::string_view::npos) return digits(s);
    // "-.5" and "-1.5" count as numbers, since the part before the dot may be empty; "-5." does
    // not, since digits must follow the dot.
    return digits(s.substr(0, dot)) && dot + 1 < s.size() && digits(s.substr(dot + 1));
}

// State of a single parse. It keeps references to the parser, the arguments and the result, so all
// of them must outlive it. The result must already hold every stored argument's default, because
// counting and the final check read the current value through ParsedArgs::value(), which throws
// for an unknown dest. run() uses up the state and is meant to be called once.
class CommandLine {
public:
    CommandLine(const ArgumentParser& parser, const std::vector<std::string>& args, ParsedArgs& ns, std::ostream& out)
        : parser_(parser), args_(args), ns_(ns), out_(out) {
        for (const Argument* a : parser.arguments()) {
            for (const auto& s : a->option_strings()) {
                options_.emplace_back(s, a);
                // One option that looks like a negative number, such as "-1", changes how all
                // arguments of this form are read: "-5" is then taken for an unknown option
                // instead of a value.
                if (is_negative_number(s)) has_negative_number_options_ = true;
            }
            if (a->is_positional()) positionals_.push_back(a);
        }
    }

    /// Runs argparse's _parse_known_args; gives the arguments nobody took.
    std::vector<std::string> run() {
        // Alternates between positionals and options up to the last option. For two single
        // positionals and "a -v b" the pattern is "AOA": the first takes "a" at index 0, -v is
        // handled at index 1, and "b" goes to the second in the call after the loop.
        classify();
        std::size_t start = 0;
        while (!option_indices_.empty() && start <= option_indices_.rbegin()->first) {
            // The loop condition guarantees an option at or after start, so lower_bound() always
            // finds one.
            const std::size_t next = option_indices_.lower_bound(start)->first;
            if (start != next) {
                const std::size_t end = consume_positionals(start);
                if (end > start) {
                    start = end;
                    continue;
                }
                start = end;
            }
            if (!option_indices_.contains(start)) {
                // No positional wanted the values before the next option. They are set aside and
                // parsing goes on, so parse_args() can report all leftovers in one message.
                extras_.insert(extras_.end(), args_.begin() + static_cast<std::ptrdiff_t>(start),
                               args_.begin() + static_cast<std::ptrdiff_t>(next));
                start = next;
            }
            start = consume_optional(start);
        }
        // Called even if nothing is left, because '?' and '*' positionals match an empty run and
        // get their default value this way.
        const std::size_t stop = consume_positionals(start);
        extras_.insert(extras_.end(), args_.begin() + static_cast<std::ptrdiff_t>(stop), args_.end());
        check_required_and_convert_defaults();
        return extras_;
    }

private:
    const Argument* find_option(std::string_view s) const {
        for (const auto& [name, arg] : options_)
            if (name == s) return arg;
        return nullptr;
    }

    void classify() {
        for (std::size_t i = 0; i < args_.size(); ++i) {
            // Everything behind the first "--" counts as a value, whatever it looks like. The
            // pattern holds exactly one character per argument, so a position in it is also an
            // index into args_, which the consume functions rely on.
            if (args_[i] == "--") {
                pattern_ += '-';
                pattern_.append(args_.size() - i - 1, 'A');
                break;
            }
            if (auto tuple = parse_optional(args_[i])) {
                option_indices_.emplace(i, std::move(*tuple));
                pattern_ += 'O';
            } else {
                pattern_ += 'A';
            }
        }
    }

    std::optional<OptionTuple> parse_optional(const std::string& arg) const {
        // The order of the tests decides the meaning: an exact name wins over a split at "=", that
        // over prefixes and clusters, and those over a negative number. std::nullopt means the
        // argument is a value.
        if (arg.empty() || arg[0] != '-') return std::nullopt;
        if (const Argument* a = find_option(arg)) return OptionTuple{a, arg, std::nullopt};
        // A lone "-" is a value. This also ensures that option_tuples() can look at the second
        // character.
        if (arg.size() == 1) return std::nullopt;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            if (const Argument* a = find_option(std::string_view(arg).substr(0, eq)))
                return OptionTuple{a, arg.substr(0, eq), arg.substr(eq + 1)};
        }
        auto tuples = option_tuples(arg);
        // Names are counted, not arguments, so two names of the same argument that share the
        // prefix are ambiguous as well. "--ver" with "--version" and "--verbose" defined stops
        // here with both names in the message.
        if (tuples.size() > 1) {
            std::vector<std::string> matches;
            for (const auto& t : tuples) matches.push_back(t.option_string);
            throw UsageError{"ambiguous option: " + arg + " could match " + join(matches, ", ")};
        }
        if (tuples.size() == 1) return std::move(tuples.front());
        if (is_negative_number(arg) && !has_negative_number_options_) return std::nullopt;
        // An argument with a blank inside, such as "-a b" passed as one quoted text, is a value
        // unless it matched an option above. What remains is an unknown option, marked by a null
        // action.
        if (arg.find(' ') != std::string::npos) return std::nullopt;
        return OptionTuple{nullptr, arg, std::nullopt};
    }

    /// Options that arg may stand for: long-option prefixes, or a short option
    /// with its value (or further short options) attached.
    std::vector<OptionTuple> option_tuples(const std::string& arg) const {
        std::vector<OptionTuple> result;
        if (arg[1] == '-') {
            const auto eq = arg.find('=');
            const std::string prefix = arg.substr(0, eq);
            std::optional<std::string> explicit_arg;
            if (eq != std::string::npos) explicit_arg = arg.substr(eq + 1);
            for (const auto& [name, a] : options_)
                if (name.starts_with(prefix)) result.push_back({a, name, explicit_arg});
        } else {
            // With "-d5" the name "-d" matches and "5" becomes its attached text. The second test
            // finds long names written with a single dash, where the argument is a prefix of the
            // name.
            const std::string short_prefix = arg.substr(0, 2);
            for (const auto& [name, a] : options_) {
                if (name == short_prefix)
                    result.push_back({a, name, arg.substr(2)});
                else if (name.starts_with(arg))
                    result.push_back({a, name, std::nullopt});
            }
        }
        return result;
    }

    std::size_t match_argument(const Argument& action, std::string_view pattern) const {
        if (auto counts = match_sequence({&action}, pattern)) return counts->front();
        // Flags and '*' options match an empty run and so never get here; the default case serves
        // options that take exactly one value.
        switch (action.nargs()) {
        case Nargs::optional: throw argument_error(action, "expected at most one argument");
        case Nargs::one_or_more: throw argument_error(action, "expected at least one argument");
        case Nargs::two: throw argument_error(action, "expected 2 arguments");
        default: throw argument_error(action, "expected one argument");
        }
    }

    std::size_t consume_optional(std::size_t start) {
        // Copies the entry, since the loop below changes all three while it walks through a
        // cluster such as "-vvv".
        auto [action, option_string, explicit_arg] = option_indices_.at(start);
        struct Step {
            const Argument* action;
            std::vector<std::string> args;
            std::string option_string;
        };
        // Actions are collected first and run after the whole cluster is understood. With "-hx"
        // and no option -x the user thus gets the error and not the help text.
        std::vector<Step> steps;
        std::size_t stop = start + 1;
        while (true) {
            if (action == nullptr) {
                // Only the first pass can see a null action, as unknown letters later in a cluster
                // throw instead. The argument is kept whole for the "unrecognized arguments"
                // message.
                extras_.push_back(args_[start]);
                return start + 1;
            }
            if (explicit_arg) {
                // The attached text counts as a single value, so the result is 0 for a flag and 1
                // for an option that can take one value. An option that needs two values throws
                // here.
                const std::size_t count = match_argument(*action, "A");
                if (count == 0 && option_string[1] != '-' && !explicit_arg->empty()) {
                    // "-vd5": -v takes nothing, so "d5" continues as "-d" with "5"
                    steps.push_back({action, {}, option_string});
                    const std::size_t first = text::first_code_point_size(*explicit_arg);
                    option_string = option_string.substr(0, 1) + explicit_arg->substr(0, first);
                    const Argument* next = find_option(option_string);
                    if (next == nullptr)
                        throw argument_error(*action, "ignored explicit argument " + text::python_repr(*explicit_arg));
                    action = next;
                    if (explicit_arg->size() > first)
                        explicit_arg = explicit_arg->substr(first);
                    else
                        explicit_arg.reset();
                } else if (count == 1) {
                    stop = start + 1;
                    steps.push_back({action, {*explicit_arg}, option_string});
                    break;
                } else {
                    // Reached by a flag given a value it cannot take, as in "--verbose=1", or an
                    // empty one, as in "-v=".
                    throw argument_error(*action, "ignored explicit argument " + text::python_repr(*explicit_arg));
                }
            } else {
                const std::size_t first = start + 1;
                // Nothing is attached, so the option takes what follows. The last flag of a
                // cluster ends here too: "-vvv" loops twice with attached text "vv" and "v", then
                // finds none and stores the third step with no values.
                const std::size_t count = match_argument(*action, std::string_view(pattern_).substr(first));
                stop = first + count;
                steps.push_back({action, slice(first, stop), option_string});
                break;
            }
        }
        for (auto& step : steps) take_action(*step.action, std::move(step.args));
        return stop;
    }

    std::size_t consume_positionals(std::size_t start) {
        const std::string_view rest = std::string_view(pattern_).substr(start);
        std::vector<std::size_t> counts;
        // Tries to satisfy as many of the remaining positionals as possible and drops the last one
        // until the pattern fits. If not even the first fits, nothing is consumed and start comes
        // back unchanged.
        for (std::size_t n = positionals_.size(); n > 0; --n) {
            std::vector<const Argument*> head(positionals_.begin(), positionals_.begin() + static_cast<std::ptrdiff_t>(n));
            if (auto matched = match_sequence(head, rest)) {
                counts = std::move(*matched);
                break;
            }
        }
        // A positional matched with a count of 0 is handled and used up as well. With a single
        // positional and a '*' one, "a -v b" settles both at "a", and "b" is left over.
        for (std::size_t i = 0; i < counts.size(); ++i) {
            take_action(*positionals_[i], slice(start, start + counts[i]));
            start += counts[i];
        }
        positionals_.erase(positionals_.begin(), positionals_.begin() + static_cast<std::ptrdiff_t>(counts.size()));
        return start;
    }

    std::vector<std::string> slice(std::size_t from, std::size_t to) const {
        return {args_.begin() + static_cast<std::ptrdiff_t>(from), args_.begin() + static_cast<std::ptrdiff_t>(to)};
    }

    void take_action(const Argument& action, std::vector<std::string> strings) {
        // Marks the argument as given before its value is converted, so that neither the required
        // check nor the conversion of defaults touches it later.
        seen_.insert(&action);
        Value value = values_for(action, std::move(strings));
        switch (action.action()) {
        case Action::store: ns_.set(action.dest(), std::move(value)); break;
        case Action::store_true: ns_.set(action.dest(), true); break;
        case Action::count: {
            const Value& current = ns_.value(action.dest());
            // A None default counts from 0, while a default of 2 makes the first occurrence give
            // 3.
            const std::int64_t n = std::holds_alternative<std::int64_t>(current) ? std::get<std::int64_t>(current) : 0;
            ns_.set(action.dest(), n + 1);
            break;
        }
        case Action::help:
            out_ << parser_.format_help() << std::flush;
            // Ends the parse at once, so later arguments are not acted on and missing required
            // ones are not reported. parse_args() lets this exception pass.
            throw ParserExit(0);
        case Action::version:
            out_ << text::format_version(action.version(), parser_.prog(), parser_.help_width()) << std::flush;
            throw ParserExit(0);
        }
    }

    Value values_for(const Argument& action, std::vector<std::string> strings) const {
        // Removes the first "--" alone; a second one stays as an ordinary value, so "-- --" passes
        // the text "--" to a positional.
        if (auto dd = std::find(strings.begin(), strings.end(), "--"); dd != strings.end()) strings.erase(dd);
        if (strings.empty() && action.nargs() == Nargs::optional && action.takes_value()) {
            // An option with '?' and no value gives None and not its default, which tells "--opt"
            // alone apart from an option that was not given only if a default is set.
            Value value = action.is_positional() ? action.default_value() : Value{};
            if (auto* s = std::get_if<std::string>(&value)) return convert(action, *s);
            return value;
        }
        if (strings.empty() && action.nargs() == Nargs::zero_or_more && action.is_positional()) {
            Value def = action.default_value();
            // The default is handed over as it is, without the type converter; with no default the
            // result is an empty list, not None.
            if (!std::holds_alternative<std::monostate>(def)) return def;
            return std::vector<std::string>{};
        }
        if (strings.size() == 1 && (action.nargs() == Nargs::one || action.nargs() == Nargs::optional) &&
            action.takes_value())
            return convert(action, strings.front());
        std::vector<std::string> list;
        for (const auto& s : strings) {
            Value v = convert(action, s);
            auto* text = std::get_if<std::string>(&v);
            // Value has no list of numbers, so a converter such as type_int() on a list argument
            // is a programming error. The std::logic_error is not a usage error and reaches the
            // caller of parse_args().
            if (text == nullptr)
                throw std::logic_error("the type of list argument '" + action.dest() + "' must give texts");
            list.push_back(std::move(*text));
        }
        return list;
    }

    static Value convert(const Argument& action, const std::string& s) {
        // An ArgumentTypeError keeps its own message; the two standard exceptions are replaced by
        // a generic one built from the converter's name, such as "invalid int value: 'x'".
        // Anything else a converter throws passes through to the caller.
        const Converter conv = action.type() ? *action.type() : type_string();
        try {
            return conv.convert(s);
        } catch (const ArgumentTypeError& e) {
            throw argument_error(action, e.what());
        } catch (const std::invalid_argument&) {
            throw argument_error(action, "invalid " + conv.name + " value: " + text::python_repr(s));
        } catch (const std::out_of_range&) {
            throw argument_error(action, "invalid " + conv.name + " value: " + text::python_repr(s));
        }
    }

    void check_required_and_convert_defaults() {
        std::vector<std::string> missing;
        for (const Argument* a : parser_.arguments()) {
            if (seen_.contains(a)) continue;
            // Collects all missing arguments in the order of definition, for one message. A '*'
            // positional without default lands here only if a positional before it found no value,
            // since otherwise the last consume_positionals() call has matched it with an empty
            // run.
            if (a->required()) {
                missing.push_back(a->display_name());
                continue;
            }
            // argparse runs a text default through the type once it is known to be used
            const Value def = a->default_value();
            const auto* text = std::get_if<std::string>(&def);
            if (text == nullptr || a->action() == Action::help || a->action() == Action::version) continue;
            // Two arguments may share a dest. The comparison keeps a value stored by the other one
            // from being overwritten with this default. A text default that the type rejects gives
            // a usage error even though the user never typed it.
            if (ns_.value(a->dest()) == def) ns_.set(a->dest(), convert(*a, *text));
        }
        if (!missing.empty()) throw UsageError{"the following arguments are required: " + join(missing, ", ")};
    }

    const ArgumentParser& parser_;
    const std::vector<std::string>& args_;
    ParsedArgs& ns_;
    std::ostream& out_;
    std::vector<std::pair<std::string, const Argument*>> options_;  // in the order defined
    bool has_negative_number_options_ = false;
    std::vector<const Argument*> positionals_;  // those not yet consumed
    // Keyed by index into args_. Its keys are exactly the positions of 'O' in pattern_, and the
    // ordering lets run() find the next and the last option.
    std::map<std::size_t, OptionTuple> option_indices_;
    std::string pattern_;
    std::set<const Argument*> seen_;
    std::vector<std::string> extras_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Converters
// ---------------------------------------------------------------------------

Converter type_string() {
    return {"str", [](const std::string& s) -> Value { return s; }};
}

Converter type_int() {
    return {"int", [](const std::string& s) -> Value {
                const auto n = text::parse_python_int(s);
                // Overflow and bad syntax are treated alike. The message given here is not shown
                // to the user, since the parser replaces it with its generic text.
                if (n.status != text::IntStatus::ok) throw std::invalid_argument("invalid int");
                return n.value;
            }};
}

Converter type_int_range(std::int64_t vmin, std::int64_t vmax) {
    return {"int_range_checker", [vmin, vmax](const std::string& s) -> Value {
                const auto n = text::parse_python_int(s);
                if (n.status == text::IntStatus::invalid) throw ArgumentTypeError("value is not a valid int");
                // Overflow is tested first because n.value is then 0 and could fall inside the
                // range.
                if (n.status == text::IntStatus::overflow || n.value < vmin || n.value > vmax)
                    throw ArgumentTypeError("value is not in range");
                return n.value;
            }};
}

// ---------------------------------------------------------------------------
// Argument
// ---------------------------------------------------------------------------

Argument& Argument::action(Action a) {
    action_ = a;
    return *this;
}
Argument& Argument::nargs(Nargs n) {
    nargs_ = n;
    return *this;
}
Argument& Argument::dest(std::string name) {
    dest_ = std::move(name);
    return *this;
}
Argument& Argument::metavar(std::string name) {
    metavar_ = std::move(name);
    return *this;
}
Argument& Argument::help(std::string text) {
    help_ = std::move(text);
    return *this;
}
Argument& Argument::default_value(Value v) {
    default_ = std::move(v);
    return *this;
}
Argument& Argument::type(Converter c) {
    type_ = std::move(c);
    return *this;
}
Argument& Argument::required(bool r) {
    required_ = r;
    return *this;
}
Argument& Argument::version(std::string text) {
    version_ = std::move(text);
    return *this;
}

bool Argument::takes_value() const noexcept {
    // The action alone decides; nargs set on a flag is ignored by the usage, the matching and the
    // value handling, which all ask this method.
    return action_ == Action::store;
}

std::string Argument::metavar() const {
    if (metavar_) return *metavar_;
    return is_positional() ? dest_ : text::python_upper(dest_);
}

std::string Argument::help() const {
    if (help_) return *help_;
    if (action_ == Action::help) return std::string(help_help);
    if (action_ == Action::version) return std::string(version_help);
    return {};
}

Value Argument::default_value() const {
    // default_ is a separate optional around Value, so a default set explicitly to None differs
    // from none being set; required() depends on that for '*' positionals.
    if (default_) return *default_;
    if (action_ == Action::store_true) return false;
    return {};
}

bool Argument::required() const noexcept {
    // For a positional the required flag is ignored and nargs decides.
    if (!is_positional()) return required_;
    if (nargs_ == Nargs::optional) return false;
    // argparse: a '*' positional is required unless it was given a default
    if (nargs_ == Nargs::zero_or_more) return !default_.has_value();
    return true;
}

std::string Argument::display_name() const {
    if (is_positional()) return metavar_ ? *metavar_ : dest_;
    return join(flags_, "/");
}

// ---------------------------------------------------------------------------
// ParsedArgs
// ---------------------------------------------------------------------------

bool ParsedArgs::contains(std::string_view dest) const {
    return values_.find(dest) != values_.end();
}

const Value& ParsedArgs::value(std::string_view dest) const {
    // The map compares with std::less<>, so the lookup needs no temporary std::string.
    const auto it = values_.find(dest);
    if (it == values_.end()) throw std::logic_error("no argument value named '" + std::string(dest) + "'");
    return it->second;
}

bool ParsedArgs::is_none(std::string_view dest) const {
    return std::holds_alternative<std::monostate>(value(dest));
}

bool ParsedArgs::get_bool(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    wrong_type(dest, v, "bool");
}

std::int64_t ParsedArgs::get_int(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    wrong_type(dest, v, "int");
}

std::optional<std::int64_t> ParsedArgs::get_optional_int(std::string_view dest) const {
    // An unknown dest still throws here, through value(); std::nullopt stands for None alone.
    if (is_none(dest)) return std::nullopt;
    return get_int(dest);
}

const std::string& ParsedArgs::get_string(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    wrong_type(dest, v, "str");
}

const std::vector<std::string>& ParsedArgs::get_list(std::string_view dest) const {
    const Value& v = value(dest);
    if (const auto* l = std::get_if<std::vector<std::string>>(&v)) return *l;
    wrong_type(dest, v, "list");
}

void ParsedArgs::set(const std::string& dest, Value v) {
    // Replaces an existing value, so a repeated option keeps its last value. A reference obtained
    // from value() sees the new content afterwards, which is why take_action() reads the old count
    // before storing the new one.
    values_.insert_or_assign(dest, std::move(v));
}

// ---------------------------------------------------------------------------
// ArgumentParser
// ---------------------------------------------------------------------------

ArgumentParser::ArgumentParser(std::string prog, std::string description, std::string epilog, bool add_help)
    : prog_(std::move(prog)), description_(std::move(description)), epilog_(std::move(epilog)) {
    // Added before anything else, so it heads the options in usage and help. From then on "-h" and
    // "--help" are taken, and defining either again throws.
    if (add_help) add_argument("-h", "--help").action(Action::help);
}

Argument& ArgumentParser::add_argument(std::vector<std::string> names) {
    if (names.empty() || names.front().empty()) throw std::logic_error("add_argument needs a name");
    std::string dest;
    if (names.size() == 1 && names.front()[0] != '-') {
        dest = names.front();
        // An argument without option strings is what is_positional() tests for, so clearing the
        // names makes this one a positional.
        names.clear();
    } else {
        for (const auto& n : names) {
            if (n.empty() || n[0] != '-')
                throw std::logic_error("invalid option string '" + n + "': must start with a character '-'");
            for (const auto& existing : arguments_)
                for (const auto& f : existing->option_strings())
                    if (f == n) throw std::logic_error("conflicting option string: " + n);
        }
        // A name counts as long if its second character is a dash, and the first such name
        // supplies the dest: "-n" with "--dry-run" gives "dry_run".
        const auto long_name = std::find_if(names.begin(), names.end(),
                                            [](const std::string& n) { return n.size() > 1 && n[1] == '-'; });
        const std::string& dest_name = long_name != names.end() ? *long_name : names.front();
        // For a name made of dashes alone the search finds nothing, and the min() turns that into
        // an empty dest, which the next line rejects, instead of an exception from substr().
        dest = dest_name.substr(std::min(dest_name.find_first_not_of('-'), dest_name.size()));
        if (dest.empty()) throw std::logic_error("dest= is required for options like " + names.front());
        std::replace(dest.begin(), dest.end(), '-', '_');
    }
    // Plain new is needed because the constructor is private and std::make_unique is not a friend.
    // Each argument has its own allocation, so the returned reference and the pointers from
    // arguments() stay valid while more arguments are added.
    arguments_.push_back(std::unique_ptr<Argument>(new Argument(std::move(names), std::move(dest))));
    return *arguments_.back();
}

std::vector<const Argument*> ArgumentParser::arguments() const {
    std::vector<const Argument*> list;
    for (const auto& a : arguments_) list.push_back(a.get());
    return list;
}

int ArgumentParser::help_width() const {
    // Can be zero or negative for very small widths; the layout functions clamp it before they use
    // it as a size.
    return (columns_ ? *columns_ : text::terminal_columns()) - 2;
}

ParsedArgs ArgumentParser::parse_args(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err) const {
    try {
        ParsedArgs ns;
        // Defaults go in before the run. For a dest shared by several arguments the first
        // definition's default wins.
        for (const auto& a : arguments_)
            if (a->action() != Action::help && a->action() != Action::version && !ns.contains(a->dest()))
                ns.set(a->dest(), a->default_value());
        const auto extras = CommandLine(*this, args, ns, out).run();
        // Checked after the run, so a missing required argument is reported before an unrecognized
        // one.
        if (!extras.empty()) throw UsageError{"unrecognized arguments: " + join(extras, " ")};
        return ns;
    } catch (const UsageError& e) {
        error(e.message, err);
    }
}

ParsedArgs ArgumentParser::parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_args(args, out, err);
}

std::string ArgumentParser::format_usage() const {
    return text::format_usage(*this);
}

std::string ArgumentParser::format_help() const {
    return text::format_help(*this);
}

void ArgumentParser::error(const std::string& message, std::ostream& err) const {
    // Everything is written and flushed before the throw, so a caller has nothing left to print
    // and just returns the status.
    err << format_usage() << prog_ << ": error: " << message << '\n' << std::flush;
    throw ParserExit(2);
}

}  // namespace kfk::cli
