/*
 * Decodes the DER bytes of a TSE log message into its fields, parses the file name such a message
 * goes by and tells where the two disagree. decode_log_message splits the content of the outer
 * SEQUENCE into top-level elements, reads the first two and the last five by position and hands
 * what lies between to the reader for the kind of log that the OID names. Faults come back as
 * German texts, not as exceptions. The offsets noted while splitting also mark out the signed
 * bytes, so these are a stretch of the input and not a new encoding.
 */
#include "tse/log_message.hpp"

#include <array>
#include <charconv>
#include <span>

#include "tse/der.hpp"

namespace kfk::tse {

namespace {

using namespace std::string_view_literals;
// 0.4.0.127.0.7.3.7.1, the arc of the log message types (holds zero bytes).
constexpr std::string_view LOG_OID_STEM = "\x04\x00\x7F\x00\x07\x03\x07\x01"sv;

// Compares the encoded bytes and leaves the OID undecoded: the content must be the stem plus
// exactly one byte, and that byte picks the kind. The length test comes first, so back() is not
// reached on empty content.
std::optional<LogKind> kind_of_oid(std::string_view content) {
    if (content.size() != LOG_OID_STEM.size() + 1 || content.substr(0, LOG_OID_STEM.size()) != LOG_OID_STEM)
        return std::nullopt;
    switch (content.back()) {
        case 1: return LogKind::transaction;
        case 2: return LogKind::system;
        case 3: return LogKind::audit;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> dotted_oid(std::string_view content) {
    if (content.empty() || (static_cast<unsigned char>(content.back()) & 0x80)) return std::nullopt;
    std::string out;
    std::uint64_t arc = 0;
    bool first = true;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        // An arc already wider than 56 bits is refused, since the shift by seven could push bits
        // out of the 64.
        if (arc >> 56) return std::nullopt;
        arc = (arc << 7) | (byte & 0x7F);
        if (byte & 0x80) continue;
        if (first) {
            // The first encoded number holds two arcs as 40 * top + second. Top arc 2 has no upper
            // bound for the second: 4 gives "0.4", 85 gives "2.5".
            const std::uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            out = std::to_string(top) + "." + std::to_string(arc - 40 * top);
            first = false;
        } else {
            out += "." + std::to_string(arc);
        }
        arc = 0;
    }
    return out;
}

namespace {

// A DER INTEGER is two's complement, so a set top bit means a negative number and is refused. A
// large positive value carries a leading zero byte for that reason; dropping it lets a full 64-bit
// value in nine bytes pass: 00 FF gives 255.
std::optional<std::uint64_t> unsigned_integer(std::string_view content) {
    if (content.empty() || (static_cast<unsigned char>(content[0]) & 0x80)) return std::nullopt;
    if (content.size() > 1 && content[0] == '\0') content.remove_prefix(1);
    if (content.size() > 8) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : content) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// Starts from all ones when the top bit is set, so that a short negative value is sign-extended:
// FF 7F gives -129. Empty content and more than eight bytes give nullopt.
std::optional<std::int64_t> signed_integer(std::string_view content) {
    if (content.empty() || content.size() > 8) return std::nullopt;
    std::uint64_t value = (static_cast<unsigned char>(content[0]) & 0x80) ? ~std::uint64_t{0} : 0;
    for (const char c : content) value = (value << 8) | static_cast<unsigned char>(c);
    return static_cast<std::int64_t>(value);
}

// Days from 1970-01-01 to a Gregorian date, negative before it. January and February count to the
// year before, which puts the leap day at the end of the shifted year: 1970-01-01 is taken as year
// 1969, day 306, and comes out as 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
    // 61 for March, April, May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYMMDDHHMMSSZ" (UTCTime) or "YYYYMMDDHHMMSSZ" (GeneralizedTime); other
// forms (offsets, fractions) are not read.
std::optional<std::int64_t> text_time(std::string_view text, bool generalized) {
    const std::size_t year_digits = generalized ? 4 : 2;
    // Five two-digit fields and the "Z" make the 11 characters after the year. The exact length
    // also keeps every from_chars below inside the text.
    if (text.size() != year_digits + 11 || text.back() != 'Z') return std::nullopt;
    std::array<unsigned, 6> parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t n = i == 0 ? year_digits : 2;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, parts[i]);
        // from_chars stops at the first non-digit, so the end is compared too: "1:" in a two-digit
        // field is refused rather than read as 1.
        if (ec != std::errc{} || end != text.data() + at + n) return std::nullopt;
        at += n;
    }
    unsigned year = parts[0];
    // The two-digit year of a UTCTime covers 1950 to 2049: 49 is 2049, 50 is 1950.
    if (!generalized) year += year < 50 ? 2000 : 1900;
    // Second 60 is let through for a leap second; it counts as the first second of the next
    // minute.
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 || parts[4] > 59 || parts[5] > 60)
        return std::nullopt;
    return days_from_civil(year, parts[1], parts[2]) * 86400 + parts[3] * 3600 + parts[4] * 60 + parts[5];
}

// The caller has limited the tag to INTEGER, UTCTime or GeneralizedTime, so the last return stands
// for the third of them.
std::optional<std::int64_t> log_time_of(const DerElement& e) {
    if (e.tag == 0x02) return signed_integer(e.content);
    if (e.tag == 0x17) return text_time(e.content, false);
    return text_time(e.content, true);
}

// No log message has more top-level elements; more is no log message.
constexpr std::size_t MAX_ELEMENTS = 24;

// Fixed room for the elements, of which the first `count` are filled. The offsets are kept because
// the signed bytes end where the signature element begins.
struct Elements {
    std::array<DerElement, MAX_ELEMENTS> items;
    std::array<std::size_t, MAX_ELEMENTS> offsets{};  ///< of each element within the content
    std::size_t count = 0;
};

// Splits the content into its elements; a German fault or nothing.
std::optional<std::string> split_elements(std::string_view content, Elements& out) {
    std::size_t at = 0;
    while (at < content.size()) {
        // Tested before the element is stored, so a 25th element ends in a fault and not in a
        // write past the arrays.
        if (out.count == MAX_ELEMENTS) return std::string("zu viele Elemente für eine Protokollnachricht");
        const auto e = read_der_element(content.substr(at));
        if (!e) return std::string("DER fehlerhaft: ein Element ist unvollständig oder hat eine ungültige Länge");
        out.items[out.count] = *e;
        out.offsets[out.count] = at;
        ++out.count;
        at += e->size;
    }
    return std::nullopt;
}

std::string tag_name(std::uint8_t tag) {
    static constexpr char hex[] = "0123456789ABCDEF";
    return std::string{hex[tag >> 4], hex[tag & 0xF]};
}

// The transaction log's elements between the OID and the serial number.
std::optional<std::string> read_transaction_fields(std::span<const DerElement> body, LogMessage& m) {
    // These four must stand first and in this order. The optional [84] and [86] around the
    // transaction number are noted as present, but their content is not kept.
    const std::uint8_t expected[] = {0x80, 0x81, 0x82, 0x83};
    std::size_t i = 0;
    for (const std::uint8_t tag : expected) {
        if (i >= body.size() || body[i].tag != tag) return "Element [" + tag_name(tag) + "] fehlt oder steht falsch";
        ++i;
    }
    m.operation = body[0].content;
    m.client_id = body[1].content;
    m.process_data = body[2].content;
    m.process_type = body[3].content;
    if (i < body.size() && body[i].tag == 0x84) {
        m.has_additional_data = true;
        ++i;
    }
    if (i >= body.size() || body[i].tag != 0x85) return std::string("Transaktionsnummer [85] fehlt");
    const auto number = unsigned_integer(body[i].content);
    if (!number) return std::string("Transaktionsnummer ist keine gültige Zahl");
    m.transaction_number = *number;
    ++i;
    if (i < body.size() && body[i].tag == 0x86) {
        m.has_additional_data = true;
        ++i;
    }
    // Whatever is left over, a repeated or unknown element included, makes the message faulty
    // instead of being passed over.
    if (i != body.size()) return "unerwartetes Element [" + tag_name(body[i].tag) + "]";
    return std::nullopt;
}

// Accepts [80] [81] with an optional [82] after them. The operation type alone is kept; the other
// two are checked by tag.
std::optional<std::string> read_system_fields(std::span<const DerElement> body, LogMessage& m) {
    if (body.size() < 2 || body[0].tag != 0x80 || body[1].tag != 0x81)
        return std::string("operationType [80] oder systemOperationData [81] fehlt");
    if (body.size() > 3 || (body.size() == 3 && body[2].tag != 0x82)) return std::string("unerwartetes Element");
    m.operation = body[0].content;
    return std::nullopt;
}

}  // namespace

bool looks_like_log_message(std::string_view der) {
    // Only the outer header is looked at, not whether its content is all
    // there: a broken message is still a message, and its decoding names the fault.
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return false;
    std::size_t header = 2;
    // In the long form the low seven bits count the length bytes that follow: 30 82 01 2C has a
    // header of 2 + 2 = 4 bytes.
    if (const auto first = static_cast<unsigned char>(der[1]); first & 0x80) header += first & 0x7F;
    if (header > der.size()) return false;
    const std::string_view content = der.substr(header);
    const auto version = read_der_element(content);
    if (!version || version->tag != 0x02) return false;
    const auto oid = read_der_element(content.substr(version->size));
    return oid && oid->tag == 0x06 && kind_of_oid(oid->content).has_value();
}

std::variant<LogMessage, std::string> decode_log_message(std::string_view der) {
    const auto outer = read_der_element(der);
    if (!outer || outer->tag != 0x30) return std::string("DER fehlerhaft: keine vollständige SEQUENCE");
    // The SEQUENCE must fill the input exactly; bytes behind it would be covered by no field and
    // no signature.
    if (outer->size != der.size())
        return "DER fehlerhaft: " + std::to_string(der.size() - outer->size) + " Bytes nach dem Ende der Nachricht";
    Elements e;
    if (auto fault = split_elements(outer->content, e)) return std::move(*fault);
    const std::span<const DerElement> items(e.items.data(), e.count);
    // Version and OID in front and five elements at the end are the least there can be, which also
    // keeps the indexes from n - 5 on in range.
    if (items.size() < 7) return std::string("zu wenige Elemente für eine Protokollnachricht");
    if (items[0].tag != 0x02) return std::string("version fehlt");
    if (items[1].tag != 0x06) return std::string("certifiedDataType fehlt");
    const auto kind = kind_of_oid(items[1].content);
    if (!kind) return std::string("certifiedDataType ist keine bekannte Protokollart");

    LogMessage m;
    m.kind = *kind;
    const std::size_t n = items.size();
    // Counted from the end because the number of elements in the middle varies. A transaction log
    // without optional elements has 12, so its serial number is at index 7.
    const DerElement &serial = items[n - 5], &algorithm = items[n - 4], &counter = items[n - 3], &time = items[n - 2],
                     &signature = items[n - 1];
    if (serial.tag != 0x04) return std::string("serialNumber fehlt");
    if (algorithm.tag != 0x30) return std::string("signatureAlgorithm fehlt");
    if (counter.tag != 0x02) return std::string("signatureCounter fehlt");
    if (time.tag != 0x02 && time.tag != 0x17 && time.tag != 0x18) return std::string("logTime fehlt");
    if (signature.tag != 0x04) return std::string("signatureValue fehlt");
    const auto algorithm_oid = read_der_element(algorithm.content);
    if (!algorithm_oid || algorithm_oid->tag != 0x06) return std::string("signatureAlgorithm ohne OID");
    if (algorithm_oid->content.empty() || (static_cast<unsigned char>(algorithm_oid->content.back()) & 0x80))
        return std::string("signatureAlgorithm: OID fehlerhaft");
    const auto counter_value = unsigned_integer(counter.content);
    if (!counter_value) return std::string("signatureCounter ist keine gültige Zahl");
    // A faulty INTEGER time rejects the message, while an unreadable text time leaves log_time
    // empty and the message is still decoded.
    if (time.tag == 0x02 && !signed_integer(time.content)) return std::string("logTime ist keine gültige Zahl");
    m.serial = serial.content;
    m.algorithm_oid = algorithm_oid->content;
    m.signature_counter = *counter_value;
    m.log_time = log_time_of(time);
    // From the version up to the start of the signature element: the outer header lies outside the
    // content already, so neither it nor the signature is included.
    m.signed_bytes = outer->content.substr(0, e.offsets[n - 1]);
    m.signature = signature.content;

    // Drops the two elements in front and the five at the end: 12 elements leave 5. An audit log
    // has no reader below, so its body is accepted as it is.
    const std::span<const DerElement> body = items.subspan(2, items.size() - 7);
    std::optional<std::string> fault;
    if (m.kind == LogKind::transaction) fault = read_transaction_fields(body, m);
    else if (m.kind == LogKind::system) fault = read_system_fields(body, m);
    if (fault) return std::move(*fault);
    return m;
}

namespace {

// Takes prefix, number and end character off the front of `text`, so that calls can follow one
// another: "Sig-12_Log" gives 12 and leaves "Log". After a failure the prefix may already be gone,
// so the callers give up or do not use the rest.
std::optional<std::uint64_t> digits(std::string_view& text, std::string_view prefix, char end) {
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    text.remove_prefix(prefix.size());
    std::uint64_t value = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || p == text.data() || p == text.data() + text.size() || *p != end) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(p - text.data()) + 1);
    return value;
}

// Cuts a final "_Fc-" with digits behind it, so "A1_Fc-2" becomes "A1". With no digits or with
// other characters after it, the text stays whole, as it may belong to the client id.
std::string_view without_copy_counter(std::string_view stem) {
    const std::size_t at = stem.rfind("_Fc-");
    if (at == std::string_view::npos || at + 4 == stem.size()) return stem;
    for (std::size_t i = at + 4; i < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9') return stem;
    return stem.substr(0, at);
}

}  // namespace

// Reads the fields from left to right, each step working on what the last one left.
// "Unixt_1700000000_Sig-12_Log-Tra_No-5_Finish_Client-A1.log" gives time 1700000000, counter 12,
// transaction 5, "FinishTransaction" and client "A1".
std::optional<LogFileName> parse_log_file_name(std::string_view name) {
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() < 4 || name.substr(name.size() - 4) != ".log") return std::nullopt;
    std::string_view rest = without_copy_counter(name.substr(0, name.size() - 4));
    LogFileName out;
    const auto time = digits(rest, "Unixt_", '_');
    const auto counter = time ? digits(rest, "Sig-", '_') : std::nullopt;
    if (!counter) return std::nullopt;
    out.log_time = static_cast<std::int64_t>(*time);
    out.signature_counter = *counter;
    if (rest.substr(0, 8) == "Log-Sys_") {
        out.operation = std::string(rest.substr(8));
        return out.operation.empty() ? std::nullopt : std::optional(out);
    }
    const auto number = digits(rest, "Log-Tra_No-", '_');
    if (!number) return std::nullopt;
    out.transaction = true;
    out.transaction_number = *number;
    // The first "_Client-" splits operation and client id, so an id that holds the same characters
    // is kept whole.
    const std::size_t client = rest.find("_Client-");
    if (client == std::string_view::npos) return std::nullopt;
    const std::string_view operation = rest.substr(0, client);
    if (operation != "Start" && operation != "Update" && operation != "Finish") return std::nullopt;
    // Completed to the long form because log_name_mismatch compares it with the operation in the
    // message.
    out.operation = std::string(operation) + "Transaction";
    out.client_id = std::string(rest.substr(client + 8));
    return out;
}

// Empty when name and message agree, else the differing values, such as "Signaturzähler 5 statt
// 6". A message whose time could not be read never agrees and shows "-" for it.
std::string log_name_mismatch(const LogFileName& name, const LogMessage& m) {
    const bool transaction = m.kind == LogKind::transaction;
    const bool same = name.signature_counter == m.signature_counter && m.log_time && name.log_time == *m.log_time &&
                      name.transaction == transaction && name.operation == m.operation &&
                      (!transaction || (name.transaction_number == m.transaction_number && name.client_id == m.client_id));
    if (same) return {};
    std::string out;
    auto differs = [&out](std::string_view what, const std::string& in_name, const std::string& in_message) {
        if (in_name == in_message) return;
        out += (out.empty() ? "" : ", ") + std::string(what) + " " + in_name + " statt " + in_message;
    };
    differs("Signaturzähler", std::to_string(name.signature_counter), std::to_string(m.signature_counter));
    differs("Protokollzeit", std::to_string(name.log_time), m.log_time ? std::to_string(*m.log_time) : "-");
    differs("Art", name.transaction ? "Transaktion" : "System", transaction ? "Transaktion" : "System");
    differs("Vorgang", name.operation, std::string(m.operation));
    // Number and client id are compared when both sides are transactions; otherwise the differing
    // kind is already listed.
    if (name.transaction && transaction) {
        differs("Transaktionsnummer", std::to_string(name.transaction_number), std::to_string(m.transaction_number));
        differs("Client-ID", name.client_id, std::string(m.client_id));
    }
    return out;
}

}  // namespace kfk::tse
