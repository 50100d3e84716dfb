/*
 * Builds the message for a faulty JSON value in the form "file: path: description", leaving out
 * any part that is unknown.
 */
#include "conversion/closing_fault.hpp"

#include "core/json_path.hpp"

namespace kfk {

// With near given, the path search also gets that value as a hint to where the fault lies. Without
// file and document only the description remains.
std::string located_fault_text(const json::ValueFault& fault, const ClosingOrigin& origin, const json::Value* near) {
    std::string text;
    if (origin.file) text = origin.file->string() + ": ";
    if (origin.document) {
        const auto path = near ? json::path_of(*origin.document, fault.where(), *near)
                               : json::path_of(*origin.document, fault.where());
        if (path && !path->empty()) text += *path + ": ";
    }
    return text + fault.description();
}

// Other exceptions, and faults that already carry their location, keep their own text, so no
// prefix appears twice.
std::string describe_closing_error(const std::exception& error, const ClosingOrigin& origin, const json::Value* near) {
    const auto* fault = dynamic_cast<const json::ValueFault*>(&error);
    if (!fault || fault->located()) return error.what();
    return located_fault_text(*fault, origin, near);
}

// The first location wins: handlers further out may call this again without changing the text.
void locate_fault(json::ValueFault& fault, const ClosingOrigin& origin) {
    if (!fault.located()) fault.locate(located_fault_text(fault, origin));
}

}  // namespace kfk
