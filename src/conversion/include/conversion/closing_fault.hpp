// Error texts for faults in a closing's values: they name the closing's file
// and the JSON path of the value at fault, so that a user finds the place in
// a file of thousands of receipts.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "core/json_value.hpp"

namespace kfk {

/// Where the closing being converted came from.
struct ClosingOrigin {
    const std::filesystem::path* file = nullptr;
    /// The whole decoded document (the object that holds `cash_point_closing`).
    const json::Value* document = nullptr;
};

/// "<file>: <JSON path>: <description>" for a fault of a value of the closing.
/// With `near` (the entry being converted, which a guard reports once per
/// failing entry) only that entry is searched. The path is left out when the
/// value is the document itself or is not found (a temporary), the file when
/// the origin has none.
std::string located_fault_text(const json::ValueFault& fault, const ClosingOrigin& origin,
                               const json::Value* near = nullptr);

/// The description of an error that a guard caught while converting a closing:
/// a value fault located as above, any other error as it describes itself.
std::string describe_closing_error(const std::exception& error, const ClosingOrigin& origin,
                                   const json::Value* near = nullptr);

/// Gives a value fault that ends the conversion of a closing its place: from
/// then on its what() names the file and the JSON path. A fault that already
/// has one keeps it.
void locate_fault(json::ValueFault& fault, const ClosingOrigin& origin);

}  // namespace kfk
