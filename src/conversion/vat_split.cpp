#include "conversion/vat_split.hpp"

#include <stdexcept>
#include <string>

#include "core/console.hpp"
#include "core/log.hpp"
#include "core/render.hpp"

namespace kfk {

namespace {

// Registers sometimes write composite ids such as 41 for "key 1 of group 4";
// their last digit is the key that decides the rate.
double factor_from_last_character(const json::Value& vat_id) {
    const std::string id(input_value(plain(vat_id)));
    log::warning("WARNING: Invalid Vat Id: " + id +
                 " Recommended to look into this if problems occur. Will try last character.");
    if (id.empty()) throw json::ValueFault("USt-Schlüssel ist leer", &vat_id);
    const char last = id.back();
    if (last < '0' || last > '9')
        throw json::ValueFault("USt-Schlüssel " + id + " ist unbekannt und endet nicht auf eine Ziffer",
                               &vat_id);
    if (const auto factor = vat_factor(json::Value(last - '0'))) return *factor;
    log::warning("WARNING: Invalid Vat Id: " + id + " not to work with. Will close");
    throw json::ValueFault("USt-Schlüssel " + id + " ist unbekannt", &vat_id);
}

}  // namespace

std::optional<double> vat_factor(const json::Value& vat_id) {
    for (const VatType& type : vat_types)
        if (vat_id == json::Value(type.key)) return type.factor;
    return std::nullopt;
}

VatSplit calculate_vat(const json::Value& vat_id, const json::Value& incl_vat) {
    const auto known = vat_factor(vat_id);
    const double factor = known ? *known : factor_from_last_character(vat_id);
    if (!incl_vat.is_number())
        throw json::TypeError("Zahl erwartet, " + std::string(json::type_name(incl_vat.type())) + " gefunden", &incl_vat);
    // Infinity would split into infinity and NaN.
    const double gross = finite_value(incl_vat);
    const double net_raw = gross / factor;
    // The VAT comes from the unrounded net, so that both parts are rounded once.
    const double vat_raw = gross - net_raw;
    const VatSplit split{round_to(net_raw, 2), round_to(vat_raw, 2)};
    if (round_to(split.net + split.vat, 2) != gross)
        say("vatERROR: " + plain(incl_vat) + " = " + render_double(split.net) + " + " + render_double(split.vat));
    return split;
}

}  // namespace kfk
