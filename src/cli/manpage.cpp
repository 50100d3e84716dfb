/*
 * Builds a manual page as one string of groff source: it walks a parser's arguments and appends
 * section after section. Option texts and prose go through groff_escape before markup such as \fB
 * is put around them, because escaping afterwards would turn the markup's own backslashes into \e.
 * groff_escape refuses line feeds, so longer text is first split into lines or collapsed to single
 * blanks.
 */
#include "cli/manpage.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "argparse/argparse_text.hpp"

namespace kfk::cli {

namespace {

/// Whether the line is shown as it is (a command or a path in the prose).
bool is_literal_line(std::string_view line) { return line.starts_with("  "); }

// The views point into the caller's text, which has to outlive them. A final line feed adds no
// empty last line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto begin = text.find_first_not_of(" \t\n\r\f\v", i);
        if (begin == std::string_view::npos) break;
        // The last word may have no blank behind it; min then turns npos into the end of the text,
        // which also ends the loop.
        const auto end = std::min(text.find_first_of(" \t\n\r\f\v", begin), text.size());
        words.emplace_back(text.substr(begin, end - begin));
        i = end;
    }
    return words;
}

/// The help formatter joins a help text into one paragraph; so does the page.
std::string collapse_whitespace(std::string_view text) { return join(split_words(text), " "); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // string is not replaced again. The searched string must not be empty: it would match at every
    // position and the loop would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// The "%(name)s" placeholders and "%%" that --help expands in a help text.
std::string expand_placeholders(const Argument& a, const std::string& prog) {
    std::vector<std::pair<std::string, std::string>> names{{"%(prog)s", prog}, {"%(dest)s", a.dest()}};
    // Help and version options get no entry for the default, so a "%(default)s" in their help text
    // stays as written.
    if (a.action() != Action::help && a.action() != Action::version)
        names.emplace_back("%(default)s", python_str(a.default_value()));
    names.emplace_back("%(metavar)s", a.explicit_metavar().value_or("None"));
    const std::string help = a.help();
    std::string out;
    for (std::size_t i = 0; i < help.size(); ++i) {
        if (help[i] != '%') {
            out += help[i];
            continue;
        }
        if (help.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
            continue;
        }
        const auto found = std::find_if(names.begin(), names.end(),
                                        [&](const auto& n) { return help.compare(i, n.first.size(), n.first) == 0; });
        // An unknown placeholder or a lone percent sign is kept: only the "%" is copied here, the
        // characters behind it follow in the next rounds.
        if (found == names.end()) {
            out += '%';
        } else {
            out += found->second;
            // The loop's own ++i takes the last step: "%(prog)s" has 8 characters, so i moves on
            // by 7 here. The inserted value is not searched for placeholders.
            i += found->first.size() - 1;
        }
    }
    return out;
}

// Calls of bold and italic cannot be nested, as the outer one would escape the font switches of
// the inner one.
std::string bold(std::string_view text) { return "\\fB" + groff_escape(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + groff_escape(text) + "\\fR"; }

/// The value part of an argument as the usage line shows it, each metavar in
/// italics; "\ " keeps the words of one item on one output line.
std::string groff_values(const Argument& a) {
    const std::string m = a.metavar();
    std::vector<std::string> words;
    for (const std::string& word : split_words(m)) words.push_back(italic(word));
    const std::string one = words.empty() ? italic(m) : join(words, "\\ ");
    switch (a.nargs()) {
    case Nargs::one: return one;
    case Nargs::optional: return "[" + one + "]";
    case Nargs::zero_or_more: return "[" + one + "\\ ...]";
    case Nargs::one_or_more: return one + "\\ [" + one + "\\ ...]";
    // A metavar of several words, such as "FROM TO", already names both values; a single word such
    // as "N" is shown twice.
    case Nargs::two: return words.size() > 1 ? one : one + "\\ " + one;
    }
    return one;
}

std::string synopsis_item(const Argument& a) {
    if (a.is_positional()) return groff_values(a);
    std::string item = bold(a.option_strings().front());
    if (a.takes_value()) item += "\\ " + groff_values(a);
    return a.required() ? item : "[" + item + "]";
}

/// The tag of an entry in OPTIONS: every name of the option with its values.
std::string option_tag(const Argument& a) {
    std::vector<std::string> names;
    for (const std::string& flag : a.option_strings())
        names.push_back(a.takes_value() ? bold(flag) + " " + groff_values(a) : bold(flag));
    return join(names, ", ");
}

void append_synopsis(std::string& page, const ArgumentParser& parser) {
    std::vector<std::string> items;
    // As in the usage line: options first, then the positionals.
    for (const Argument* a : parser.arguments())
        if (!a->is_positional()) items.push_back(synopsis_item(*a));
    for (const Argument* a : parser.arguments())
        if (a->is_positional()) items.push_back(synopsis_item(*a));
    // Every item has an input line of its own, which groff fills into running lines. Items begin
    // with a font switch or a bracket, so none can be mistaken for a request.
    page += ".SH SYNOPSIS\n.B " + groff_escape(parser.prog()) + "\n" + join(items, "\n") + "\n";
}

void append_entries(std::string& page, std::string_view title, const ArgumentParser& parser, bool positionals) {
    std::string entries;
    for (const Argument* a : parser.arguments()) {
        if (a->is_positional() != positionals) continue;
        // .TP takes the next input line as the tag and the text after it as the indented body, so
        // the tag has to stay on one line.
        entries += ".TP\n" + (positionals ? groff_values(*a) : option_tag(*a)) + "\n";
        const std::string help = collapse_whitespace(expand_placeholders(*a, parser.prog()));
        if (!help.empty()) entries += groff_escape(help) + "\n";
    }
    // A parser without arguments of the wanted kind gets no heading either.
    if (!entries.empty()) page += ".SH " + std::string(title) + "\n" + entries;
}

/// Prose: paragraphs become .PP, runs of literal lines an indented no-fill block.
void append_prose(std::string& page, std::string_view text) {
    bool in_literal = false;
    bool paragraph_open = false;
    for (const std::string_view line : split_lines(text)) {
        if (is_literal_line(line)) {
            if (!in_literal) page += ".PP\n.RS 4\n.nf\n";
            in_literal = true;
            paragraph_open = false;
            page += groff_escape(line.substr(2)) + "\n";
            continue;
        }
        if (in_literal) page += ".fi\n.RE\n";
        in_literal = false;
        // Lines with two or more leading blanks were handled above, so this is an empty line or a
        // single blank. It writes nothing itself: .PP waits for the next text line, and several
        // empty lines in a row make one break.
        if (line.find_first_not_of(' ') == std::string_view::npos) {
            paragraph_open = false;
            continue;
        }
        // Text right after a literal block also starts a new paragraph, because the block cleared
        // paragraph_open.
        if (!paragraph_open) page += ".PP\n";
        paragraph_open = true;
        page += groff_escape(collapse_whitespace(line)) + "\n";
    }
    // A text that ends with a literal line leaves its block open, and no later line is there to
    // close it.
    if (in_literal) page += ".fi\n.RE\n";
}

/// An argument of a request (.TH, .SH): in double quotes, which groff's \(dq stands for inside.
std::string quoted_argument(std::string_view text) {
    std::string quoted = "\"";
    // Quotes are replaced after escaping; the other way round the backslash of \(dq would itself
    // become \e.
    quoted += replace_all(groff_escape(text), "\"", "\\(dq");
    quoted += '"';
    return quoted;
}

void append_title_and_name(std::string& page, const ArgumentParser& parser, const ManPageInfo& info) {
    // groff tells these arguments apart by position alone. The quotes keep an empty date in its
    // place, and the unquoted section has to be a single word.
    page += ".TH " + quoted_argument(text::python_upper(parser.prog())) + " " + info.section + " " +
            quoted_argument(info.date) + " " + quoted_argument(info.source) + " " + quoted_argument(info.manual) + "\n";
    // The form "name \- description" on one line is what tools such as whatis and apropos read
    // from a page.
    page += ".SH NAME\n" + groff_escape(parser.prog()) + " \\- " +
            groff_escape(collapse_whitespace(parser.description())) + "\n";
}

}  // namespace

// Works character by character, so the backslash of an added escape is not escaped again: a-b\c
// becomes a\-b\ec.
std::string groff_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    if (text.starts_with('.') || text.starts_with('\'')) out += "\\&";
    for (const char c : text) {
        // A line feed would start a new input line, where a leading "." is a request.
        if (c == '\n') throw std::logic_error("groff_escape: one line of text expected");
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string format_manpage(const ArgumentParser& parser, const ManPageInfo& info) {
    std::string page;
    // .TH has to come before every other macro of the page, as it sets up the header and footer.
    append_title_and_name(page, parser, info);
    append_synopsis(page, parser);
    if (!info.description.empty()) {
        page += ".SH DESCRIPTION\n";
        append_prose(page, info.description);
    }
    append_entries(page, "ARGUMENTS", parser, true);
    append_entries(page, "OPTIONS", parser, false);
    for (const ManSection& section : info.sections) {
        page += ".SH " + quoted_argument(section.title) + "\n";
        append_prose(page, section.text);
    }
    return page;
}

}  // namespace kfk::cli
