// The two ways a parsed closing becomes our document, private to the reader:
// from simdjson's tape (every file whose numbers fit 64 bits) and, for the
// rest, from its on-demand iterator.
#pragma once

#include <cstddef>

#include <simdjson.h>

#include "core/json_arena.hpp"
#include "core/json_value.hpp"

namespace kfk::json_build {

/// The root value of a parsed tape, built into `arena`; its texts point into
/// `texts`, which is the parser's string buffer or a copy of it.
json::Value from_tape(json::Arena& arena, const simdjson::dom::document& doc, const char* texts);

/// Bytes of the parser's string buffer that the tape's texts use.
std::size_t used_string_bytes(const simdjson::dom::document& doc);

/// The document read through the on-demand iterator, whose numbers may be
/// larger than 64 bits; `end` is the end of the JSON text (before the
/// padding). Throws JsonDecodeError.
json::Value from_on_demand(simdjson::ondemand::document& doc, const char* end);

}  // namespace kfk::json_build
