#include "tse/process_data_forms.hpp"

namespace kfk::tse {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at `at`, or -1 when none stands there.
long code_unit_at(std::string_view text, std::size_t at) {
    // The length test must come first: the search for a low surrogate passes a position that may
    // already be the end of the text.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int v = hex_value(text[i]);
        if (v < 0) return -1;
        unit = unit * 16 + v;
    }
    return unit;
}

// The ranges pick one to four bytes. 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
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

bool is_high_surrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::optional<std::string> decode_unicode_escapes(std::string_view text) {
    std::string out;
    bool decoded = false;
    for (std::size_t i = 0; i < text.size();) {
        const long unit = code_unit_at(text, i);
        // A low surrogate with no high one before it is no character, so its escape stays in the
        // text as written, copied one char at a time.
        if (unit < 0 || is_low_surrogate(unit)) {
            out += text[i++];
            continue;
        }
        if (is_high_surrogate(unit)) {
            const long low = code_unit_at(text, i + 6);
            // This also catches the -1 for "no escape here", so an unpaired high surrogate stays
            // as written too.
            if (!is_low_surrogate(low)) {
                out += text[i++];
                continue;
            }
            append_utf8(out, 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                 (static_cast<unsigned long>(low) - 0xDC00));
            i += 12;
        } else {
            append_utf8(out, static_cast<unsigned long>(unit));
            i += 6;
        }
        decoded = true;
    }
    if (!decoded) return std::nullopt;
    return out;
}

std::vector<ProcessDataForm> process_data_forms(const std::string& literal, const std::optional<std::string>& line_feeds) {
    std::vector<ProcessDataForm> forms;
    auto add = [&forms](DataForm form, std::string bytes) {
        // Equal bytes are kept once, under the form added first, so the order of the calls below
        // decides which name a duplicate goes by.
        for (const ProcessDataForm& f : forms)
            if (f.bytes == bytes) return;
        forms.push_back({form, std::move(bytes)});
    };
    add(DataForm::literal, literal);
    if (line_feeds) add(DataForm::line_feeds, *line_feeds);
    if (auto decoded = decode_unicode_escapes(literal)) add(DataForm::unicode, std::move(*decoded));
    if (line_feeds)
        if (auto decoded = decode_unicode_escapes(*line_feeds)) add(DataForm::line_feeds_unicode, std::move(*decoded));
    return forms;
}

std::string_view data_form_text(DataForm form) {
    switch (form) {
        case DataForm::literal: return "";
        case DataForm::line_feeds: return "gültig mit der zweiten Lesart der Vorgangsdaten (\\n als Zeilenumbruch)";
        case DataForm::unicode: return "Prozessdaten mit aufgelösten \\u-Folgen geprüft";
        case DataForm::line_feeds_unicode:
            return "Prozessdaten mit aufgelösten \\u-Folgen und \\n als Zeilenumbruch geprüft";
    }
    return "";
}

}  // namespace kfk::tse
