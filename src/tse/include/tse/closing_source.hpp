// The TSE data of a fiscal JSON closing, as the signature check needs it:
// the values exactly as decoded, before any CSV escaping.
#pragma once

#include <string>

#include "core/json_value.hpp"
#include "tse/records.hpp"

namespace kfk::tse {

/// Reads the modules, the client ids and every transaction that has
/// `security`.`tse`, from the document root of a closing file. Missing parts
/// give absent values (the check names them); a document without
/// `cash_point_closing` gives no transactions.
ClosingTse read_closing_tse(const json::Value& root, std::string file);

}  // namespace kfk::tse
