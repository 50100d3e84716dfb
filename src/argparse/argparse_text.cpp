// Text helpers of the option parser: code points, Python's int(), repr() and
// textwrap, and the help and usage layout argparse produces. Measured in code
// points, as Python measures them.
#include "argparse/argparse_text.hpp"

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


// Produces the text layer beneath the parser: Python-like number reading and quoting, line
// wrapping, and the usage, help and version pages. Texts arrive as UTF-8, are decoded to code
// points where characters must be counted or cut, and are encoded again on the way out.
// format_help builds the usage, description, argument sections and epilog as separate pieces with
// generous newlines, and finish() then trims the surplus. Wrapping rests on split_chunks for the
// possible break points, while usage lines are broken between whole bracketed parts instead.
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
        // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one,
        // such as a stray continuation byte.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c & 0xC0) == 0x80;
            // Each continuation byte adds six bits. The bytes C3 A9 give 3 from the lead byte and
            // 0x29 from the next, together 0xE9.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point that needs each length. C0 80 decodes to 0, which is below 0x80 and
        // thus overlong, so it is rejected like the surrogates and values above 0x10FFFF.
        constexpr char32_t min_of_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok) ok = cp >= min_of_len[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            // Only this one byte is replaced and the scan resumes at the next, so a valid
            // character right after a broken sequence is still recognised. ASCII bytes do not get
            // here, so the result lies in U+DC80 to U+DCFF.
            out += static_cast<char32_t>(0xDC00 + b);
            ++i;
            continue;
        }
        out += cp;
        i += len;
    }
    return out;
}

// Reverses decode(): the code points standing for undecodable bytes become those single bytes
// again, so a text that went through both comes out byte for byte the same.
std::string encode(std::u32string_view s) {
    std::string out;
    for (const char32_t c : s) {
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

// Bytes taken by the first character, found by decoding and encoding it again. An undecodable byte
// counts as one character of size 1; an empty text gives 0.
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

// Word characters other than ASCII digits, so the underscore counts as a letter. split_chunks uses
// this for the letters around a hyphen.
bool is_letter(char32_t c) {
    return is_word(c) && !(c >= '0' && c <= '9');
}

bool is_word_punct(char32_t c) {
    return is_word(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' || c == '?';
}

/// Python's int(text): white space around, a sign, decimal digits with single
/// underscores between them.
ParsedInt parse_python_int(std::string_view s) {
    // U+001C to U+001F are not ASCII white space for the other helpers here, but Python's int()
    // strips them too.
    const auto space = [](char c) { return is_ascii_space(static_cast<unsigned char>(c)) || (c >= 0x1C && c <= 0x1F); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Nothing left after the sign, or an underscore at either end, is invalid. Doubled underscores
    // are caught in the loop, so "1_000" passes while "1__0" does not.
    if (s.empty() || s.front() == '_' || s.back() == '_') return {IntStatus::invalid, 0};
    // Gather the magnitude negatively so that INT64_MIN fits.
    std::int64_t value = 0;
    // Only noted, not returned at once: a bad character further on must still make the whole text
    // invalid instead of too large.
    bool overflow = false;
    char previous = 0;
    for (const char c : s) {
        if (c == '_') {
            if (previous == '_') return {IntStatus::invalid, 0};
        } else if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            // Tests beforehand whether value * 10 - digit would fall below the minimum; the
            // division rounds toward zero, which makes the limit exact. With value
            // -922337203685477580 a digit 8 just fits, while a digit 9 gives the limit
            // -922337203685477579 and overflows.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                overflow = true;
            else
                value = value * 10 - digit;
        } else {
            return {IntStatus::invalid, 0};
        }
        previous = c;
    }
    // The most negative number has no positive counterpart, so without a minus sign it is an
    // overflow. Testing this first keeps the negation below within range.
    if (overflow || (!negative && value == std::numeric_limits<std::int64_t>::min())) return {IntStatus::overflow, 0};
    return {IntStatus::ok, negative ? value : -value};
}

// Decides what python_repr escapes: control characters, blanks other than the plain space,
// invisible format characters and surrogates, the latter including bytes decode() could not read.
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
    // Single quotes are the rule; double quotes are used when the text holds a single quote and no
    // double one. With both present, the single quotes inside are escaped.
    const char32_t quote = has_single && !has_double ? U'"' : U'\'';
    std::u32string out(1, quote);
    const auto hex = [&out](char32_t c, int digits, const char32_t* prefix) {
        out += prefix;
        // Writes the digits from the highest to the lowest: 0x1B with two digits takes shift 4 for
        // "1" and shift 0 for "b".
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
    // Covers ASCII and the Latin-1 letters whose capital lies 0x20 lower, leaving out the division
    // sign at 0xF7. The sharp s grows to two letters; other characters stay as they are.
    std::u32string out;
    for (const char32_t c : decode(s)) {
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
        // The cap keeps the conversion to int within range. A COLUMNS that is zero, negative or
        // not a number is passed over and the console is asked.
        if (n.status == IntStatus::ok && n.value > 0) return static_cast<int>(std::min<std::int64_t>(n.value, 1'000'000));
    }
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        // The window's right edge is inclusive, hence the + 1.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
#else
    winsize size{};
    // The call fails when standard output is not a terminal, for instance when it goes to a file,
    // and the fallback below applies.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// ---- textwrap ---------------------------------------------------------------

/// textwrap's chunks: runs of white space, and words split after hyphens that
/// join letters ("goof-", "ball") and before em-dashes ("--"), exactly as its
/// wordsep_re splits them.
std::vector<std::u32string> split_chunks(const std::u32string& t) {
    std::vector<std::u32string> chunks;
    const std::size_t n = t.size();
    const auto letter_at = [&](std::size_t i) { return i < n && is_letter(t[i]); };
    const auto dash_run = [&](std::size_t i) {
        std::size_t k = 0;
        while (i + k < n && t[i + k] == '-') ++k;
        return k;
    };
    std::size_t p = 0;
    // Each round cuts one chunk [p, q) with q beyond p. Nothing is dropped, so the chunks put
    // together give the text again.
    while (p < n) {
        std::size_t q = p;
        if (is_ascii_space(t[p])) {
            while (q < n && is_ascii_space(t[q])) ++q;
        } else if (const std::size_t k = dash_run(p);
                   t[p] == '-' && p > 0 && is_word_punct(t[p - 1]) && k >= 2 && p + k < n && is_word(t[p + k])) {
            q = p + k;  // em-dash between words
        } else {
            for (std::size_t e = p + 1;; ++e) {
                // The hyphen needs two letters before it, or a letter, a hyphen and a letter. In
                // "goof-ball" e = 4 is the hyphen, "of" stands before it and "ba" after it, so q
                // becomes 5. The look back may reach into the previous chunk.
                const bool hyphen_behind = e < n && t[e] == '-' &&
                                           ((e >= 2 && is_letter(t[e - 2]) && is_letter(t[e - 1])) ||
                                            (e >= 3 && is_letter(t[e - 3]) && t[e - 2] == '-' && is_letter(t[e - 1])));
                const bool hyphen_ahead =
                    letter_at(e + 1) && (letter_at(e + 2) || (e + 2 < n && t[e + 2] == '-' && letter_at(e + 3)));
                if (hyphen_behind && hyphen_ahead) {
                    q = e + 1;
                    break;
                }
                // e == n has to be tested before t[e] is read. This is also the exit for the last
                // word of the text.
                if (e == n || is_ascii_space(t[e])) {
                    q = e;
                    break;
                }
                const std::size_t dashes = dash_run(e);
                // Stops a word before an em-dash, which the next round takes as a chunk of its
                // own: "a--b" gives "a", "--" and "b".
                if (is_word_punct(t[e - 1]) && dashes >= 2 && e + dashes < n && is_word(t[e + dashes])) {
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
    // Reversed so that the next chunk is at the back, where it can be removed without moving the
    // others.
    std::reverse(chunks.begin(), chunks.end());
    std::vector<std::u32string> lines;
    // Signed, because an indent wider than the line makes it negative.
    const std::ptrdiff_t avail = static_cast<std::ptrdiff_t>(line_width) - static_cast<std::ptrdiff_t>(indent.size());
    while (!chunks.empty()) {
        std::vector<std::u32string> line;
        std::ptrdiff_t len = 0;
        // White space at the start of a line is dropped, except on the first line, where it
        // belongs to the text.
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
            if (chunk.size() > end) {
                // Searches the part that fits for its last hyphen. "abc-123456" with 6 columns has
                // it at index 3, so "abc-" stays here and "123456" moves on. A cut needs something
                // other than hyphens before it, which keeps "--" with its name.
                const std::size_t hyphen = end == 0 ? std::u32string::npos : chunk.rfind(U'-', end - 1);
                if (hyphen != std::u32string::npos && hyphen > 0 &&
                    chunk.find_first_not_of(U'-') < hyphen)
                    end = hyphen + 1;
            }
            line.push_back(chunk.substr(0, end));
            chunk.erase(0, end);
        }
        if (!line.empty() && is_blank(line.back())) line.pop_back();
        // A line left without any chunks yields no output, so a text of nothing but white space
        // wraps to no lines at all.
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
            // Stays false while nothing has been written, which drops leading white space.
            // Trailing white space disappears because the blank is written only ahead of a
            // following character.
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
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += encode(lines[i]);
    }
    return out;
}

// ---- help layout --------------------------------------------------------------

/// Python's "%(name)s" formatting with the given names; "%%" gives "%".
/// Anything else is left as it stands.
std::string percent_format(std::string_view s, const std::vector<std::pair<std::string_view, std::string>>& names) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%' || i + 1 == s.size()) {
            out += s[i];
        } else if (s[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (s[i + 1] == '(') {
            // The name ends at the next ")s". For an unknown or unclosed name only the '%' is
            // copied here, and the rest follows as ordinary characters.
            const auto close = s.find(")s", i + 2);
            const auto found = close == std::string_view::npos
                                   ? names.end()
                                   : std::find_if(names.begin(), names.end(),
                                                  [&](const auto& n) { return n.first == s.substr(i + 2, close - i - 2); });
            if (found == names.end()) {
                out += s[i];
            } else {
                out += found->second;
                // Points at the 's', which the loop's own increment then passes.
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
    // Expansion is left out when "%(prog)" does not occur, and "%%" then stays doubled: "100%%" is
    // shown as written, but "%(prog)s 100%%" ends in a single percent sign.
    const std::string expanded =
        raw.find("%(prog)") != std::string::npos ? percent_format(raw, {{"prog", prog}}) : raw;
    // At least 11 columns are used, so a very narrow terminal gives lines that are too long rather
    // than one letter each.
    const auto lines = wrap(collapse_whitespace(decode(expanded)), static_cast<std::size_t>(std::max(help_width, 11)));
    return join_lines(lines) + "\n\n";
}

/// The formatter's final touch: no more than one blank line in a row, no
/// newlines at the ends, one newline after the text.
std::string finish(const std::string& body) {
    if (body.empty()) return {};
    // The added newlines make both ends look like any other gap. Two newlines in a row are one
    // blank line, so the third and later ones of a run are dropped.
    std::string s = "\n" + body + "\n", out;
    std::size_t newlines = 0;
    for (const char c : s) {
        newlines = c == '\n' ? newlines + 1 : 0;
        if (newlines <= 2) out += c;
    }
    const auto first = out.find_first_not_of('\n');
    if (first == std::string::npos) return "\n";
    return out.substr(first, out.find_last_not_of('\n') - first + 1) + "\n";
}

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
    // A metavar holding a blank, such as "FROM TO", is taken to name both values already and is
    // not repeated.
    case Nargs::two: return m.find(' ') != std::string::npos ? m : m + " " + m;
    }
    return m;
}

/// "[ " and "( " lose their blank, as do " ]" and " )".
std::string drop_blanks_inside_brackets(std::string_view s) {
    // Two passes, one for blanks after opening brackets and one for blanks before closing ones: "[
    // X ]" first becomes "[X ]" and then "[X]".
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
            if (j < s.size() && (s[j] == ']' || s[j] == ')')) {
                i = j;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Lists the arguments in the order given, options by their first flag alone: "[-h] [-o OUT] FILE".
// Options that are not required get brackets; positionals show their own optionality through
// format_args.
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

// Packs whole parts into lines. When prefix_width is given, the first line continues behind a
// prefix of that width, so its length starts there and its indent is removed at the end. Without
// it, the first line is indented like the rest.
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
    // Starts one short because each part is counted with a blank before it, which the first part
    // of a line does not have. With an indent of 12, a part of 5 gives 11 + 1 + 5 = 17 columns.
    std::ptrdiff_t line_len = static_cast<std::ptrdiff_t>(prefix_width.value_or(indent.size())) - 1;
    for (const auto& part : parts) {
        const auto len = static_cast<std::ptrdiff_t>(width(part));
        // A part too wide for any line is still placed on an empty one, so no empty lines arise
        // and parts are not cut.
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
    // Options come before positionals in the usage, however the definitions were mixed; within
    // each group the order of definition stays.
    for (const Argument* a : parser.arguments()) (a->is_positional() ? positionals : optionals).push_back(a);
    all = optionals;
    all.insert(all.end(), positionals.begin(), positionals.end());
    if (all.empty()) return prefix + prog + "\n\n";

    const std::string action_usage = actions_usage(all);
    std::string usage = action_usage.empty() ? prog : prog + " " + action_usage;
    const auto text_width = static_cast<std::size_t>(std::max(parser.help_width(), 0));
    // The one-line form is kept if it fits. Otherwise the two groups are built anew, so that
    // positionals can begin on a line of their own.
    if (prefix.size() + width(usage) > text_width) {
        const auto opt_parts = usage_parts(actions_usage(optionals));
        const auto pos_parts = usage_parts(actions_usage(positionals));
        std::vector<std::string> lines;
        // With a text width of 78 the limit is 58.5, so a program name of up to 51 columns shares
        // its line with the arguments. A longer one would leave too little room behind it.
        if (static_cast<double>(prefix.size() + width(prog)) <= 0.75 * static_cast<double>(text_width)) {
            // Lines up later lines with the first argument: for "prog" that is 7 + 4 + 1 = 12
            // blanks.
            const std::string indent(prefix.size() + width(prog) + 1, ' ');
            if (!opt_parts.empty()) {
                std::vector<std::string> parts{prog};
                parts.insert(parts.end(), opt_parts.begin(), opt_parts.end());
                lines = usage_lines(parts, indent, prefix.size(), text_width);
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
            // Options and positionals may share a line as long as everything fits on one; if not,
            // each group is wrapped by itself.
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

// The left column of an entry, with the value repeated for every flag: "-o OUT, --out OUT".
// format_help measures this same text to place the help column.
std::string invocation(const Argument& a) {
    if (a.is_positional()) return a.metavar();
    std::vector<std::string> parts;
    for (const auto& flag : a.option_strings()) parts.push_back(a.takes_value() ? flag + " " + format_args(a) : flag);
    return join(parts, ", ");
}

std::string expand_help(const Argument& a, const std::string& prog) {
    std::vector<std::pair<std::string_view, std::string>> names{{"prog", prog}, {"dest", a.dest()}};
    // Help and version have no default to show, so "%(default)s" in their help stays as it is
    // written.
    if (a.action() != Action::help && a.action() != Action::version)
        names.emplace_back("default", python_str(a.default_value()));
    names.emplace_back("metavar", a.explicit_metavar().value_or("None"));
    return percent_format(a.help(), names);
}

struct Layout {
    std::size_t width;          // formatter width (terminal columns - 2)
    std::size_t help_position;  // column where help texts start
};

std::string format_action(const Argument& a, const Layout& layout, const std::string& prog) {
    constexpr std::size_t indent = 2;
    const std::size_t help_width = std::max<std::ptrdiff_t>(
        static_cast<std::ptrdiff_t>(layout.width) - static_cast<std::ptrdiff_t>(layout.help_position), 11);
    // Room for the invocation between the indent of 2 and a gap of 2. With help at column 24 this
    // is 20, and 2 + 20 + 2 brings the help text exactly to that column.
    const std::ptrdiff_t action_width = static_cast<std::ptrdiff_t>(layout.help_position) - indent - 2;
    const std::string header = invocation(a);
    const std::string help = a.help();
    const bool has_help = collapse_whitespace(decode(help)).size() > 0;
    std::string out(indent, ' ');
    // Stays 0 when the help starts behind the invocation, since the padding is already written. An
    // invocation that is too wide gets its own line, and the first help line then needs the full
    // indent.
    std::size_t indent_first = 0;
    if (help.empty()) {
        out += header + "\n";
    } else if (static_cast<std::ptrdiff_t>(width(header)) <= action_width) {
        out += header + std::string(static_cast<std::size_t>(action_width) - width(header), ' ') + "  ";
    } else {
        out += header + "\n";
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
    // The help column lies between 4 and 24: a width of 78 gives 24, a width of 38 gives 18, and
    // 24 or less gives 4.
    const std::size_t max_help_position = static_cast<std::size_t>(std::min(24, std::max(w - 20, 4)));
    std::size_t action_max_length = 0;
    for (const Argument* a : parser.arguments()) action_max_length = std::max(action_max_length, width(invocation(*a)) + 2);
    // The column follows the widest invocation up to that limit. If "-h, --help" is the widest, 10
    // + 2 for the indent + 2 for the gap puts the help texts at column 14.
    const Layout layout{static_cast<std::size_t>(std::max(w, 0)), std::min(action_max_length + 2, max_help_position)};

    std::string body = usage_item(parser);
    if (!parser.description().empty()) body += format_text(parser.description(), parser.prog(), w);
    for (const bool positional : {true, false}) {
        std::string items;
        for (const Argument* a : parser.arguments())
            if (a->is_positional() == positional) items += format_action(*a, layout, parser.prog());
        // A section without entries is left out with its title. The newlines around it may double
        // those of its neighbours; finish() reduces them to one blank line.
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
    struct Visitor {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return s; }
        // Texts inside a list are quoted as repr() does, while a text by itself is printed bare: a
        // default list shows as ['a', 'b'], a default text as a.
        std::string operator()(const std::vector<std::string>& list) const {
            std::vector<std::string> items;
            for (const auto& item : list) items.push_back(text::python_repr(item));
            std::string out = "[";
            out += join(items, ", ");
            out += ']';
            return out;
        }
    };
    return std::visit(Visitor{}, v);
}

}  // namespace kfk::cli
