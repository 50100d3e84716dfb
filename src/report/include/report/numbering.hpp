// The numbering as an auditor reads it: per register (Z_KASSE_ID), in the
// order of the closings' creation (Z_ERSTELLUNG) and then of the rows. A fall
// of the number from one closing to the next starts a new series; inside a
// series a number between two given numbers that no receipt has is missing,
// and a number given twice is repeated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/report_facts.hpp"
#include "report/report_data.hpp"

namespace kfk::report {

/// One closing of a register as the numbering checks see it.
struct NumberedClosing {
    std::string z_nr;  ///< as written
    std::string date;  ///< business day, YYYY-MM-DD
    const std::vector<std::int64_t>* numbers = nullptr;  ///< in row order
};

/// The closings of the run in the order of their creation instant (closings
/// without a readable one last), equal instants in list order.
std::vector<const ClosingFacts*> in_creation_order(const std::vector<ClosingFacts>& closings);

/// The receipt numbers (or ids) of one register's closings, given in order.
SequenceCheck check_receipt_series(std::string name, std::string register_id,
                                   const std::vector<NumberedClosing>& closings);

/// The closing numbers of one register, one per closing, given in order.
SequenceCheck check_closing_series(std::string name, std::string register_id,
                                   const std::vector<NumberedClosing>& closings);

/// Closing numbers, receipt numbers and receipt ids of every register.
struct Numbering {
    std::vector<SequenceCheck> closing_numbers;
    std::vector<SequenceCheck> receipt_numbers;
    std::vector<SequenceCheck> receipt_ids;
};
Numbering check_numbering(const std::vector<ClosingFacts>& closings);

}  // namespace kfk::report
