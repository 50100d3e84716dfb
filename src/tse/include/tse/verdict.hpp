// The verdict on one transaction's finish signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tse/process_data_forms.hpp"

namespace kfk::tse {

enum class Verdict { valid, invalid, not_checkable };

/// Why a signature could not be checked.
enum class Unverifiable {
    none,
    no_finish_record,
    module_or_certificate_missing,
    key_serial_mismatch,
    unknown_algorithm,
    log_time_not_unix,
    value_missing,
    invalid_public_key,
};

/// Which of the register's ids the TSE had as client id.
struct ClientMatch {
    bool is_register = false;
    std::string terminal_id;  ///< when a terminal's serial matched
};

struct TransactionVerdict {
    Verdict verdict = Verdict::not_checkable;
    Unverifiable reason = Unverifiable::none;
    std::string detail;  ///< German, names the value or the cause
    std::optional<ClientMatch> client;
    /// The form of the process data that the signature matched.
    DataForm form = DataForm::literal;
};

std::string_view verdict_text(Verdict verdict);
std::string_view reason_text(Unverifiable reason);

}  // namespace kfk::tse
