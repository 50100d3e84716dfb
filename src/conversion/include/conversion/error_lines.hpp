// The console lines that name a fault of a closing's data while the run goes
// on: for the table writers and the readability check, without the run.
#pragma once

#include <string_view>

namespace kfk {

/// Prints "Fehler: " + message to standard output.
void invalid_json_error(std::string_view message);
/// Prints "Daten-Fehler: " + message to standard output.
void data_json_error(std::string_view message);

}  // namespace kfk
