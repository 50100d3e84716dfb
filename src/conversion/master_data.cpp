/*
 * Reads the master data of a closing and writes it to its CSV tables in two steps.
 * gather_master_data first renders the JSON into a MasterData, then write_stammdatenmodul_csv
 * turns that into rows. The VAT definitions are the exception, as their rows go out during
 * gathering. Missing company, location or cash register objects end the gathering with an
 * exception, whereas an unreadable terminal or agency list or an unreadable TSE part costs a
 * warning and the affected rows. Public keys are kept in the run, so closings that share a
 * certificate share the derived key.
 */
#include "conversion/master_data.hpp"

#include <stdexcept>

#include "conversion/certificate.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

namespace {

constexpr std::string_view SLAVES_MISSING = "WARNING: Slave information is missing in Stammdatenmodul";
constexpr std::string_view AGENCIES_MISSING = "WARNING: Purchase Agencies information is missing in Stammdatenmodul";
constexpr std::string_view TSE_UNREADABLE = "WARNING: Cannot read SECURITY/TSE from JSON file";

// The member's text, empty when absent; TypeError when `object` is no object.
std::string text_field(const json::Value& object, std::string_view key) { return fix_string(object.find(key)); }

AddressFields address_fields(const json::Value& address) {
    return {text_field(address, "street"), text_field(address, "postal_code"), text_field(address, "city"),
            text_field(address, "country_code")};
}

// A location value: its own when the key is there (null included, which gives
// an empty field), the company's otherwise.
std::string own_or_company(const json::Value& own, const json::Value& company_side, std::string_view key) {
    if (const json::Value* value = own.find(key)) return fix_string(*value);
    return text_field(company_side, key);
}

// The two amounts are kept as pointers into the closing's JSON and rendered only in
// write_stammdatenmodul_csv. The JSON document therefore has to stay alive and unchanged until
// that call is done.
ClosingFields closing_fields(const json::Value& closing, const json::Value& head, const json::Value& company) {
    const json::Value& payment = closing.at_path({"cash_statement", "payment"});
    return {
        .business_date = text_field(head, "business_date"),
        .first_id = text_field(head, "first_id"),
        .last_id = text_field(head, "last_id"),
        .name = text_field(company, "name"),
        .address = address_fields(company.at("address")),
        .tax_number = text_field(company, "tax_number"),
        .vat_id_number = text_field(company, "vat_id_number"),
        .full_amount = &payment.at("full_amount"),
        .cash_amount = &payment.at("cash_amount"),
    };
}

// The fallback works member by member: a location address with a street but no `city` key takes
// the company's city beside its own street. Both address objects must exist, even if empty,
// because they are fetched with at().
LocationFields location_fields(const json::Value& company) {
    const json::Value& location = company.at("location");
    const json::Value& own = location.at("address");
    const json::Value& fallback = company.at("address");
    return {
        .name = own_or_company(location, company, "name"),
        .address = {own_or_company(own, fallback, "street"), own_or_company(own, fallback, "postal_code"),
                    own_or_company(own, fallback, "city"), own_or_company(own, fallback, "country_code")},
        .vat_id_number = own_or_company(location, company, "vat_id_number"),
    };
}

CashRegisterFields cash_register_fields(const json::Value& cash_register) {
    const json::Value& software = cash_register.at("software");
    // The default currency replaces a missing key only; a key that is present goes through
    // fix_string, whatever its value.
    const json::Value* currency = cash_register.find("base_currency_code");
    return {
        .brand = text_field(cash_register, "brand"),
        .model = text_field(cash_register, "model"),
        .serial_number = text_field(cash_register, "serial_number"),
        .software_brand = text_field(software, "brand"),
        .software_version = text_field(software, "version"),
        .base_currency_code = currency ? fix_string(*currency) : std::string(DEFAULT_CURRENCY),
        // A one-character flag in index.xml, written like every other flag of
        // the set (1/0), never as the text "True"/"False".
        .no_vat_assignment = format_bool(cash_register.find("UmsatzsteuerNichtErmittelbar")),
    };
}

// The terminal list is all or nothing: one entry without its software makes
// the whole list unreadable.
std::optional<std::vector<TerminalFields>> read_terminals(const json::Value& cash_register) {
    // No result and an empty result differ: a missing list or one that is no array gives nullopt
    // and later a warning, while an empty array gives an empty vector, with no warning and no
    // rows.
    const json::Value* slaves = cash_register.find("slaves");
    if (!slaves || !slaves->is_array()) return std::nullopt;
    std::vector<TerminalFields> terminals;
    for (const json::Value& slave : slaves->as_array()) {
        // Tested before text_field is used, since that throws a TypeError for anything but an
        // object, and nothing in gather_master_data would catch it.
        if (!slave.is_object()) return std::nullopt;
        const json::Value* software = slave.find("software");
        if (!software || !software->is_object()) return std::nullopt;
        terminals.push_back({text_field(slave, "slave_id"), text_field(slave, "brand"), text_field(slave, "model"),
                             text_field(slave, "serial_number"), text_field(*software, "brand"),
                             text_field(*software, "version")});
    }
    return terminals;
}

// Follows the same all-or-nothing rule as read_terminals, with the address in the place of the
// software: one agency without an address object discards the agencies read before it.
std::optional<std::vector<AgencyFields>> read_agencies(const json::Value& cash_register) {
    const json::Value* agencies = cash_register.find("purchaser_agencies");
    if (!agencies || !agencies->is_array()) return std::nullopt;
    std::vector<AgencyFields> rows;
    for (const json::Value& agency : agencies->as_array()) {
        if (!agency.is_object()) return std::nullopt;
        const json::Value* address = agency.find("address");
        if (!address || !address->is_object()) return std::nullopt;
        rows.push_back({text_field(agency, "id"), text_field(agency, "name"), address_fields(*address),
                        text_field(agency, "tax_number"), text_field(agency, "vat_id_number")});
    }
    return rows;
}

std::string vat_description(const json::Value& definition) {
    const json::Value& description = definition.at("description");
    // The exception carries a pointer to the offending value besides the text, so that a handler
    // can tell which member was at fault.
    if (!description.is_string())
        throw json::TypeError("Text erwartet, " + std::string(json::type_name(description.type())) + " gefunden",
                              &description);
    // Works on a copy because the JSON text is only viewed, not owned: "Satz 7,0" becomes "Satz
    // 7.0" in the row and stays as it was in the document.
    std::string text(description.as_string());
    // A comma would read as a decimal comma in the audit software.
    for (char& c : text)
        if (c == ',') c = '.';
    return quote_field(text);
}

// A definition with a fault throws before its own row is written, but the rows of the definitions
// before it are already in run.csv by then.
void write_vat_rows(RunState& run, const ClosingState& st, const json::Value& cash_register) {
    for (const json::Value& definition : cash_register.at("vat_definitions").as_array()) {
        const std::string id = text_field(definition, "id");
        const std::string rate = format_float(definition.at("percentage"), 2);
        const std::string description = vat_description(definition);
        run.csv.write_row(Table::vat, st.key, {id, rate, description});
    }
}

// try_emplace tells whether the certificate text is new to the map, and the key is derived only in
// that case. The reference returned points into the map held by the run; tse_fields copies the
// text at once.
const std::string& public_key_of(RunState& run, std::string_view certificate) {
    auto [slot, inserted] = run.public_key_by_certificate.try_emplace(std::string(certificate));
    if (inserted) slot->second = quote_field(get_public_key_from_pem_string(certificate));
    return slot->second;
}

// Every member read with at() is required, and a missing one throws, so the half-filled fields
// never reach the list. The encoding comes from the surrounding `tse` object and is thus the same
// for all its modules.
TseFields tse_fields(RunState& run, const json::Value& tse, const json::Value& module) {
    TseFields fields;
    fields.id = fix_string(module.at("id"));
    fields.serial_number = fix_string(module.at("serial_number"));
    fields.signature_algorithm = fix_string(module.at("signature_algorithm"));
    fields.log_time_format = fix_string(module.at("log_time_format"));
    fields.process_data_encoding = fix_string(tse.at("process_data_encoding"));
    const std::string_view certificate = module.at("certificate").as_string();
    fields.public_key = public_key_of(run, certificate);
    // Both parts are views into the certificate text and become strings of their own in
    // quote_field. A certificate of at most CERTIFICATE_PART_LENGTH code points lies wholly in the
    // first part and leaves the second empty.
    const auto [first, rest] = split_after_code_points(certificate, CERTIFICATE_PART_LENGTH);
    fields.certificate_i = quote_field(first);
    fields.certificate_ii = quote_field(rest);
    return fields;
}

// Reading stops at the first module that cannot be read; the ones before keep
// their rows.
std::vector<TseFields> read_tse_modules(RunState& run, const json::Value& closing) {
    // Declared outside the try block so that the modules read before a fault survive it. Only
    // missing members and wrong types are handled here; any other exception ends the gathering.
    std::vector<TseFields> modules;
    try {
        const json::Value& tse = closing.at_path({"security", "tse"});
        for (const json::Value& module : tse.at("modules").as_array()) modules.push_back(tse_fields(run, tse, module));
    } catch (const json::KeyError&) {
        log::warning(TSE_UNREADABLE);
    } catch (const json::TypeError&) {
        log::warning(TSE_UNREADABLE);
    }
    return modules;
}

}  // namespace

// Cuts UTF-8 text after `n` code points without splitting a character. With n = 2, "a\xC3\xA4"
// followed by "b" is cut before the fourth byte, as the bytes 0, 1 and 3 start code points. Text
// with no more than `n` code points comes back whole with an empty second part. Both views refer
// to the caller's buffer, which has to outlive them.
std::pair<std::string_view, std::string_view> split_after_code_points(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts_code_point = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // The count goes up only at bytes that start a code point, and it is compared before it is
        // raised, so the cut falls in front of code point number n + 1.
        if (starts_code_point && seen++ == n) return {text.substr(0, i), text.substr(i)};
    }
    return {text, {}};
}

MasterData gather_master_data(RunState& run, ClosingState& st) {
    const json::Value& closing = st.closing;
    const json::Value& head = closing.at("head");
    const json::Value& company = head.at("company");
    MasterData data;
    data.closing = closing_fields(closing, head, company);
    data.location = location_fields(company);
    const json::Value& cash_register = company.at_path({"location", "cash_register"});
    data.cash_register = cash_register_fields(cash_register);

    data.terminals = read_terminals(cash_register);
    if (!data.terminals) log::warning(SLAVES_MISSING);
    data.agencies = read_agencies(cash_register);
    if (!data.agencies) log::warning(AGENCIES_MISSING);

    // Comes after the closing, location and cash register fields have been read, so a fault in
    // those throws before a VAT row is written. Moving it up would leave VAT rows behind for such
    // a closing.
    write_vat_rows(run, st, cash_register);
    data.tse_modules = read_tse_modules(run, closing);
    return data;
}

// Expects the data gathered from the same closing, because the amounts still point into its JSON.
// The VAT table is not written here, as gather_master_data has already done so.
void write_stammdatenmodul_csv(RunState& run, const ClosingState& st, const MasterData& data) {
    RowBuffer& csv = run.csv;
    const ClosingFields& c = data.closing;
    // Both amounts are rendered ahead of the first write_row, so one that cannot be formatted
    // throws before any row of this function is out.
    const std::string full_amount = format_float(c.full_amount, 2);
    const std::string cash_amount = format_float(c.cash_amount, 2);
    csv.write_row(Table::cashpointclosing, st.key,
                  {c.business_date, quote_field(st.taxonomy_version), c.first_id, c.last_id, c.name, c.address.street,
                   c.address.postal_code, c.address.city, c.address.country_code, c.tax_number, c.vat_id_number,
                   full_amount, cash_amount});

    const LocationFields& l = data.location;
    csv.write_row(Table::location, st.key,
                  {l.name, l.address.street, l.address.postal_code, l.address.city, l.address.country_code,
                   l.vat_id_number});

    const CashRegisterFields& r = data.cash_register;
    csv.write_row(Table::cashregister, st.key,
                  {r.brand, r.model, r.serial_number, r.software_brand, r.software_version, r.base_currency_code,
                   r.no_vat_assignment});

    for (const TseFields& t : data.tse_modules)
        csv.write_row(Table::tse, st.key,
                      {t.id, t.serial_number, t.signature_algorithm, t.log_time_format, t.process_data_encoding,
                       t.public_key, t.certificate_i, t.certificate_ii});

    // An absent list was already warned about in gather_master_data and simply gives no rows here.
    if (data.terminals)
        for (const TerminalFields& t : *data.terminals)
            csv.write_row(Table::slaves, st.key,
                          {t.id, t.brand, t.model, t.serial_number, t.software_brand, t.software_version});

    if (data.agencies)
        for (const AgencyFields& a : *data.agencies)
            csv.write_row(Table::pa, st.key,
                          {a.id, a.name, a.address.street, a.address.postal_code, a.address.city,
                           a.address.country_code, a.tax_number, a.vat_id_number});
}

}  // namespace kfk
