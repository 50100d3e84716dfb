/*
 * Puts a fixed German prefix before the caller's message and passes the joined text to `say`.
 */
#include "conversion/error_lines.hpp"

#include <string>

#include "core/console.hpp"

namespace kfk {

// An empty message still gives the bare prefix.
void invalid_json_error(std::string_view message) { say(std::string("Fehler: ").append(message)); }

void data_json_error(std::string_view message) { say(std::string("Daten-Fehler: ").append(message)); }

}  // namespace kfk
