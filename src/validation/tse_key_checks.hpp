// What tse.csv says of each TSE's key: a public key that is a point of its
// curve, the key of the certificate beside it, and a serial number that is
// the SHA-256 of that key, as a TSE derives it. A set whose key fails here
// has no signature that can be checked, whatever the signatures say.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "table_plan.hpp"

namespace kfk::validation {

class TseKeyChecker {
public:
    /// `tells_unchecked` as for ContentChecker.
    TseKeyChecker(const TablePlan& plan, FindingSink& sink, bool tells_unchecked = true);

    /// Whether the table is tse.csv with its key column.
    [[nodiscard]] bool active() const noexcept { return key_ >= 0; }

    /// Checks a row that has the declared fields and whose values passed
    /// their columns' checks.
    void check(std::span<const std::string_view> fields, std::size_t line);

private:
    const TablePlan& plan_;
    FindingSink& sink_;
    int serial_ = -1;
    int key_ = -1;
    int certificate_ = -1;       // TSE_ZERTIFIKAT_I
    int certificate_rest_ = -1;  // TSE_ZERTIFIKAT_II: the part that did not fit the first column
};

}  // namespace kfk::validation
