/*
 * Compares a closing's summed cash amounts with the cash amount it states and logs the result;
 * begin resets both figures, so it must run before anything is summed and before finish.
 */
#include "conversion/cash_cross_check.hpp"

#include <algorithm>
#include <cmath>

#include "core/log.hpp"
#include "core/render.hpp"
#include "core/console.hpp"

namespace kfk {

void begin_cash_cross_check(const RunState& run, ClosingState& closing) {
    closing.audit_cash_sum = 0.0;
    closing.audit_cash_amount = 0.0;
    if (run.fiscalauditcheck)
        closing.audit_cash_amount = finite_value(closing.closing.at_path({"cash_statement", "payment", "cash_amount"}));
}

void finish_cash_cross_check(const ClosingState& closing) {
    const double sum = closing.audit_cash_sum;
    const double amount = closing.audit_cash_amount;
    // Half a cent, or a billionth of the larger magnitude once that exceeds 5,000,000. For 1000.00
    // against 999.99 the difference 0.01 is above 0.005 and is reported.
    const double tolerance = std::max(1e-9 * std::max(std::fabs(sum), std::fabs(amount)), 0.005);
    const std::string z_nr(input_value(plain(closing.closing.find("number"))));
    if (std::fabs(sum - amount) <= tolerance) {
        log::info("INFO: Barbeträge von " + z_nr + " passen");
    } else {
        log::info("INFO: Differenz von " + render_double(round_to(sum - amount, 2)) +
                  "€ in den Barbeträgen von " + z_nr);
    }
}

}  // namespace kfk
