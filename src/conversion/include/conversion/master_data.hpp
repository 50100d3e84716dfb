// Closing master data: cashpointclosing, location, cashregister, slaves, pa,
// tse and vat.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/closing_state.hpp"

namespace kfk {

/// The fields of an address object, rendered as text fields.
struct AddressFields {
    std::string street;
    std::string postal_code;
    std::string city;
    std::string country_code;
};

/// cashpointclosing, apart from the key columns and the taxonomy version.
struct ClosingFields {
    std::string business_date;
    std::string first_id;
    std::string last_id;
    std::string name;
    AddressFields address;
    std::string tax_number;
    std::string vat_id_number;
    /// Rendered only when the row is written: a null amount ends the run then.
    /// The values in the closing itself, so that the error can name their
    /// place; the closing is not changed after its master data are read.
    const json::Value* full_amount = nullptr;
    const json::Value* cash_amount = nullptr;
};

struct LocationFields {
    std::string name;
    AddressFields address;
    std::string vat_id_number;
};

struct CashRegisterFields {
    std::string brand;
    std::string model;
    std::string serial_number;
    std::string software_brand;
    std::string software_version;
    std::string base_currency_code;
    std::string no_vat_assignment;  // KEINE_UST_ZUORDNUNG
};

struct TerminalFields {
    std::string id;
    std::string brand;
    std::string model;
    std::string serial_number;
    std::string software_brand;
    std::string software_version;
};

struct AgencyFields {
    std::string id;
    std::string name;
    AddressFields address;
    std::string tax_number;
    std::string vat_id_number;
};

struct TseFields {
    std::string id;
    std::string serial_number;
    std::string signature_algorithm;
    std::string log_time_format;
    std::string process_data_encoding;
    std::string public_key;
    std::string certificate_i;
    std::string certificate_ii;
};

/// Values gathered from a closing for the rows written at its end.
struct MasterData {
    ClosingFields closing;
    LocationFields location;
    CashRegisterFields cash_register;
    /// nullopt when the terminal list was unreadable: no slaves rows then.
    std::optional<std::vector<TerminalFields>> terminals;
    /// nullopt when the agency list was unreadable: no pa rows then.
    std::optional<std::vector<AgencyFields>> agencies;
    /// The modules read before the first unreadable one.
    std::vector<TseFields> tse_modules;
};

/// Number of characters (Unicode code points) that go into TSE_ZERTIFIKAT_I.
inline constexpr std::size_t CERTIFICATE_PART_LENGTH = 1000;

/// Splits a UTF-8 text after `n` code points.
std::pair<std::string_view, std::string_view> split_after_code_points(std::string_view text, std::size_t n);

/// Gathers the master data of the closing and writes its vat rows at once.
MasterData gather_master_data(RunState& run, ClosingState& closing);

/// Writes the cashpointclosing, location, cashregister, tse, slaves and pa rows.
void write_stammdatenmodul_csv(RunState& run, const ClosingState& closing, const MasterData& data);

}  // namespace kfk
