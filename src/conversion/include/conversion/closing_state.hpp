// State that the conversion run hands to its table writers.
#pragma once

#include <string>
#include <unordered_map>

#include "conversion/closing_fault.hpp"
#include "conversion/report_facts.hpp"
#include "core/csv_set.hpp"
#include "core/json_value.hpp"

namespace kfk {

/// Lives for the whole run.
struct RunState {
    explicit RunState(RowBuffer& rows) : csv(rows) {}

    /// Where the rows go: the set's files, or one closing's buffer.
    RowBuffer& csv;
    /// Terminal id for lines whose receipt names none: the register id of the
    /// last closing that had one.
    std::string default_pos_id{DEFAULT_POS_ID_START};
    /// Whether the closing being converted set default_pos_id itself; if not,
    /// its rows depend on the closings before it.
    bool closing_set_default_pos_id = false;
    bool fiscalauditcheck = false;
    /// Public keys already taken out of TSE certificates: a register keeps its
    /// certificate for years, and decoding X.509 costs more than a closing's rows.
    std::unordered_map<std::string, std::string> public_key_by_certificate;
    /// Where the facts of the closing being converted go for the export
    /// report; null when no report is made.
    ClosingFacts* facts = nullptr;
};

/// Lives for one closing.
struct ClosingState {
    /// The `cash_point_closing` object; the recalculation step changes it in memory.
    json::Value& closing;
    /// Key columns rendered as text fields.
    ClosingKey key;
    /// Key columns in plain rendering (allocation_groups writes them so).
    ClosingKey plain_key;
    /// `taxonomy_version` with every "2.00" replaced by "2.0.0".
    std::string taxonomy_version;

    /// Cash cross-check of the fiscal audit: the closing's cash amount and the
    /// sum of its cash ("Bar") payment rows.
    double audit_cash_amount = 0.0;
    double audit_cash_sum = 0.0;

    /// The closing's file and document, for error texts that name the place
    /// of a fault. Unset where a writer is driven without a file.
    ClosingOrigin origin{};

    /// The report's facts of this closing; null when no report is made.
    ClosingFacts* facts = nullptr;
};

}  // namespace kfk
