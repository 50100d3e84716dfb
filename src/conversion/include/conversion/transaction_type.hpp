// BON_TYP of a transaction. Registers label some orders wrongly; the written
// type restores "AVBestellung".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.hpp"

namespace kfk {

/// The type of a transaction of a closing with taxonomy version "2.0.0". Such
/// registers wrote orders as receipts, so the TSE process type decides; without
/// a finished TSE transaction the receipt amount and then the lines' business
/// case names do. No value when the lines do not settle it. Throws when the
/// transaction has no `security`.`tse`, or when its lines cannot be compared
/// (an empty list, a line without `business_case`.`name`).
std::optional<std::string> get_correct_transaction_type(const json::Value& transaction);

/// The head type with "Bestellung" written as "AVBestellung" (an existing
/// "AVBestellung" stays as it is): the form of every taxonomy after "2.0.0".
std::string av_bestellung_restored(std::string type);

/// The BON_TYP text for a transaction of a closing with the given normalised
/// taxonomy version; empty when the type cannot be settled.
std::string corrected_transaction_type(const json::Value& transaction, std::string_view taxonomy_version);

}  // namespace kfk
