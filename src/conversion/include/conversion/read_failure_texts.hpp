// What the readability check and the run say about a file they cannot read:
// one home for the texts, so that both say exactly the same.
#pragma once

#include <string_view>

namespace kfk {

inline constexpr std::string_view READ_FAILED = "Einlesen der JSON-Datei ist fehlgeschlagen.";
inline constexpr std::string_view READ_FAILED_WARNING = "WARNING: Einlesen der JSON-Datei ist fehlgeschlagen.";
inline constexpr std::string_view PLEASE_CHECK =
    "\n Bitte JSON-Datei prüfen/reparieren oder für den Moment deaktivieren.";
inline constexpr std::string_view JSON_EXCEPTION = "Ein JSON-Ausnahmefehler verhindert das Lesen der Datei: ";

static_assert(READ_FAILED_WARNING.ends_with(READ_FAILED));

}  // namespace kfk
