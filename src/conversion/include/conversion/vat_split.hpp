// The VAT split: net amount and VAT derived from a gross amount by VAT key.
#pragma once

#include <array>
#include <optional>

#include "core/json_value.hpp"

namespace kfk {

/// A VAT key of the registers and its gross factor (1 + rate).
struct VatType {
    int key;
    double factor;
};

/// The VAT keys the registers use; no other key is known.
inline constexpr std::array<VatType, 14> vat_types{{
    {1, 1.19},
    {2, 1.07},
    {3, 1.107},
    {4, 1.055},
    {5, 1.0},
    {6, 1.0},
    {7, 1.0},
    {11, 1.19},
    {12, 1.07},
    {13, 1.107},
    {21, 1.16},
    {22, 1.05},
    {23, 1.095},
    {33, 1.09},
}};

/// The gross factor of a VAT id when it is one of `vat_types`, compared by
/// value (1 and 1.0 are the same id, the text "1" is not).
std::optional<double> vat_factor(const json::Value& vat_id);

struct VatSplit {
    double net = 0.0;
    double vat = 0.0;
};

/// Splits the gross amount `incl_vat` (must be a JSON number) by the VAT key
/// `vat_id`; both parts rounded to cents. An unknown key is retried with the
/// last character of its rendering (a warning is logged). Throws when the key
/// cannot be settled or the amount is no number.
VatSplit calculate_vat(const json::Value& vat_id, const json::Value& incl_vat);

}  // namespace kfk
